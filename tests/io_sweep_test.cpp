// File-operation sweeps: every open, read, write, seek, tell and close of the
// system file and of the spool file fails once, each kind in its own sweep;
// so does every transfer of bytes to either file, half-way (as on a full
// disk).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    {kova::seam::kOpTransfer, "transfer"},
};

// Failures that can lose bytes an earlier call had buffered.
bool losesBufferedBytes(const OpKind& k) {
  return k.mask == kova::seam::kOpClose || k.mask == kova::seam::kOpTransfer;
}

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

// What a write or append run that reached its close left in the file, read
// back through the public functions. expect are the numbers of the cases
// whose commits returned RC_OK, in order (for appending, the cases that were
// there before come first).
//   - The close returned RC_OK: the file holds exactly those cases, and its
//     header counts them.
//   - The close reported the failure: the file holds a prefix of them, none
//     wrong, and its header counts no more cases than it holds (none when the
//     dictionary did not get out whole).
void checkCommittedCases(const std::string& path, const std::vector<int>& expect, bool closedOk, Trial& into,
                         const std::string& why) {
  int16_t h = -1;
  int16_t rc = KOVAOPENREAD(path.c_str(), &h);
  if (rc != RC_OK) {
    kova_test::Bytes got = kova_test::readFile(path);
    int32_t counted = 0;
    if (got.size() >= 84) std::memcpy(&counted, got.data() + 80, 4);
    if (closedOk)
      into.error(why + ": the close succeeded, but the file cannot be opened (" + std::to_string(rc) + ")");
    else if (counted != 0)
      into.error(why + ": the header of a file that cannot be opened counts " + std::to_string(counted) + " cases");
    return;
  }
  Trial v;
  int32_t counted = -1;
  int read = 0;
  int16_t last = RC_OK;
  [&] {
    Trial& r = v;
    SWEEP_CALL("KOVAGETNUMBEROFCASES", KOVAGETNUMBEROFCASES(h, &counted), kOk, kNone, kNone, h, Left::Kept);
    VarHandle vh[kVarCount];
    for (int i = 0; i < kVarCount; ++i)
      SWEEP_CALL("KOVAGETVARHANDLE", KOVAGETVARHANDLE(h, kVars[i].name, &vh[i]), kOk, kNone, kNone, h, Left::Kept);
    while ((last = KOVAREADCASERECORD(h)) == RC_OK) {
      if (read >= static_cast<int>(expect.size())) {
        r.error("more cases in the file than commits succeeded");
        return;
      }
      checkCase(r, h, vh, expect[read]);
      if (r.stopped() || !r.errors().empty()) {
        r.error("case " + std::to_string(read) + " of the file is not case " + std::to_string(expect[read]));
        return;
      }
      ++read;
    }
  }();
  KOVACLOSEREAD(h);
  for (const std::string& e : v.errors()) into.error(why + ": " + e);
  if (v.stopped())
    into.error(why + ": reading the file back stopped at " + v.stopStep() + " with " + std::to_string(v.stopStatus()));
  const std::string held = std::to_string(read) + " of the " + std::to_string(expect.size()) + " cases committed";
  if (closedOk) {
    if (last != RC_W_END_OF_DATA || read != static_cast<int>(expect.size()))
      into.error(why + ": the close succeeded, but the file holds " + held + " (then status " + std::to_string(last) +
                 ")");
    if (counted != static_cast<int32_t>(expect.size()))
      into.error(why + ": the close succeeded, but the header counts " + std::to_string(counted) + " cases, not " +
                 std::to_string(expect.size()));
  } else if (counted < 0 || counted > read) {
    into.error(why + ": the header counts " + std::to_string(counted) + " cases, the file holds " + held);
  }
}

// Writing: the file on disk is what was written up to the failure. Its
// dictionary part always agrees with the file written without failures (and
// for uncompressed data the whole file does, since nothing is written after
// a failed step but the close); once the commit has succeeded the dictionary
// is complete, unless the failure lost buffered bytes; a completed run leaves
// a file that reads back completely. Case commits that fail do not end the
// run, and the cases in the file must agree with what the commits and the
// close reported (checkCommittedCases).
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
            if (r.headerCommitted && !losesBufferedBytes(k))
              r.check(got.size() >= static_cast<std::size_t>(dataStart),
                      "the dictionary is complete on disk after the commit");
            if (r.headerCommitted && !m.compressed && !losesBufferedBytes(k))
              r.check(got.size() >= static_cast<std::size_t>(dataStart) + 8u * kCaseSlots * r.okCases.size(),
                      "the cases committed before the failure are on disk");
            if (r.closeCalled)
              checkCommittedCases(m.path, r.okCases, r.closeStatus == RC_OK, r,
                                  "the cases after a failed " + std::string(k.name));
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
// failed; a completed run adds the new cases. Once the append open has
// succeeded, the cases in the file agree with what the commits and the close
// reported (checkCommittedCases).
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
            if (r.closeCalled) {
              std::vector<int> expect;
              for (int i = 0; i < m.cases; ++i) expect.push_back(i);
              expect.insert(expect.end(), r.okCases.begin(), r.okCases.end());
              checkCommittedCases(m.path, expect, r.closeStatus == RC_OK, r,
                                  "the cases after a failed " + std::string(k.name));
            }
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

// Files whose cases are in zlib blocks (the compressed reference re-wrapped
// into blocks of 1000 bytes, so that its cases take several): read, and
// appended to. An append that fails leaves the file as it was, every old
// case readable; one that completes adds the new cases.
class ZlibIoSweep : public SweepTest {};

TEST_F(ZlibIoSweep, Read) {
  Model m = model(true, "zr.kov");
  writeReference(m);
  zlibReference(m, 1000);
  for (const OpKind& k : kKinds)
    sweep(std::string("read zlib, ") + k.name, tmp, fileOpInjector(k.mask, k.name),
          [&](Trial& r) { readScenario(r, m); }, false);
}

TEST_F(ZlibIoSweep, Append) {
  Model ref = model(true, "zref.kov");
  writeReference(ref);
  zlibReference(ref, 1000);
  Model m = ref;
  m.path = tmp.path("za.kov");
  const int more = 3;
  for (const OpKind& k : kKinds) {
    sweep(std::string("append zlib, ") + k.name, tmp, fileOpInjector(k.mask, k.name),
          [&](Trial& r) { appendScenario(r, m, more); }, false,
          [&](Trial& r, long) {
            kova_test::Bytes got = kova_test::readFile(m.path);
            checkPrefix(r, got, static_cast<std::size_t>(dataStart), "the dictionary after appending");
            if (r.closeCalled) {
              std::vector<int> expect;
              for (int i = 0; i < m.cases; ++i) expect.push_back(i);
              expect.insert(expect.end(), r.okCases.begin(), r.okCases.end());
              checkCommittedCases(m.path, expect, r.closeStatus == RC_OK, r,
                                  "the cases after a failed " + std::string(k.name));
            }
            if (!r.stopped()) {
              Model after = m;
              after.cases += more;
              verifyByReading(after, r, "after a completed append");
            } else {
              verifyFirstCases(m, m.cases, r, "after a failed append");
            }
          },
          [&] { kova_test::writeFile(m.path, reference); });
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, IoSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Compressed" : "Uncompressed"; });

}  // namespace
}  // namespace kova_sweep
