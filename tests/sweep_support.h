// Failure sweeps: run a scenario of public calls once to count the
// allocations (or file operations) it makes, then once per point with exactly
// that allocation (or operation) failing, and check after every run that
//   - the step that met the failure returned one of the statuses that step may
//     give for it, or the failure was absorbed and every step succeeded;
//   - the step's handle is in the state that status promises (kept open,
//     released, or no slot taken by a failed open);
//   - every handle left open can be closed, and after closing no heap block is
//     left over (seam::liveBlocks) and no spool file remains in the private
//     temporary directory;
//   - results that calls reported as successful are right (the scenario
//     checks the values it gets back), also in runs where a failure was
//     absorbed.
// A scenario is a function of a Trial; each call goes through Trial::step(), which
// knows the statuses a failure may produce there.
#ifndef KOVA_TESTS_SWEEP_SUPPORT_H
#define KOVA_TESTS_SWEEP_SUPPORT_H

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/handle_support.h"
#include "tests/test_support.h"

namespace kova_sweep {

using Codes = std::vector<int16_t>;

// What a failing step leaves behind for its handle.
enum class Left {
  Kept,      // the handle stays open
  Released,  // the handle is closed and its slot empty
  Either,    // the step may do either (the status alone does not tell)
  NoSlot,    // a failed open: no slot is taken
};

// A private temporary directory made the process's TMPDIR for the lifetime
// of the object, so that spool files can be counted.
class PrivateTmp {
 public:
  PrivateTmp() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) {
      hadOld_ = true;
      old_ = old;
    }
    setenv("TMPDIR", dir_.dir().c_str(), 1);
  }
  ~PrivateTmp() {
    if (hadOld_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  const std::string& dir() const { return dir_.dir(); }
  std::string path(const std::string& name) const { return dir_.path(name); }

  // Names in the directory that start with "kov" (spool files).
  std::vector<std::string> spoolFiles() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir_.dir().c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "kov", 3) == 0) out.push_back(e->d_name);
    closedir(d);
    return out;
  }

 private:
  kova_test::TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};

inline std::string codeList(const Codes& c) {
  std::string s;
  for (int16_t v : c) s += (s.empty() ? "" : ",") + std::to_string(v);
  return "{" + s + "}";
}

// One run of a scenario.
class Trial {
 public:
  // Runs one call and checks its status. True when the call succeeded (its
  // status is in ok); the scenario goes on. Otherwise the status must be one
  // that the injected failure may produce at this step (onAlloc in an
  // allocation sweep, onIo in a file-operation sweep) and the handle must be
  // in the state left says; anything else is an error. In a retrying run a
  // retryable step that failed as expected is called once more (the failure
  // is not injected again) and must then succeed: the failed call must have
  // left the dictionary as it was. handle is the handle the step works on (for
  // opens: the output variable).
  bool call(const char* what, const std::function<int16_t()>& fn, const Codes& ok,
            const Codes& onAlloc, const Codes& onIo, const int16_t& handle, Left left,
            bool retryable = false) {
    int16_t rc = fn();
    if (isIn(rc, ok)) return true;
    const Codes& fault = ioSweep ? onIo : onAlloc;
    if (!isIn(rc, fault)) {
      stop(what, rc);
      error(std::string(what) + " returned " + std::to_string(rc) + ", expected " + codeList(ok) +
            " or on failure " + codeList(fault));
      return false;
    }
    checkLeft(what, rc, handle, left);
    if (retry && retryable && !retried_) {
      retried_ = true;
      int16_t again = fn();
      if (isIn(again, ok)) return true;
      stop(what, again);
      error(std::string(what) + " failed with " + std::to_string(rc) + ", then its retry returned " +
            std::to_string(again));
      return false;
    }
    stop(what, rc);
    return false;
  }

  // Records a wrong result of a call that reported success.
  void check(bool cond, const std::string& what) {
    if (!cond) error("wrong result: " + what);
  }

  void error(const std::string& e) { errors_.push_back(e); }

  bool ioSweep = false;  // file operations fail (else allocations)
  bool retry = false;    // retry retryable steps once

  // Called by the driver before the scenario starts.
  void begin() { openBefore_ = kova_test::openHandles(); }

  bool stopped() const { return stopped_; }
  const std::string& stopStep() const { return stopStep_; }
  int16_t stopStatus() const { return stopStatus_; }
  const std::vector<std::string>& errors() const { return errors_; }

  // Scratch state a scenario may leave for its disk check.
  std::vector<int> okCases;  // numbers of the cases whose commit reported RC_OK, in order
  bool headerCommitted = false;
  bool closeCalled = false;     // the scenario reached its write or append close
  int16_t closeStatus = -1;     // and what it returned

 private:
  static bool isIn(int16_t rc, const Codes& c) {
    for (int16_t v : c)
      if (rc == v) return true;
    return false;
  }
  // The first failure is the one the run is known by.
  void stop(const char* what, int16_t rc) {
    if (stopped_) return;
    stopped_ = true;
    stopStep_ = what;
    stopStatus_ = rc;
  }
  void checkLeft(const char* what, int16_t rc, int16_t handle, Left left) {
    std::string head = std::string(what) + " failed with " + std::to_string(rc);
    bool open = kova::contextAt(handle) != nullptr;
    switch (left) {
      case Left::Kept:
        if (!open) error(head + " and released its handle");
        break;
      case Left::Released:
        if (open) error(head + " but left its handle open");
        break;
      case Left::NoSlot:
        if (kova_test::openHandles() != openBefore_) error(head + " but a slot stays occupied");
        break;
      case Left::Either:
        break;
    }
  }

  bool retried_ = false;
  bool stopped_ = false;
  std::string stopStep_;
  int16_t stopStatus_ = 0;
  int openBefore_ = 0;
  std::vector<std::string> errors_;
};

using Scenario = std::function<void(Trial&)>;
// Checks what a run left on disk; called after the cleanup with no failure
// injected. point is 0 for the reference run.
using DiskCheck = std::function<void(Trial&, long point)>;

// Closes every handle left open after a run, each with the close of its
// mode; write handles that were never committed (no exported close accepts
// them) are closed through the test seam.
inline void closeAll(Trial& r) {
  for (int16_t h = 0; h < kova::kMaxHandles; ++h) {
    kova::FileContext* ctx = kova::contextAt(h);
    if (ctx == nullptr) continue;
    if (ctx->mode == kova::kModeRead) {
      KOVACLOSEREAD(h);
    } else if ((ctx->mode == kova::kModeWrite || ctx->mode == kova::kModeAppend) && ctx->committed) {
      KOVACLOSEWRITE(h);
    } else {
      kova_test::forceClose(h);
    }
    if (kova::contextAt(h) != nullptr) {
      r.error("handle " + std::to_string(h) + " stays open after its close");
      kova_test::forceClose(h);
    }
  }
}

struct SweepResult {
  long points = 0;    // failure points swept
  long absorbed = 0;  // runs that completed although a failure was injected
};

// How a sweep injects its failures.
struct Injector {
  const char* kind;                  // for messages
  bool io;                           // file operations (else allocations)
  std::function<void(long)> arm;     // 0: count only
  std::function<long()> count;       // points seen since arm
  std::function<void()> disarm;
};

inline Injector allocationInjector() {
  return {"allocation", false, [](long n) { kova::seam::failAllocation(n); },
          [] { return kova::seam::allocationCount(); }, [] { kova::seam::failAllocation(0); }};
}

inline Injector fileOpInjector(unsigned mask, const char* kind) {
  return {kind, true, [mask](long n) { kova::seam::failFileOp(n, mask); },
          [] { return kova::seam::fileOpCount(); }, [] { kova::seam::failFileOp(0, kova::seam::kOpAll); }};
}

// The sweep itself. prepare runs before every run with nothing injected (for
// example to copy a fresh input file). Reports each faulty run through gtest
// (at most a few per sweep, with the point number) and returns the counts.
inline SweepResult sweep(const std::string& name, PrivateTmp& tmp, const Injector& inj,
                         const Scenario& scenario, bool retry, const DiskCheck& disk = DiskCheck(),
                         const std::function<void()>& prepare = std::function<void()>()) {
  SweepResult res;
  int reported = 0;
  auto runOnce = [&](long point) -> bool {
    if (prepare) prepare();
    long liveBefore = kova::seam::liveBlocks();
    Trial r;
    r.ioSweep = inj.io;
    r.retry = retry;
    r.begin();
    inj.arm(point);
    scenario(r);
    long seen = inj.count();
    inj.disarm();
    closeAll(r);
    if (kova::seam::liveBlocks() != liveBefore)
      r.error("leak: " + std::to_string(kova::seam::liveBlocks() - liveBefore) + " blocks left");
    std::vector<std::string> spool = tmp.spoolFiles();
    if (!spool.empty()) {
      r.error("spool file left: " + spool.front());
      for (const std::string& f : spool) std::remove(tmp.path(f).c_str());
    }
    if (disk) disk(r, point);
    if (point == 0) {
      res.points = seen;
      if (r.stopped()) r.error("the reference run did not complete");
    } else if (!r.stopped()) {
      ++res.absorbed;
    }
    if (!r.errors().empty() && reported < 8) {
      ++reported;
      std::string msg = name + ": " + inj.kind + " " + std::to_string(point) + " of " +
                        std::to_string(res.points);
      if (r.stopped()) msg += " (stopped at " + r.stopStep() + ")";
      for (const std::string& e : r.errors()) msg += "\n  " + e;
      ADD_FAILURE() << msg;
    }
    return r.errors().empty();
  };
  if (!runOnce(0)) return res;
  for (long n = 1; n <= res.points; ++n) runOnce(n);
  std::printf("[sweep] %s: %s points %ld, completed despite the failure %ld%s\n", name.c_str(),
              inj.kind, res.points, res.absorbed, retry ? " (retrying)" : "");
  std::fflush(stdout);
  return res;
}

}  // namespace kova_sweep

#endif
