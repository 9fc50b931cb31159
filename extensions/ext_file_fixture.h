// Fixture of the whole-file tests of the extension records: a dictionary of
// one numeric variable AGE with the extension content set on it, files of
// either byte order made by hand, and the content a read handle reports.
#ifndef KOVA_EXTENSIONS_EXT_FILE_FIXTURE_H
#define KOVA_EXTENSIONS_EXT_FILE_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extensions/ext_test_util.h"

namespace kova_test {


// What a file carries in the extension records.
struct Content {
  std::string varSets;   // empty: not set
  std::string multResp;  // empty: not set
  std::vector<std::int32_t> dates;
  Bytes zeb;
};

// A header and one numeric variable AGE, in either byte order.
inline ByteBuilder fileStart(bool swap, std::int32_t layout) {
  ByteBuilder b(swap);
  b.text("$FL2", 4).text("@(#) KOVA DATA FILE MS WINDOWS Release 7.5 KOVAIO16.DLL", 60);
  b.i32(layout).i32(1).i32(0).i32(0).i32(0).f64(100.0);
  b.text("01 Jan 24", 9).text("12:00:00", 8).text("made by hand", 64).zeros(3);
  b.i32(2).i32(0).i32(0).i32(0).i32(0x050802).i32(0x050802).text("AGE", 8);
  return b;
}

// A whole file with the given extension records, in either byte order.
inline Bytes craftedFile(bool swap, const Content& c) {
  ByteBuilder b = fileStart(swap, c.multResp.empty() && c.zeb.empty() ? 2 : 3);
  if (!c.varSets.empty())
    b.i32(7).i32(5).i32(1).i32(static_cast<std::int32_t>(c.varSets.size())).text(c.varSets, c.varSets.size());
  if (!c.dates.empty()) {
    b.i32(7).i32(6).i32(4).i32(static_cast<std::int32_t>(c.dates.size()));
    for (std::int32_t v : c.dates) b.i32(v);
  }
  if (!c.multResp.empty())
    b.i32(7).i32(7).i32(1).i32(static_cast<std::int32_t>(c.multResp.size())).text(c.multResp, c.multResp.size());
  if (!c.zeb.empty()) b.i32(7).i32(8).i32(1).i32(static_cast<std::int32_t>(c.zeb.size())).append(c.zeb);
  b.i32(999).i32(0);
  return b.bytes();
}

class ExtFile : public SpoolDirFixture {
 protected:
  void TearDown() override {
    for (std::int16_t h = 0; h < kova::kMaxHandles; ++h) EXPECT_EQ(kova::contextAt(h), nullptr) << h;
    EXPECT_EQ(leakedBlocks(), 0);
    EXPECT_TRUE(spoolFiles().empty());
    SpoolDirFixture::TearDown();
  }

  // Opens a write handle with one variable and sets c on it.
  std::int16_t startWrite(const std::string& name, const Content& c) {
    std::int16_t h = -1;
    EXPECT_EQ(KOVAOPENWRITE(name.c_str(), &h), RC_OK);
    EXPECT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
    if (!c.varSets.empty()) {
      EXPECT_EQ(KOVASETVARIABLESETS(h, c.varSets.c_str()), RC_OK);
    }
    if (!c.multResp.empty()) {
      EXPECT_EQ(KOVASETMULTRESPDEFS(h, c.multResp.c_str()), RC_OK);
    }
    if (!c.dates.empty()) {
      EXPECT_EQ(KOVASETDATEVARIABLES(h, static_cast<std::int16_t>(c.dates.size()), c.dates.data()), RC_OK);
    }
    if (!c.zeb.empty()) {
      // In two pieces, the second one possibly crossing into the spool file.
      std::size_t half = c.zeb.size() / 2;
      EXPECT_EQ(KOVASETZEBFIRST(h, c.zeb.data(), static_cast<std::int32_t>(c.zeb.size() - half)), RC_OK);
      EXPECT_EQ(KOVASETZEBNEXT(h, c.zeb.data() + c.zeb.size() - half, static_cast<std::int32_t>(half)), RC_OK);
    }
    return h;
  }

  void writeFileWith(const std::string& name, const Content& c) {
    std::int16_t h = startWrite(name, c);
    ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
    ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  }

  // What a read handle reports.
  Content readBack(std::int16_t h) {
    Content c;
    char* text = nullptr;
    if (KOVAGETVARIABLESETS(h, &text) == RC_OK) {
      c.varSets = text;
      KOVAFREEVARIABLESETS(text);
    }
    if (KOVAGETMULTRESPDEFS(h, &text) == RC_OK) {
      c.multResp = text;
      KOVAFREEMULTRESPDEFS(text);
    }
    std::int16_t count = 0;
    std::int32_t* values = nullptr;
    if (KOVAGETDATEVARIABLES(h, &count, &values) == RC_OK) {
      c.dates.assign(values, values + count);
      KOVAFREEDATEVARIABLES(values);
    }
    Bytes buf(10000);
    std::int32_t got = 0;
    std::int16_t rc = KOVAGETZEBFIRST(h, buf.data(), 10000, &got);
    while (rc == RC_OK && got > 0) {
      c.zeb.insert(c.zeb.end(), buf.begin(), buf.begin() + got);
      rc = KOVAGETZEBNEXT(h, buf.data(), 10000, &got);
    }
    EXPECT_TRUE(rc == RC_OK || rc == RC_W_NO_ZEB_DATA) << rc;
    return c;
  }

  static std::int32_t layoutCode(const std::string& name) {
    Bytes b = readFile(name);
    std::int32_t v = 0;
    if (b.size() >= 68) std::memcpy(&v, &b[64], 4);
    return v;
  }

  static void expectSame(const Content& got, const Content& want) {
    EXPECT_EQ(got.varSets, want.varSets);
    EXPECT_EQ(got.multResp, want.multResp);
    EXPECT_EQ(got.dates, want.dates);
    EXPECT_EQ(got.zeb.size(), want.zeb.size());
    EXPECT_TRUE(got.zeb == want.zeb);
  }
};

inline Content fullContent(std::size_t zebSize) {
  Content c;
  c.varSets = std::string(100, 'v');
  for (std::size_t i = 0; i < c.varSets.size(); ++i) c.varSets[i] = static_cast<char>('A' + i % 26);
  c.multResp = "$SET1=C 1 Q1 Q2 Q3";
  for (int i = 0; i < 12; ++i) c.dates.push_back(i * 1000 - 5);
  c.zeb = pattern(zebSize, 17);
  return c;
}

// The extension records of a file written by the commit: what follows 7/3
// and 7/4 of a file with the one variable AGE.
inline Bytes extensionTail(const std::string& name) {
  Bytes b = readFile(name);
  const std::size_t at = 176 + 32 + 48 + 40;  // header, AGE, 7/3, 7/4
  return b.size() < at ? Bytes() : Bytes(b.begin() + at, b.end());
}

}  // namespace kova_test

#endif
