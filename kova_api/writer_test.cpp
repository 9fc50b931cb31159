// The writer side of kova.h, through the C interfaces only: what it writes
// is read back with the classic functions of kovaio16.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kova.h"
#include "kova_api/kova_test_support.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace {

using kova_c_test::addVar;
using kova_c_test::fileExists;
using kova_test::TempDir;

struct WriterDeleter {
  void operator()(kova_writer* w) const { kova_writer_close(w); }
};
using WriterPtr = std::unique_ptr<kova_writer, WriterDeleter>;

WriterPtr openWriter(const std::string& path) {
  kova_writer* w = nullptr;
  EXPECT_EQ(kova_writer_open(path.data(), path.size(), &w), KOVA_OK);
  return WriterPtr(w);
}

// The classic view of a file: number of cases, variable names and types,
// and each case's numbers (strings as their text without trailing blanks).
struct ClassicView {
  int32_t cases = -1;
  std::vector<std::string> names;
  std::vector<int16_t> types;
  std::vector<std::vector<std::string>> rows;
};

std::string numberText(double v) {
  if (v == KOVASYSMISVAL()) return ".";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

ClassicView readClassic(const std::string& path) {
  ClassicView view;
  int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) return view;
  KOVAGETNUMBEROFCASES(h, &view.cases);
  int16_t count = 0;
  KOVAGETNUMBEROFVARIABLES(h, &count);
  std::vector<VarHandle> handles(static_cast<size_t>(count));
  for (int16_t i = 0; i < count; ++i) {
    char name[9];
    int16_t type = 0;
    KOVAGETVARINFO(h, i, name, &type);
    view.names.push_back(name);
    view.types.push_back(type);
    KOVAGETVARHANDLE(h, name, &handles[static_cast<size_t>(i)]);
  }
  while (KOVAREADCASERECORD(h) == RC_OK) {
    std::vector<std::string> row;
    for (int16_t i = 0; i < count; ++i) {
      if (view.types[static_cast<size_t>(i)] == 0) {
        double v = 0;
        KOVAGETVALUENUMERIC(h, handles[static_cast<size_t>(i)], &v);
        row.push_back(numberText(v));
      } else {
        char buf[256];
        KOVAGETVALUECHAR(h, handles[static_cast<size_t>(i)], buf, sizeof buf);
        std::string s(buf);
        s.erase(s.find_last_not_of(' ') + 1);
        row.push_back(s);
      }
    }
    view.rows.push_back(row);
  }
  KOVACLOSEREAD(h);
  return view;
}

TEST(KovaWriter, FeatureFileReadsBackThroughTheClassicInterface) {
  TempDir dir;
  for (int compression : {KOVA_COMPRESSION_NONE, KOVA_COMPRESSION_BYTECODE}) {
    SCOPED_TRACE(compression);
    const std::string path = dir.path("features.sys");
    kova_c_test::writeFeatureFile(path, compression);
    const ClassicView v = readClassic(path);
    EXPECT_EQ(v.cases, 3);
    // The 300-byte string is two raw variables (widths 255 and 48, the value's 255 + 45 bytes) in the
    // classic view; the long name got a short one.
    ASSERT_EQ(v.types.size(), 6u);
    EXPECT_EQ(v.types[0], 0);
    EXPECT_EQ(v.types[1], 255);
    EXPECT_EQ(v.types[2], 48);
    EXPECT_EQ(v.types[3], 1);
    EXPECT_LE(v.names[0].size(), 8u);
    EXPECT_EQ(v.names[3], "SEX");
    ASSERT_EQ(v.rows.size(), 3u);
    EXPECT_EQ(v.rows[0][0], "72.5");
    EXPECT_EQ(v.rows[0][1], std::string(255, 'c'));
    EXPECT_EQ(v.rows[0][2], std::string(45, 'c'));
    EXPECT_EQ(v.rows[1][1], "kurz ✓");
    EXPECT_EQ(v.rows[1][3], "m");
    EXPECT_EQ(v.rows[2][0], "-1");
    EXPECT_EQ(v.rows[2][1], "dritter Fall");
    EXPECT_EQ(v.rows[2][3], "f");
    EXPECT_EQ(v.rows[2][4], ".");  // a number not set in the per-case path is system-missing
    EXPECT_EQ(v.rows[0][4], "1");
    EXPECT_EQ(v.rows[1][4], ".");
  }
}

// Every function given a null writer answers KOVA_E_MISUSE without touching
// anything; null outputs and texts too.
TEST(KovaWriter, NullHandlesAndPointersGiveMisuse) {
  const double d = 1;
  const int32_t v = 0;
  kova_column col{};
  int64_t n = 0;
  const std::vector<std::pair<const char*, kova_status>> calls = {
      {"set_encoding", kova_writer_set_encoding(nullptr, "UTF-8", 5)},
      {"set_compression", kova_writer_set_compression(nullptr, 0, 0)},
      {"set_file_label", kova_writer_set_file_label(nullptr, "x", 1)},
      {"add_document", kova_writer_add_document(nullptr, "x", 1)},
      {"add_file_attribute", kova_writer_add_file_attribute(nullptr, "a", 1, "b", 1)},
      {"set_variable_sets", kova_writer_set_variable_sets(nullptr, "x", 1)},
      {"add_mr_set", kova_writer_add_mr_set(nullptr, "$a", 2, 0, nullptr, 0, nullptr, 0, 0, &v, 1)},
      {"set_weight", kova_writer_set_weight(nullptr, 0)},
      {"add_variable", kova_writer_add_variable(nullptr, "A", 1, 0, nullptr)},
      {"set_label", kova_writer_set_label(nullptr, 0, "x", 1)},
      {"set_format", kova_writer_set_format(nullptr, 0, 0, 5, 8, 2)},
      {"set_format_name", kova_writer_set_format_name(nullptr, 0, 0, "F8.2", 4)},
      {"set_missing_numbers", kova_writer_set_missing_numbers(nullptr, 0, &d, 1, 0, 0, 0)},
      {"set_missing_texts", kova_writer_set_missing_texts(nullptr, 0, nullptr, nullptr, 0)},
      {"add_value_label_number", kova_writer_add_value_label_number(nullptr, 0, 1, "x", 1)},
      {"add_value_label_text", kova_writer_add_value_label_text(nullptr, 0, "a", 1, "x", 1)},
      {"set_display", kova_writer_set_display(nullptr, 0, 0, 8, 0)},
      {"set_role", kova_writer_set_role(nullptr, 0, 0)},
      {"add_attribute", kova_writer_add_attribute(nullptr, 0, "a", 1, "b", 1)},
      {"commit", kova_writer_commit(nullptr)},
      {"write_columns", kova_writer_write_columns(nullptr, 1, &col, 1)},
      {"set_number", kova_writer_set_number(nullptr, 0, 1)},
      {"set_text", kova_writer_set_text(nullptr, 0, "a", 1)},
      {"commit_case", kova_writer_commit_case(nullptr)},
      {"case_count", kova_writer_case_count(nullptr, &n)},
      {"open: no out", kova_writer_open("x", 1, nullptr)},
      {"open_append: no out", kova_writer_open_append("x", 1, nullptr)},
  };
  for (const auto& c : calls) EXPECT_EQ(c.second, KOVA_E_MISUSE) << c.first;
  EXPECT_EQ(kova_writer_close(nullptr), KOVA_OK);
  EXPECT_STREQ(kova_writer_errmsg(nullptr), "no writer");
}

// Arguments a writer refuses before the commit, each with the status and a
// message naming the field; the writer stays usable and commits after.
TEST(KovaWriter, BadArgumentsGiveStatusesAndLeaveTheWriterUsable) {
  TempDir dir;
  const std::string path = dir.path("args.sys");
  WriterPtr w = openWriter(path);
  int32_t num = -1, str = -1;
  ASSERT_EQ(addVar(w.get(), "N", 0, &num), KOVA_OK);
  ASSERT_EQ(addVar(w.get(), "S", 20, &str), KOVA_OK);
  const std::string name65(65, 'a'), bad = "ab\xff";
  const double three[4] = {1, 2, 3, 4};
  const int32_t outside[] = {9};
  struct Case {
    const char* what;
    kova_status got, want;
  };
  const Case cases[] = {
      {"name of 65 bytes", addVar(w.get(), name65, 0, nullptr), KOVA_E_RANGE},
      {"empty name", kova_writer_add_variable(w.get(), "", 0, 0, nullptr), KOVA_E_RANGE},
      {"width 32768", addVar(w.get(), "W", 32768, nullptr), KOVA_E_RANGE},
      {"width -1", addVar(w.get(), "W", -1, nullptr), KOVA_E_RANGE},
      {"name not UTF-8", addVar(w.get(), bad, 0, nullptr), KOVA_E_ENCODING},
      {"label not UTF-8", kova_writer_set_label(w.get(), num, bad.data(), bad.size()), KOVA_E_ENCODING},
      {"null label with a length", kova_writer_set_label(w.get(), num, nullptr, 3), KOVA_OK},  // NULL: removes it
      {"null document with a length", kova_writer_add_document(w.get(), nullptr, 3), KOVA_E_MISUSE},
      {"variable out of range", kova_writer_set_label(w.get(), 7, "x", 1), KOVA_E_RANGE},
      {"negative variable", kova_writer_set_role(w.get(), -1, 0), KOVA_E_RANGE},
      {"role 6", kova_writer_set_role(w.get(), num, 6), KOVA_E_MISUSE},
      {"measure 4", kova_writer_set_display(w.get(), num, 4, 8, 0), KOVA_E_MISUSE},
      {"alignment 3", kova_writer_set_display(w.get(), num, 0, 8, 3), KOVA_E_MISUSE},
      {"compression 3", kova_writer_set_compression(w.get(), 3, 0), KOVA_E_MISUSE},
      {"zlib level 10", kova_writer_set_compression(w.get(), 2, 10), KOVA_E_MISUSE},
      {"four missing values", kova_writer_set_missing_numbers(w.get(), num, three, 4, 0, 0, 0), KOVA_E_RANGE},
      {"two values beside a range", kova_writer_set_missing_numbers(w.get(), num, three, 2, 1, 0, 1),
       KOVA_E_RANGE},
      {"reversed range", kova_writer_set_missing_numbers(w.get(), num, nullptr, 0, 1, 2, 1), KOVA_E_VALUE},
      {"numeric missing for a string", kova_writer_set_missing_numbers(w.get(), str, three, 1, 0, 0, 0),
       KOVA_E_VALUE},
      {"text missing for a number", kova_writer_set_missing_texts(w.get(), num, nullptr, nullptr, 0),
       KOVA_E_VALUE},
      {"text label for a number", kova_writer_add_value_label_text(w.get(), num, "a", 1, "x", 1), KOVA_E_VALUE},
      {"number label for a string", kova_writer_add_value_label_number(w.get(), str, 1, "x", 1), KOVA_E_VALUE},
      {"labelled value over the width",
       kova_writer_add_value_label_text(w.get(), str, name65.data(), 21, "x", 1), KOVA_E_VALUE},
      {"format name that is none", kova_writer_set_format_name(w.get(), num, 0, "Q8.2", 4), KOVA_E_VALUE},
      {"string format for a number", kova_writer_set_format_name(w.get(), num, 0, "A8", 2), KOVA_E_VALUE},
      {"format which 2", kova_writer_set_format(w.get(), num, 2, 5, 8, 2), KOVA_E_MISUSE},
      {"encoding of 65 bytes", kova_writer_set_encoding(w.get(), name65.data(), 65), KOVA_E_RANGE},
      {"mr set member out of range", kova_writer_add_mr_set(w.get(), "$t", 2, KOVA_MRSET_CATEGORIES, nullptr, 0, nullptr, 0, 0, outside, 1), KOVA_E_RANGE},
      {"mr set members null with a count", kova_writer_add_mr_set(w.get(), "$t", 2, KOVA_MRSET_CATEGORIES, nullptr, 0, nullptr, 0, 0, nullptr, 1), KOVA_E_MISUSE},
      {"mr set kind 2", kova_writer_add_mr_set(w.get(), "$u", 2, 2, nullptr, 0, nullptr, 0, 0, nullptr, 0),
       KOVA_E_MISUSE},
      {"cases before the commit", kova_writer_commit_case(w.get()), KOVA_E_STATE},
      {"value before the commit", kova_writer_set_number(w.get(), num, 1), KOVA_E_STATE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The last failure's message names what failed.
  EXPECT_NE(std::string(kova_writer_errmsg(w.get())).find("not committed"), std::string::npos)
      << kova_writer_errmsg(w.get());
  EXPECT_EQ(kova_writer_set_label(w.get(), 7, "x", 1), KOVA_E_RANGE);
  EXPECT_NE(std::string(kova_writer_errmsg(w.get())).find("no variable 7"), std::string::npos);

  ASSERT_EQ(kova_writer_commit(w.get()), KOVA_OK) << kova_writer_errmsg(w.get());
  EXPECT_STREQ(kova_writer_errmsg(w.get()), "");
  // After the commit the dictionary is fixed.
  EXPECT_EQ(kova_writer_set_label(w.get(), num, "x", 1), KOVA_E_STATE);
  EXPECT_EQ(kova_writer_commit(w.get()), KOVA_E_STATE);
  EXPECT_EQ(kova_writer_set_number(w.get(), str, 1), KOVA_E_VALUE);
  EXPECT_EQ(kova_writer_set_text(w.get(), num, "a", 1), KOVA_E_VALUE);
  EXPECT_EQ(kova_writer_set_number(w.get(), 2, 1), KOVA_E_RANGE);
  EXPECT_EQ(kova_writer_set_text(w.get(), str, bad.data(), bad.size()), KOVA_E_ENCODING);
  double one = 1;
  kova_column cols[2] = {};
  cols[0].variable = num;
  cols[0].numbers = &one;
  cols[1].variable = num;
  cols[1].numbers = &one;
  EXPECT_EQ(kova_writer_write_columns(w.get(), 1, cols, 1), KOVA_E_RANGE);  // one column for two variables
  EXPECT_EQ(kova_writer_write_columns(w.get(), 1, cols, 2), KOVA_E_RANGE);  // two columns for N
  EXPECT_EQ(kova_writer_write_columns(w.get(), -1, cols, 2), KOVA_E_RANGE);
  cols[1].variable = str;
  cols[1].numbers = nullptr;
  EXPECT_EQ(kova_writer_write_columns(w.get(), 1, cols, 2), KOVA_E_MISUSE);  // a string column without values
  // None of those wrote a case or failed the writer.
  char s[20];
  std::memset(s, 'z', sizeof s);
  cols[1].fixed = s;
  cols[1].fixed_width = sizeof s;
  EXPECT_EQ(kova_writer_write_columns(w.get(), 1, cols, 2), KOVA_OK) << kova_writer_errmsg(w.get());
  EXPECT_EQ(kova_writer_close(w.release()), KOVA_OK);
  const ClassicView v = readClassic(path);
  EXPECT_EQ(v.cases, 1);
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0][1], std::string(20, 'z'));
}

TEST(KovaWriter, AStringLongerThanItsWidthFailsTheWriterAndLeavesNoFile) {
  TempDir dir;
  const std::string path = dir.path("long.sys");
  WriterPtr w = openWriter(path);
  ASSERT_EQ(addVar(w.get(), "S", 3, nullptr), KOVA_OK);
  ASSERT_EQ(kova_writer_commit(w.get()), KOVA_OK);
  ASSERT_EQ(kova_writer_set_text(w.get(), 0, "abcd", 4), KOVA_OK);  // the width is checked with the case
  EXPECT_EQ(kova_writer_commit_case(w.get()), KOVA_E_VALUE);
  EXPECT_NE(std::string(kova_writer_errmsg(w.get())).find("'S'"), std::string::npos) << kova_writer_errmsg(w.get());
  EXPECT_EQ(kova_writer_commit_case(w.get()), KOVA_E_STATE);
  EXPECT_EQ(kova_writer_close(w.release()), KOVA_OK);
  EXPECT_FALSE(fileExists(path));
}

TEST(KovaWriter, AFailedCommitLeavesNothingAndAReadableMessage) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> names;
    kova_status want;
    std::string inMessage;
    std::string encoding = "UTF-8";
  };
  const Case cases[] = {
      {"missing directory", dir.path("no/such/dir.sys"), {"A"}, KOVA_E_OPEN, "no/such/dir.sys"},
      {"no variables", dir.path("empty.sys"), {}, KOVA_E_EMPTY, "no variable"},
      {"repeated name", dir.path("twice.sys"), {"Alter", "ALTER"}, KOVA_E_NAME, "ALTER"},
      {"reserved name", dir.path("reserved.sys"), {"ALL"}, KOVA_E_NAME, "ALL"},
      {"unknown encoding", dir.path("enc.sys"), {"A"}, KOVA_E_BAD_FILE, "no-such-code", "no-such-code"},
      {"name the encoding cannot hold", dir.path("ascii.sys"), {"Größe"}, KOVA_E_NAME, "Größe", "US-ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriterPtr w = openWriter(c.path);
    ASSERT_EQ(kova_writer_set_encoding(w.get(), c.encoding.data(), c.encoding.size()), KOVA_OK);
    for (const std::string& n : c.names) ASSERT_EQ(addVar(w.get(), n, 0, nullptr), KOVA_OK);
    EXPECT_EQ(kova_writer_commit(w.get()), c.want);
    const std::string msg = kova_writer_errmsg(w.get());
    EXPECT_NE(msg.find(c.inMessage), std::string::npos) << msg;
    EXPECT_EQ(kova_writer_commit_case(w.get()), KOVA_E_STATE);
    EXPECT_EQ(kova_writer_close(w.release()), KOVA_OK);
    EXPECT_FALSE(fileExists(c.path));
  }
  {
    // A label the file's encoding cannot hold.
    const std::string path = dir.path("label.sys");
    WriterPtr w = openWriter(path);
    ASSERT_EQ(kova_writer_set_encoding(w.get(), "US-ASCII", 8), KOVA_OK);
    ASSERT_EQ(addVar(w.get(), "A", 0, nullptr), KOVA_OK);
    ASSERT_EQ(kova_writer_set_label(w.get(), 0, "Größe", 7), KOVA_OK);
    EXPECT_EQ(kova_writer_commit(w.get()), KOVA_E_ENCODING) << kova_writer_errmsg(w.get());
    EXPECT_NE(std::string(kova_writer_errmsg(w.get())).find("label"), std::string::npos);
    EXPECT_EQ(kova_writer_close(w.release()), KOVA_OK);
    EXPECT_FALSE(fileExists(path));
  }
  // An open that fails gives a handle in a failed state that tells why.
  kova_writer* w = nullptr;
  EXPECT_EQ(kova_writer_open("a\0b", 3, &w), KOVA_E_MISUSE);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(std::string(kova_writer_errmsg(w)).find("NUL"), std::string::npos);
  EXPECT_EQ(addVar(w, "A", 0, nullptr), KOVA_E_STATE);
  EXPECT_EQ(kova_writer_close(w), KOVA_OK);
  EXPECT_EQ(kova_writer_open(nullptr, 0, &w), KOVA_E_MISUSE);
  EXPECT_EQ(kova_writer_close(w), KOVA_OK);
  EXPECT_EQ(kova_writer_open("x", 0, &w), KOVA_E_RANGE);
  EXPECT_EQ(kova_writer_close(w), KOVA_OK);
}

TEST(KovaWriter, ASecondWriterOfAPathBeingWrittenIsRefused) {
  TempDir dir;
  const std::string path = dir.path("open.sys");
  {
    WriterPtr w = openWriter(path);
    ASSERT_EQ(addVar(w.get(), "A", 0, nullptr), KOVA_OK);
    ASSERT_EQ(kova_writer_commit(w.get()), KOVA_OK);
    EXPECT_TRUE(fileExists(path));
    // A second writer of the same path is refused while the first holds it.
    WriterPtr second = openWriter(path);
    ASSERT_EQ(addVar(second.get(), "A", 0, nullptr), KOVA_OK);
    EXPECT_EQ(kova_writer_commit(second.get()), KOVA_E_OPEN);
    EXPECT_TRUE(fileExists(path));
  }
  // The failed second writer removed nothing: the first one's close
  // completed its file.
  EXPECT_EQ(readClassic(path).cases, 0);
}

TEST(KovaWriter, MoreThanTwentyWritersAtOnce) {
  TempDir dir;
  constexpr int kWriters = 30;
  std::vector<WriterPtr> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(openWriter(dir.path("f" + std::to_string(i) + ".sys")));
    ASSERT_EQ(addVar(writers.back().get(), "X", 0, nullptr), KOVA_OK);
    ASSERT_EQ(kova_writer_commit(writers.back().get()), KOVA_OK) << i << ": " << kova_writer_errmsg(writers.back().get());
  }
  for (int i = 0; i < kWriters; ++i) {
    for (int k = 0; k <= i; ++k) {
      ASSERT_EQ(kova_writer_set_number(writers[static_cast<size_t>(i)].get(), 0, i * 100 + k), KOVA_OK);
      ASSERT_EQ(kova_writer_commit_case(writers[static_cast<size_t>(i)].get()), KOVA_OK);
    }
  }
  for (int i = kWriters - 1; i >= 0; --i) EXPECT_EQ(kova_writer_close(writers[static_cast<size_t>(i)].release()), KOVA_OK);
  for (int i = 0; i < kWriters; ++i) {
    const ClassicView v = readClassic(dir.path("f" + std::to_string(i) + ".sys"));
    ASSERT_EQ(v.cases, i + 1) << i;
    EXPECT_EQ(v.rows.back()[0], numberText(i * 100 + i));
  }
}

TEST(KovaWriter, TwoWritersOnTwoThreads) {
  TempDir dir;
  constexpr int kCases = 2000;
  auto job = [&](int id, kova_status* result) {
    const std::string path = dir.path("t" + std::to_string(id) + ".sys");
    kova_writer* w = nullptr;
    kova_status st = kova_writer_open(path.data(), path.size(), &w);
    if (st == KOVA_OK) st = addVar(w, "V", 0, nullptr);
    if (st == KOVA_OK) st = addVar(w, "S", 12, nullptr);
    if (st == KOVA_OK) st = kova_writer_commit(w);
    for (int k = 0; k < kCases && st == KOVA_OK; ++k) {
      st = kova_writer_set_number(w, 0, id * 100000 + k);
      const std::string s = "w" + std::to_string(id) + "-" + std::to_string(k);
      if (st == KOVA_OK) st = kova_writer_set_text(w, 1, s.data(), s.size());
      if (st == KOVA_OK) st = kova_writer_commit_case(w);
    }
    const kova_status closed = kova_writer_close(w);
    *result = st != KOVA_OK ? st : closed;
  };
  kova_status r1 = KOVA_E_INTERNAL, r2 = KOVA_E_INTERNAL;
  std::thread t1(job, 1, &r1), t2(job, 2, &r2);
  t1.join();
  t2.join();
  EXPECT_EQ(r1, KOVA_OK);
  EXPECT_EQ(r2, KOVA_OK);
  for (int id : {1, 2}) {
    const ClassicView v = readClassic(dir.path("t" + std::to_string(id) + ".sys"));
    ASSERT_EQ(v.cases, kCases);
    ASSERT_EQ(v.rows.size(), static_cast<size_t>(kCases));
    EXPECT_EQ(v.rows[1234][0], numberText(id * 100000 + 1234));
    EXPECT_EQ(v.rows[1234][1], "w" + std::to_string(id) + "-1234");
  }
}

// Offsets that promise more text than any string can hold make the copy
// throw inside the library: the barrier turns that into a status with a
// message, and the writer can still be closed.
TEST(KovaWriter, AnExceptionInsideBecomesAStatus) {
  TempDir dir;
  const std::string path = dir.path("throw.sys");
  WriterPtr w = openWriter(path);
  ASSERT_EQ(addVar(w.get(), "S", 8, nullptr), KOVA_OK);
  ASSERT_EQ(kova_writer_commit(w.get()), KOVA_OK);
  int64_t offsets[2] = {0, INT64_MAX};
  kova_column col{};
  col.text = "x";
  col.offsets = offsets;
  const kova_status st = kova_writer_write_columns(w.get(), 1, &col, 1);
  EXPECT_TRUE(st == KOVA_E_INTERNAL || st == KOVA_E_NOMEM) << kova_status_name(st);
  EXPECT_NE(std::string(kova_writer_errmsg(w.get())), "");
  EXPECT_EQ(kova_writer_close(w.release()), KOVA_OK);
}

// Open, define, commit, write a batch and a single case, close. Returns the
// first status that was not KOVA_OK.
kova_status smallScenario(const std::string& path) {
  kova_writer* w = nullptr;
  kova_status st = kova_writer_open(path.data(), path.size(), &w);
  if (!w) return st;
  if (st == KOVA_OK) st = addVar(w, "Gewicht", 0, nullptr);
  if (st == KOVA_OK) st = addVar(w, "Bemerkung", 300, nullptr);
  if (st == KOVA_OK) st = kova_writer_set_label(w, 0, "Gewicht äö", 12);
  if (st == KOVA_OK) st = kova_writer_add_value_label_text(w, 1, "a", 1, "A", 1);
  if (st == KOVA_OK) st = kova_writer_commit(w);
  double nums[2] = {1, 2};
  char text[600];
  std::memset(text, 'q', sizeof text);
  kova_column cols[2] = {};
  cols[0].variable = 0;
  cols[0].numbers = nums;
  cols[1].variable = 1;
  cols[1].fixed = text;
  cols[1].fixed_width = 300;
  if (st == KOVA_OK) st = kova_writer_write_columns(w, 2, cols, 2);
  if (st == KOVA_OK) st = kova_writer_set_number(w, 0, 3);
  if (st == KOVA_OK) st = kova_writer_commit_case(w);
  const kova_status closed = kova_writer_close(w);
  return st != KOVA_OK ? st : closed;
}

// Each allocation and each file operation of the scenario fails in turn:
// every failure is a status, and a failed scenario leaves no file.
TEST(KovaWriter, EveryFailedAllocationOrFileOperationIsAStatusAndLeavesNoFile) {
  TempDir dir;
  const std::string path = dir.path("sweep.sys");
  struct Sweep {
    const char* what;
    void (*arm)(long);
    kova_status expected[3];
  };
  const Sweep sweeps[] = {
      {"allocation", [](long n) { kova::seam::failAllocation(n); }, {KOVA_E_NOMEM, KOVA_E_NOMEM, KOVA_E_NOMEM}},
      {"file operation", [](long n) { kova::seam::failFileOp(n, kova::seam::kOpAll | kova::seam::kOpTransfer); },
       {KOVA_E_OPEN, KOVA_E_WRITE, KOVA_E_READ}},
  };
  for (const Sweep& s : sweeps) {
    SCOPED_TRACE(s.what);
    long n = 1;
    int failures = 0;
    for (; n < 5000; ++n) {
      s.arm(n);
      const kova_status st = smallScenario(path);
      s.arm(0);
      kova::seam::resetAllocations();
      if (st == KOVA_OK) break;
      ++failures;
      EXPECT_TRUE(st == s.expected[0] || st == s.expected[1] || st == s.expected[2] || st == KOVA_E_NOMEM)
          << "failing " << s.what << " " << n << ": " << kova_status_name(st);
      EXPECT_FALSE(fileExists(path)) << "failing " << s.what << " " << n;
    }
    EXPECT_LT(n, 5000) << "the scenario never succeeded";
    EXPECT_GT(failures, 0) << "no " << s.what << " was failed";
    EXPECT_EQ(readClassic(path).cases, 3);
    std::remove(path.c_str());
  }
}

TEST(KovaWriter, VersionAndStatusNames) {
  EXPECT_EQ(kova_version(), KOVA_VERSION);
  EXPECT_STREQ(kova_status_name(KOVA_OK), "KOVA_OK");
  EXPECT_STREQ(kova_status_name(KOVA_E_NOMEM), "KOVA_E_NOMEM");
  EXPECT_STREQ(kova_status_name(KOVA_E_INTERNAL), "KOVA_E_INTERNAL");
  EXPECT_STREQ(kova_status_name(99), "KOVA_E_UNKNOWN");
}

}  // namespace

// ------------------------------------------------------- appending to zlib

namespace zappend {

// The dictionaries of the zlib append cases. One: a single numeric, one
// code a case, so that a few cases end inside a control block. Eight: seven
// small whole numbers and a fraction, a control block and one item (16
// bytes of byte code) a case, so that 261888 cases fill a block of 0x3FF000
// bytes exactly. Strings: a numeric, strings of 300 and 1000 bytes (the
// latter in segments) and a short one.
enum Shape { kOne, kEight, kStrings };

struct Columns {
  std::vector<int32_t> widths;
  std::vector<std::vector<double>> numbers;  // per variable (empty for strings)
  std::vector<std::string> fixed;            // per variable (empty for numerics)
};

std::vector<int32_t> widthsOf(Shape shape) {
  switch (shape) {
    case kOne:
      return {0};
    case kEight:
      return std::vector<int32_t>(8, 0);
    case kStrings:
      return {0, 300, 1000, 5};
  }
  return {};
}

// Rows from .. to of the shape's cases, as the same rows whichever call
// makes them.
Columns rows(Shape shape, int64_t from, int64_t to) {
  Columns c;
  c.widths = widthsOf(shape);
  c.numbers.resize(c.widths.size());
  c.fixed.resize(c.widths.size());
  for (size_t v = 0; v < c.widths.size(); ++v) {
    for (int64_t r = from; r < to; ++r) {
      const int32_t width = c.widths[v];
      if (width == 0) {
        double x = shape == kEight ? (v < 7 ? static_cast<double>((r + static_cast<int64_t>(v)) % 5) : r + 0.5)
                                   : (r % 4 == 3 ? KOVASYSMISVAL() : static_cast<double>(r % 7) * 1.25);
        c.numbers[v].push_back(x);
      } else {
        std::string s(static_cast<size_t>(r * 37 % (width + 1)), static_cast<char>('a' + (r + v) % 26));
        s.resize(static_cast<size_t>(width), ' ');
        c.fixed[v] += s;
      }
    }
  }
  return c;
}

kova_status writeRows(kova_writer* w, const Columns& c, int64_t count) {
  std::vector<kova_column> cols(c.widths.size());
  for (size_t v = 0; v < cols.size(); ++v) {
    cols[v] = kova_column{};
    cols[v].variable = static_cast<int32_t>(v);
    if (c.widths[v] == 0) {
      cols[v].numbers = const_cast<double*>(c.numbers[v].data());
    } else {
      cols[v].fixed = const_cast<char*>(c.fixed[v].data());
      cols[v].fixed_width = static_cast<size_t>(c.widths[v]);
    }
  }
  return count == 0 ? KOVA_OK : kova_writer_write_columns(w, count, cols.data(), cols.size());
}

// A new zlib file of rows 0 .. count.
kova_status create(const std::string& path, Shape shape, int64_t count) {
  kova_writer* w = nullptr;
  kova_status st = kova_writer_open(path.data(), path.size(), &w);
  const std::vector<int32_t> widths = widthsOf(shape);
  for (size_t v = 0; st == KOVA_OK && v < widths.size(); ++v)
    st = addVar(w, "v" + std::to_string(v), widths[v], nullptr);
  if (st == KOVA_OK) st = kova_writer_set_compression(w, KOVA_COMPRESSION_ZLIB, 6);
  if (st == KOVA_OK) st = kova_writer_commit(w);
  if (st == KOVA_OK) st = writeRows(w, rows(shape, 0, count), count);
  const kova_status closed = kova_writer_close(w);
  return st != KOVA_OK ? st : closed;
}

// Rows from .. to appended through kova_writer_open_append.
kova_status append(const std::string& path, Shape shape, int64_t from, int64_t to) {
  const Columns c = rows(shape, from, to);
  kova_writer* w = nullptr;
  kova_status st = kova_writer_open_append(path.data(), path.size(), &w);
  if (st == KOVA_OK) st = writeRows(w, c, to - from);
  const kova_status closed = kova_writer_close(w);
  return st != KOVA_OK ? st : closed;
}

// What a file holds as kova.h reads it, and the two counts it stores.
struct View {
  kova_status status = KOVA_E_INTERNAL;
  int64_t cases = -1;
  int compression = -1;
  int64_t blocks = -1;
  int32_t headerCount = -1;  // offset 80
  int64_t count64 = -1;      // the value of record 7/16, -1 when there is none
  Columns values;
};

View view(const std::string& path, Shape shape) {
  View out;
  kova_reader* r = nullptr;
  out.status = kova_reader_open(path.data(), path.size(), nullptr, 0, 0, &r);
  if (out.status != KOVA_OK) {
    kova_reader_close(r);
    return out;
  }
  int32_t vars = 0, weight = 0, blockSize = 0;
  int64_t inBlocks = 0, packed = 0;
  kova_reader_file_info(r, &out.cases, &vars, &out.compression, &weight);
  kova_reader_zlib_blocks(r, &out.blocks, &blockSize, &inBlocks, &packed);
  Columns& c = out.values;
  c.widths = widthsOf(shape);
  c.numbers.resize(c.widths.size());
  c.fixed.resize(c.widths.size());
  std::vector<kova_column> cols(c.widths.size());
  const int64_t n = std::max<int64_t>(out.cases, 0);
  for (size_t v = 0; v < cols.size(); ++v) {
    cols[v] = kova_column{};
    cols[v].variable = static_cast<int32_t>(v);
    if (c.widths[v] == 0) {
      c.numbers[v].resize(static_cast<size_t>(n));
      cols[v].numbers = c.numbers[v].data();
    } else {
      c.fixed[v].resize(static_cast<size_t>(n * c.widths[v]));
      cols[v].fixed = &c.fixed[v][0];
      cols[v].fixed_width = static_cast<size_t>(c.widths[v]);
    }
  }
  int64_t got = 0;
  if (n > 0 && static_cast<int32_t>(cols.size()) == vars)
    out.status = kova_reader_read_columns(r, n, cols.data(), cols.size(), &got);
  if (out.status == KOVA_OK && got != n) out.status = KOVA_E_INTERNAL;
  kova_reader_close(r);

  const kova_test::Bytes bytes = kova_test::readFile(path);
  if (bytes.size() >= 84) std::memcpy(&out.headerCount, bytes.data() + 80, 4);
  const int32_t head[4] = {7, 16, 8, 2};
  for (size_t at = 176; at + 32 <= bytes.size(); ++at) {  // records of bytes leave no alignment
    if (std::memcmp(bytes.data() + at, head, sizeof head) == 0) {
      std::memcpy(&out.count64, bytes.data() + at + 24, 8);
      break;
    }
  }
  return out;
}

void expectSame(const View& got, const View& want) {
  EXPECT_EQ(got.cases, want.cases);
  EXPECT_EQ(got.headerCount, want.cases);
  EXPECT_EQ(got.count64, want.cases);
  EXPECT_EQ(got.compression, KOVA_COMPRESSION_ZLIB);
  ASSERT_EQ(got.values.numbers.size(), want.values.numbers.size());
  for (size_t v = 0; v < got.values.numbers.size(); ++v) {
    SCOPED_TRACE("variable " + std::to_string(v));
    EXPECT_TRUE(got.values.numbers[v] == want.values.numbers[v]);
    EXPECT_TRUE(got.values.fixed[v] == want.values.fixed[v]);
  }
}

}  // namespace zappend

// Appends through kova.h to zlib files it wrote read back as the same cases
// written in one go: from an empty file, from cases that end inside a
// control block, from data that end exactly at a block boundary and just
// before one (the append then crosses it), several appends in a row, and
// long strings. Both counts (offset 80 and 7/16) follow, and the file stays
// zlib-compressed.
TEST(KovaWriter, AppendsToZlibFilesReadBackAsOneWrite) {
  using namespace zappend;
  const int64_t kBlockCases = 0x3FF000 / 16;  // kEight: a block holds exactly these
  const struct {
    const char* name;
    Shape shape;
    int64_t before;
    std::vector<int64_t> appends;
    int64_t minBlocks;  // the block count the appended file must reach
  } cases[] = {
      {"an empty file", kStrings, 0, {3}, 1},
      {"ending inside a control block", kOne, 3, {4}, 1},
      {"in a row, one of them empty", kOne, 5, {1, 0, 11, 6}, 1},
      {"exactly at a block boundary", kEight, kBlockCases, {9}, 2},
      {"crossing a block boundary", kEight, kBlockCases - 5, {20}, 2},
      {"long strings, twice", kStrings, 7, {5, 2}, 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("a.sys"), whole = dir.path("whole.sys");
    int64_t total = c.before;
    ASSERT_EQ(create(path, c.shape, c.before), KOVA_OK);
    for (int64_t n : c.appends) {
      ASSERT_EQ(append(path, c.shape, total, total + n), KOVA_OK);
      total += n;
    }
    ASSERT_EQ(create(whole, c.shape, total), KOVA_OK);
    const View want = view(whole, c.shape);
    ASSERT_EQ(want.status, KOVA_OK);
    ASSERT_EQ(want.cases, total);
    const View got = view(path, c.shape);
    ASSERT_EQ(got.status, KOVA_OK);
    expectSame(got, want);
    EXPECT_GE(got.blocks, c.minBlocks);
    // The rows are those generated, so a shift between the two files shows.
    EXPECT_TRUE(got.values.numbers[0] == rows(c.shape, 0, total).numbers[0]);
  }
}

// Each file operation, and each allocation, of a zlib append fails in turn:
// the append gives a status and the file reads as before it, with its cases
// and both counts.
TEST(KovaWriter, AFailedZlibAppendLeavesTheOldFile) {
  using namespace zappend;
  TempDir dir;
  const std::string path = dir.path("z.sys");
  ASSERT_EQ(create(path, kStrings, 9), KOVA_OK);
  const kova_test::Bytes old = kova_test::readFile(path);
  const View before = view(path, kStrings);
  ASSERT_EQ(before.status, KOVA_OK);
  const struct {
    const char* what;
    void (*arm)(long);
  } sweeps[] = {
      {"file operation", [](long n) { kova::seam::failFileOp(n, kova::seam::kOpAll | kova::seam::kOpTransfer); }},
      {"allocation", [](long n) { kova::seam::failAllocation(n); }},
  };
  for (const auto& s : sweeps) {
    SCOPED_TRACE(s.what);
    int failures = 0, unchanged = 0, complete = 0;
    long n = 1;
    for (; n < 5000; ++n) {
      s.arm(n);
      const kova_status st = append(path, kStrings, 9, 14);
      s.arm(0);
      kova::seam::resetAllocations();
      if (st == KOVA_OK) break;
      ++failures;
      SCOPED_TRACE("failing " + std::string(s.what) + " " + std::to_string(n) + ": " + kova_status_name(st));
      const View after = view(path, kStrings);
      ASSERT_EQ(after.status, KOVA_OK);
      if (after.cases == 14 && after.count64 == 14 && after.headerCount == 14) {
        // Only the close of the descriptor, behind every byte written, may
        // fail with the new file complete.
        ++complete;
        EXPECT_TRUE(after.values.numbers[0] == rows(kStrings, 0, 14).numbers[0]);
      } else {
        expectSame(after, before);
      }
      if (kova_test::readFile(path) == old) ++unchanged;
      kova_test::writeFile(path, old);  // each run starts from the old file
    }
    EXPECT_LT(n, 5000) << "the append never succeeded";
    EXPECT_GT(failures, 0);
    EXPECT_LE(complete, 1);
    std::printf("zlib append, failing %s: %d failures, %d left the file byte for byte\n", s.what, failures,
                unchanged);
    // The run that succeeded appended once.
    const View done = view(path, kStrings);
    ASSERT_EQ(done.status, KOVA_OK);
    EXPECT_EQ(done.cases, 14);
    EXPECT_EQ(done.count64, 14);
    kova_test::writeFile(path, old);
  }
}
