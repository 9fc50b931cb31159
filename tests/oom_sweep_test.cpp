// Allocation-failure sweeps: every allocation of every scenario fails once.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/sweep_fixture.h"

namespace kova_sweep {
namespace {

class OomSweep : public SweepTest, public ::testing::WithParamInterface<bool> {};

// Writing: each run either stops at a step that may report the failure, in
// the state that status promises, or completes and then the file reads back
// completely. A write open that fails for memory leaves an empty file.
void writeSweep(const Model& m, PrivateTmp& tmp, bool retry, const char* name) {
  sweep(name, tmp, allocationInjector(),
        [&](Trial& r) {
          writeScenario(r, m);
          conversionScenario(r);
        },
        retry,
        [&](Trial& r, long) {
          if (r.stopped() && r.stopStep() == "KOVAOPENWRITE") {
            r.check(kova_test::readFile(m.path).empty(), "a failed write open leaves an empty file");
          } else if (!r.stopped()) {
            SweepTest::verifyByReading(m, r, "after a completed write");
          }
        },
        [&] { std::remove(m.path.c_str()); });
}

TEST_P(OomSweep, Write) {
  Model m = model(GetParam(), "w.kov");
  writeSweep(m, tmp, false, GetParam() ? "write compressed" : "write uncompressed");
}

// The same with every failed setter called again: a refused setter must leave
// the dictionary so that the repeated call gives the complete file.
TEST_P(OomSweep, WriteRetryingSetters) {
  Model m = model(GetParam(), "w.kov");
  writeSweep(m, tmp, true, GetParam() ? "write compressed, retrying" : "write uncompressed, retrying");
}

TEST_P(OomSweep, Read) {
  Model m = model(GetParam(), "r.kov");
  writeReference(m);
  sweep(GetParam() ? "read compressed" : "read uncompressed", tmp, allocationInjector(),
        [&](Trial& r) { readScenario(r, m); }, false);
}

// Appending to a fresh copy of the reference file each time; a completed run
// leaves the file with the added cases, a stopped one with its old cases
// intact.
TEST_P(OomSweep, Append) {
  Model ref = model(GetParam(), "ref.kov");
  writeReference(ref);
  Model m = ref;
  m.path = tmp.path("a.kov");
  const int more = 3;
  sweep(GetParam() ? "append compressed" : "append uncompressed", tmp, allocationInjector(),
        [&](Trial& r) { appendScenario(r, m, more); }, false,
        [&](Trial& r, long) {
          Model after = m;
          if (!r.stopped()) after.cases += more;
          verifyByReading(after, r, r.stopped() ? "after a stopped append" : "after a completed append");
        },
        [&] { kova_test::writeFile(m.path, reference); });
}

// The same reading and appending for a file whose cases are in zlib blocks
// (the compressed reference re-wrapped into blocks of 1000 bytes).
class ZlibOomSweep : public SweepTest {};

TEST_F(ZlibOomSweep, Read) {
  Model m = model(true, "zr.kov");
  writeReference(m);
  zlibReference(m, 1000);
  sweep("read zlib", tmp, allocationInjector(), [&](Trial& r) { readScenario(r, m); }, false);
}

TEST_F(ZlibOomSweep, Append) {
  Model ref = model(true, "zref.kov");
  writeReference(ref);
  zlibReference(ref, 1000);
  Model m = ref;
  m.path = tmp.path("za.kov");
  const int more = 3;
  sweep("append zlib", tmp, allocationInjector(), [&](Trial& r) { appendScenario(r, m, more); }, false,
        [&](Trial& r, long) {
          Model after = m;
          if (!r.stopped()) after.cases += more;
          verifyByReading(after, r, r.stopped() ? "after a stopped append" : "after a completed append");
        },
        [&] { kova_test::writeFile(m.path, reference); });
}

INSTANTIATE_TEST_SUITE_P(Compression, OomSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Compressed" : "Uncompressed"; });

}  // namespace
}  // namespace kova_sweep
