// File-operation sweeps: every open, read, write, seek, tell and close of the
// system file and of the spool file fails once, each kind in its own sweep.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/sweep_fixture.h"

namespace kova_sweep {
namespace {

using kova::seam::FileOp;

struct OpKind {
  unsigned mask;
  const char* name;
};
const OpKind kKinds[] = {
    {kova::seam::kOpOpen, "open"},   {kova::seam::kOpRead, "read"}, {kova::seam::kOpWrite, "write"},
    {kova::seam::kOpSeek, "seek"},   {kova::seam::kOpTell, "tell"}, {kova::seam::kOpClose, "flush/close"},
};

class IoSweep : public SweepTest, public ::testing::WithParamInterface<bool> {
 public:
  std::string label(const char* what, const OpKind& k) const {
    return std::string(what) + (GetParam() ? " compressed, " : " uncompressed, ") + k.name;
  }
};

// Reads the first k cases of m's file (nothing injected) and checks them.
void verifyFirstCases(const Model& m, int k, Trial& into, const std::string& why) {
  Trial v;
  int16_t h = -1;
  [&] {
    Trial& r = v;
    SWEEP_CALL("KOVAOPENREAD", KOVAOPENREAD(m.path.c_str(), &h), kOk, kNone, kNone, h, Left::NoSlot);
    VarHandle vh[kVarCount];
    for (int i = 0; i < kVarCount; ++i)
      SWEEP_CALL("KOVAGETVARHANDLE", KOVAGETVARHANDLE(h, kVars[i].name, &vh[i]), kOk, kNone, kNone, h, Left::Kept);
    for (int i = 0; i < k; ++i) {
      readCaseAt(r, h, vh, i, false);
      if (r.stopped()) return;
    }
  }();
  closeAll(v);
  if (v.stopped())
    into.error(why + ": reading the file back stopped at " + v.stopStep() + " with " + std::to_string(v.stopStatus()));
  for (const std::string& e : v.errors()) into.error(why + ": " + e);
}

// Writing: the file on disk is what was written up to the failure. Its
// dictionary part always agrees with the file written without failures (and
// for uncompressed data the whole file does, since nothing is written after
// a failed step but the close); once the commit has succeeded the dictionary
// is complete, unless the failure was a flush that lost buffered bytes; a
// completed run leaves a file that reads back completely.
TEST_P(IoSweep, Write) {
  Model m = model(GetParam(), "w.kov");
  writeReference(m);
  for (const OpKind& k : kKinds) {
    sweep(label("write", k), tmp, fileOpInjector(k.mask, k.name),
          [&](Trial& r) {
            writeScenario(r, m);
            conversionScenario(r);
          },
          false,
          [&](Trial& r, long point) {
            if (point == 0) return;
            kova_test::Bytes got = kova_test::readFile(m.path);
            std::size_t limit = m.compressed ? static_cast<std::size_t>(dataStart) : reference.size();
            checkPrefix(r, got, limit, "the file after a failed " + std::string(k.name));
            if (r.headerCommitted && k.mask != kova::seam::kOpClose)
              r.check(got.size() >= static_cast<std::size_t>(dataStart),
                      "the dictionary is complete on disk after the commit");
            if (r.headerCommitted && !m.compressed && k.mask != kova::seam::kOpClose)
              r.check(got.size() >= static_cast<std::size_t>(dataStart) + 8u * kCaseSlots * r.committedCases,
                      "the cases committed before the failure are on disk");
            if (!r.stopped()) verifyByReading(m, r, "after a completed write");
          },
          [&] { std::remove(m.path.c_str()); });
  }
}

TEST_P(IoSweep, Read) {
  Model m = model(GetParam(), "r.kov");
  writeReference(m);
  for (const OpKind& k : kKinds)
    sweep(label("read", k), tmp, fileOpInjector(k.mask, k.name), [&](Trial& r) { readScenario(r, m); }, false);
}

// Appending: the dictionary never changes, and the cases that were in the
// file before (all of them for uncompressed data; for compressed data all but
// the last, whose control block is rewritten) read back unchanged whatever
// failed; a completed run adds the new cases.
TEST_P(IoSweep, Append) {
  Model ref = model(GetParam(), "ref.kov");
  writeReference(ref);
  Model m = ref;
  m.path = tmp.path("a.kov");
  const int more = 3;
  for (const OpKind& k : kKinds) {
    sweep(label("append", k), tmp, fileOpInjector(k.mask, k.name), [&](Trial& r) { appendScenario(r, m, more); },
          false,
          [&](Trial& r, long) {
            kova_test::Bytes got = kova_test::readFile(m.path);
            checkPrefix(r, got, static_cast<std::size_t>(dataStart), "the dictionary after appending");
            if (!r.stopped()) {
              Model after = m;
              after.cases += more;
              verifyByReading(after, r, "after a completed append");
            } else {
              verifyFirstCases(m, m.compressed ? m.cases - 1 : m.cases, r, "after a failed append");
            }
          },
          [&] { kova_test::writeFile(m.path, reference); });
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, IoSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Compressed" : "Uncompressed"; });

}  // namespace
}  // namespace kova_sweep
