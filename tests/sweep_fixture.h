// The fixture shared by the allocation and file-operation sweeps: a private
// temporary directory, the reference files the read and append scenarios
// start from, and the checks of what a run left on disk.
#ifndef KOVA_TESTS_SWEEP_FIXTURE_H
#define KOVA_TESTS_SWEEP_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/sweep_scenarios.h"
#include "tests/test_support.h"
#include "tests/zlib_files.h"

namespace kova_sweep {

constexpr int kSweepCases = 40;

class SweepTest : public ::testing::Test {
 public:
  Model model(bool compressed, const std::string& name) const {
    Model m;
    m.path = tmp.path(name);
    m.compressed = compressed;
    m.cases = kSweepCases;
    m.wholeCase = 11;
    return m;
  }

  // Writes the file of m with nothing injected; the test stops if that fails.
  void writeReference(const Model& m) {
    Trial r;
    writeScenario(r, m);
    closeAll(r);
    std::string errs;
    for (const std::string& e : r.errors()) errs += e + "\n";
    ASSERT_TRUE(!r.stopped() && r.errors().empty()) << "writing the reference file failed:\n" << errs;
    reference = kova_test::readFile(m.path);
    dataStart = -1;
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENREAD(m.path.c_str(), &h), RC_OK);
    dataStart = kova::contextAt(h)->dataStart;
    KOVACLOSEREAD(h);
    ASSERT_GT(dataStart, 176);
  }

  // Turns the reference file of m (compressed) into zlib blocks of
  // blockSize bytes; the reference bytes become those of the new file.
  void zlibReference(const Model& m, std::int32_t blockSize) {
    kova_test::ZlibWrap w;
    w.blockSize = blockSize;
    const std::string wrapped = m.path + ".zlib";
    ASSERT_TRUE(kova_test::wrapAsZlib(reference, dataStart, wrapped, w));
    ASSERT_EQ(std::rename(wrapped.c_str(), m.path.c_str()), 0);
    reference = kova_test::readFile(m.path);
  }

  // Reads the file of m with nothing injected; every problem goes into into.
  static void verifyByReading(const Model& m, Trial& into, const std::string& why) {
    Trial v;
    readScenario(v, m);
    closeAll(v);
    if (v.stopped()) into.error(why + ": reading the file back stopped at " + v.stopStep() + " with " +
                                std::to_string(v.stopStatus()));
    for (const std::string& e : v.errors()) into.error(why + ": " + e);
  }

  // The bytes of got match the reference over [0, limit), leaving out the
  // case count (offset 80) and the time stamp (offsets 92 to 108), which
  // differ between runs.
  void checkPrefix(Trial& r, const kova_test::Bytes& got, std::size_t limit, const std::string& what) const {
    std::size_t n = std::min({got.size(), reference.size(), limit});
    for (std::size_t i = 0; i < n; ++i) {
      if ((i >= 80 && i < 84) || (i >= 92 && i < 109)) continue;
      if (got[i] != reference[i]) {
        r.error(what + ": byte " + std::to_string(i) + " differs from the file written without failures");
        return;
      }
    }
  }

  PrivateTmp tmp;
  kova_test::Bytes reference;
  std::int64_t dataStart = -1;
};

}  // namespace kova_sweep

#endif
