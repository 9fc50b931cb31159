// The reader side of kova.h, through the C interface only: files written
// by kova_writer read back field by field, batches and seeks, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kova.h"
#include "kova_api/kova_test_support.h"
#include "kovaio16.h"
#include "modern/modern_test_support.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/test_support.h"
#include "tests/zlib_files.h"

namespace {

using kova_c_test::Feature;
using kova_test::TempDir;

// A reader is closed even when its open failed, because kova_reader_open hands back a handle that
// carries the error message. unique_ptr skips the deleter for a null pointer, so a missing handle
// needs no test here.
struct ReaderDeleter {
  void operator()(kova_reader* r) const { kova_reader_close(r); }
};
using ReaderPtr = std::unique_ptr<kova_reader, ReaderDeleter>;

// Opens a file and returns the handle whatever the outcome, so a caller can still ask a failed
// reader for its message. Without a status pointer the helper itself expects KOVA_OK; with one,
// the caller judges the result. The expectation does not stop the test, which is why callers
// follow with ASSERT_TRUE before they use the reader.
ReaderPtr openReader(const std::string& path, const std::string& encoding = "", unsigned flags = 0,
                     kova_status* status = nullptr) {
  kova_reader* r = nullptr;
  const kova_status st = kova_reader_open(path.data(), path.size(), encoding.data(), encoding.size(), flags, &r);
  if (status)
    *status = st;
  else
    EXPECT_EQ(st, KOVA_OK) << (r ? kova_reader_errmsg(r) : "no reader");
  return ReaderPtr(r);
}

std::string str(const char* s, size_t n) { return s ? std::string(s, n) : std::string("<none>"); }

// A plain copy of what the interface tells about one variable, filled by variable(). Several
// numbers start at -1 so that an output a call leaves untouched does not look like a genuine 0.
struct VarView {
  std::string name, shortName, label, printName, writeName;
  int32_t width = -1;
  int print[3] = {}, write[3] = {};
  std::vector<std::string> missing;
  int hasRange = 0;
  double low = 0, high = 0;
  std::vector<std::string> valueLabels;  // "value=label"
  int measure = -1, alignment = -1, role = -1;
  int32_t displayWidth = -1;
  std::vector<std::string> attributes;  // "name[j]=value"
};

std::string numberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Collects names, formats, missing values, labels, display settings and attributes of variable i.
// The pointers a and b are reused by each call, so their text is copied through str() before the
// next one. Failures are only expected against, not asserted, so one bad call still lets the rest
// be compared.
VarView variable(kova_reader* r, int32_t i) {
  VarView v;
  const char *a, *b;
  size_t an, bn;
  // This call has to come first: the width it stores decides below whether missing values and
  // value labels are read as numbers (width 0) or as text.
  EXPECT_EQ(kova_reader_var_name(r, i, &a, &an, &b, &bn, &v.width), KOVA_OK);
  v.name = str(a, an);
  v.shortName = str(b, bn);
  EXPECT_EQ(kova_reader_var_label(r, i, &a, &an), KOVA_OK);
  v.label = str(a, an);
  EXPECT_EQ(kova_reader_var_format(r, i, 0, &v.print[0], &v.print[1], &v.print[2], &a, &an), KOVA_OK);
  v.printName = str(a, an);
  EXPECT_EQ(kova_reader_var_format(r, i, 1, &v.write[0], &v.write[1], &v.write[2], &a, &an), KOVA_OK);
  v.writeName = str(a, an);
  size_t count = 0;
  // count covers the single missing values only; a range is reported beside them. A variable with
  // 999 and the range from 500 upwards gives count 1 and hasRange 1.
  EXPECT_EQ(kova_reader_var_missing(r, i, &count, &v.hasRange, &v.low, &v.high), KOVA_OK);
  for (size_t k = 0; k < count; ++k) {
    double d = 0;
    EXPECT_EQ(kova_reader_var_missing_value(r, i, k, &d, &a, &an), KOVA_OK);
    v.missing.push_back(v.width == 0 ? numberText(d) : str(a, an));
  }
  EXPECT_EQ(kova_reader_value_label_count(r, i, &count), KOVA_OK);
  for (size_t k = 0; k < count; ++k) {
    double d = 0;
    EXPECT_EQ(kova_reader_value_label(r, i, k, &d, &a, &an, &b, &bn), KOVA_OK);
    v.valueLabels.push_back((v.width == 0 ? numberText(d) : str(a, an)) + "=" + str(b, bn));
  }
  EXPECT_EQ(kova_reader_var_display(r, i, &v.measure, &v.displayWidth, &v.alignment, &v.role), KOVA_OK);
  EXPECT_EQ(kova_reader_attribute_count(r, i, &count), KOVA_OK);
  for (size_t k = 0; k < count; ++k) {
    // The number of values is not known before the first call, so values starts at 1 to let the
    // loop in. The call then overwrites it and moves the loop's own bound: for Quelle the call
    // with j = 0 sets it to 2, and the loop goes on to j = 1.
    size_t values = 1;
    for (size_t j = 0; j < values; ++j) {
      EXPECT_EQ(kova_reader_attribute(r, i, k, j, &a, &an, &values, &b, &bn), KOVA_OK);
      v.attributes.push_back(str(a, an) + "[" + std::to_string(j) + "]=" + str(b, bn));
    }
  }
  return v;
}

TEST(KovaReader, EveryFeatureReadsBackFieldByField) {
  TempDir dir;
  const Feature f;
  // All rounds write to the same path. The reader is declared inside the loop, so it is closed
  // before the next round writes the file again with another compression.
  for (int compression : {KOVA_COMPRESSION_NONE, KOVA_COMPRESSION_BYTECODE, KOVA_COMPRESSION_ZLIB}) {
    SCOPED_TRACE(compression);
    const std::string path = dir.path("features.sys");
    kova_c_test::writeFeatureFile(path, compression);
    ReaderPtr r = openReader(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(kova_reader_warning_count(r.get()), 0u) << kova_reader_warning(r.get(), 0);

    int64_t cases = 0;
    int32_t vars = 0, weight = 0;
    int comp = -1;
    ASSERT_EQ(kova_reader_file_info(r.get(), &cases, &vars, &comp, &weight), KOVA_OK);
    EXPECT_EQ(cases, 3);
    EXPECT_EQ(vars, 5);
    EXPECT_EQ(comp, compression);
    // weight is the index of the weighting variable, here the first one. A file without a weight
    // gives -1 instead, as the test of the classic file shows, so 0 must not be read as "none".
    EXPECT_EQ(weight, 0);
    const char *a, *b;
    size_t an, bn;
    ASSERT_EQ(kova_reader_file_label(r.get(), &a, &an), KOVA_OK);
    EXPECT_EQ(str(a, an), f.fileLabel);
    ASSERT_EQ(kova_reader_encoding(r.get(), &a, &an), KOVA_OK);
    EXPECT_EQ(str(a, an), "UTF-8");
    ASSERT_EQ(kova_reader_creation(r.get(), &a, &an, &b, &bn), KOVA_OK);
    // Only the lengths are compared: 9 bytes for the first text and 8 for the second.
    EXPECT_EQ(an, 9u);
    EXPECT_EQ(bn, 8u);
    size_t count = 0;
    ASSERT_EQ(kova_reader_document_count(r.get(), &count), KOVA_OK);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(kova_reader_document(r.get(), 1, &a, &an), KOVA_OK);
    EXPECT_EQ(str(a, an), f.doc2);
    ASSERT_EQ(kova_reader_variable_sets(r.get(), &a, &an), KOVA_OK);
    EXPECT_EQ(str(a, an), f.varSets);
    // Index -1 asks for the attributes of the file itself instead of those of a variable. It is
    // the one negative index taken here; -2 is refused with KOVA_E_RANGE in the next test.
    ASSERT_EQ(kova_reader_attribute_count(r.get(), -1, &count), KOVA_OK);
    ASSERT_EQ(count, 1u);
    size_t values = 0;
    ASSERT_EQ(kova_reader_attribute(r.get(), -1, 0, 0, &a, &an, &values, &b, &bn), KOVA_OK);
    EXPECT_EQ(str(a, an) + "=" + str(b, bn), "Projekt=Studie 7");

    ASSERT_EQ(kova_reader_mr_set_count(r.get(), &count), KOVA_OK);
    ASSERT_EQ(count, 2u);
    // The sets are expected in this order. They differ in kind: the category set has an empty
    // counted value, which must be a present text of length 0 and not a null pointer, while the
    // dichotomy set counts "1" and has fromCounted set.
    const std::pair<std::string, int> sets[] = {{"$fragen", KOVA_MRSET_CATEGORIES}, {"$zweifach", KOVA_MRSET_DICHOTOMY}};
    for (size_t i = 0; i < 2; ++i) {
      int kind = -1, fromCounted = -1;
      const char *c, *l;
      size_t cn, ln, members = 0;
      ASSERT_EQ(kova_reader_mr_set(r.get(), i, &a, &an, &kind, &c, &cn, &l, &ln, &fromCounted, &members), KOVA_OK);
      EXPECT_EQ(str(a, an), sets[i].first);
      EXPECT_EQ(kind, sets[i].second);
      EXPECT_EQ(str(l, ln), i == 0 ? "Fragen" : "Zweifach");
      EXPECT_EQ(str(c, cn), i == 0 ? "" : "1");
      EXPECT_EQ(fromCounted, i == 0 ? 0 : 1);
      ASSERT_EQ(members, 2u);
      // Members are returned as variable indexes, not names. Both sets hold the last two variables
      // of the file, 3 and 4.
      int32_t m0 = -1, m1 = -1;
      ASSERT_EQ(kova_reader_mr_set_member(r.get(), i, 0, &m0), KOVA_OK);
      ASSERT_EQ(kova_reader_mr_set_member(r.get(), i, 1, &m1), KOVA_OK);
      EXPECT_EQ(m0, 3);
      EXPECT_EQ(m1, 4);
    }

    const VarView w = variable(r.get(), 0);
    EXPECT_EQ(w.name, f.longName);
    // The long name also has a short form. Its spelling is left open here; it must be non-empty
    // and at most 8 bytes long.
    EXPECT_LE(w.shortName.size(), 8u);
    EXPECT_FALSE(w.shortName.empty());
    EXPECT_EQ(w.width, 0);
    EXPECT_EQ(w.label, f.label);
    EXPECT_EQ(w.printName, "F10.3");
    // The parts behind the name F10.3: type code 5, width 10, 3 decimals. The write format is a
    // separate one, F12.4, so mixing up the two selectors 0 and 1 in var_format would show.
    EXPECT_EQ(w.print[0], 5);
    EXPECT_EQ(w.print[1], 10);
    EXPECT_EQ(w.print[2], 3);
    EXPECT_EQ(w.writeName, "F12.4");
    EXPECT_EQ(w.missing, std::vector<std::string>{"999"});
    EXPECT_EQ(w.hasRange, 1);
    EXPECT_EQ(w.low, 500);
    // The range has no upper end, which comes back as HUGE_VAL. The single value 999 also lies
    // inside the range and must still be listed on its own.
    EXPECT_EQ(w.high, HUGE_VAL);
    EXPECT_EQ(w.valueLabels, (std::vector<std::string>{"999=nicht gewogen", "-1=unter null"}));
    EXPECT_EQ(w.measure, KOVA_MEASURE_SCALE);
    EXPECT_EQ(w.displayWidth, 12);
    EXPECT_EQ(w.alignment, KOVA_ALIGN_RIGHT);
    EXPECT_EQ(w.role, KOVA_ROLE_TARGET);
    EXPECT_EQ(w.attributes, (std::vector<std::string>{"Einheit[0]=kg", "Quelle[0]=Waage A", "Quelle[1]=Waage B"}));

    const VarView c = variable(r.get(), 1);
    EXPECT_EQ(c.name, f.comment);
    EXPECT_EQ(c.width, 300);
    EXPECT_EQ(c.label, "<none>");
    EXPECT_EQ(c.printName, "A300");
    EXPECT_EQ(c.missing, (std::vector<std::string>{"n/a", "k. A. ä"}));
    EXPECT_EQ(c.hasRange, 0);
    // The first key is 280 bytes long, more than the 255 bytes one stored segment of this string
    // holds, and must come back whole together with its label.
    EXPECT_EQ(c.valueLabels, (std::vector<std::string>{std::string(280, 'x') + "=lang", "ok=in Ordnung ✓"}));
    EXPECT_EQ(c.measure, KOVA_MEASURE_NOMINAL);
    EXPECT_EQ(c.displayWidth, 40);
    EXPECT_EQ(c.alignment, KOVA_ALIGN_LEFT);
    EXPECT_EQ(c.role, KOVA_ROLE_NONE);
    EXPECT_TRUE(c.attributes.empty());

    const VarView s = variable(r.get(), 2);
    EXPECT_EQ(s.name, "SEX");
    EXPECT_EQ(s.valueLabels, std::vector<std::string>{"f=weiblich"});
    EXPECT_EQ(s.alignment, KOVA_ALIGN_CENTER);
    const VarView q1 = variable(r.get(), 3);
    EXPECT_EQ(q1.name, "q1");
    EXPECT_EQ(q1.measure, KOVA_MEASURE_ORDINAL);

    // All cases in one batch: numbers, the 300-byte string as text, SEX fixed.
    double weights[4] = {}, q2[4] = {};
    // Offsets need one entry more than the cases asked for: case k runs from offsets[k] to
    // offsets[k + 1]. Four cases are requested, hence five entries.
    int64_t offsets[5] = {};
    char sexes[4 * 3];
    // The zeroed columns each get one kind of target: numbers for a numeric variable, offsets for
    // text of varying length, or fixed with a width for padded cells. Variables may be left out;
    // index 3 is not requested.
    kova_column cols[4] = {};
    cols[0].variable = 0;
    cols[0].numbers = weights;
    cols[1].variable = 1;
    cols[1].offsets = offsets;
    cols[2].variable = 2;
    cols[2].fixed = sexes;
    cols[2].fixed_width = 3;
    cols[3].variable = 4;
    cols[3].numbers = q2;
    int64_t got = -1;
    // The batch asks for four cases while the file has three. A short batch is a success, and got
    // tells how many rows of the buffers may be read.
    ASSERT_EQ(kova_reader_read_columns(r.get(), 4, cols, 4, &got), KOVA_OK) << kova_reader_errmsg(r.get());
    ASSERT_EQ(got, 3);
    EXPECT_EQ(weights[0], 72.5);
    EXPECT_EQ(weights[1], 999);
    EXPECT_EQ(weights[2], -1);
    EXPECT_EQ(q2[2], KOVASYSMISVAL());
    // For an offsets column the call itself fills in text and text_size. With these cases the
    // offsets are 0, 300, 308 and 320: 300 bytes of c, then 8 bytes for the second text since its
    // check mark takes three, then 12 for the last.
    const std::string texts(cols[1].text, cols[1].text_size);
    ASSERT_EQ(offsets[0], 0);
    EXPECT_EQ(texts.substr(0, static_cast<size_t>(offsets[1])), std::string(300, 'c'));
    EXPECT_EQ(texts.substr(static_cast<size_t>(offsets[1]), static_cast<size_t>(offsets[2] - offsets[1])), "kurz ✓");
    EXPECT_EQ(texts.substr(static_cast<size_t>(offsets[2])), "dritter Fall");
    // Three cells of 3 bytes, each padded with spaces and without a terminating zero. The buffer
    // has room for a fourth cell, but only the 9 bytes of the cases read are looked at.
    EXPECT_EQ(std::string(sexes, 9), "f  m  f  ");
    int64_t pos = -1;
    // The position is the zero-based number of the next case, so after three cases it is 3, equal
    // to the case count.
    ASSERT_EQ(kova_reader_position(r.get(), &pos), KOVA_OK);
    EXPECT_EQ(pos, 3);

    // Seek back and read one column of a range.
    ASSERT_EQ(kova_reader_seek(r.get(), 1), KOVA_OK) << kova_reader_errmsg(r.get());
    char fixed[2 * 300];
    kova_column one{};
    one.variable = 1;
    one.fixed = fixed;
    one.fixed_width = 300;
    ASSERT_EQ(kova_reader_read_columns(r.get(), 1, &one, 1, &got), KOVA_OK) << kova_reader_errmsg(r.get());
    ASSERT_EQ(got, 1);
    // The text is 8 bytes long, so the first 10 bytes of the cell end in two spaces. The check on
    // byte 299 shows that the padding reaches the end of the cell.
    EXPECT_EQ(std::string(fixed, 10), "kurz ✓  ");
    EXPECT_EQ(fixed[299], ' ');
    ASSERT_EQ(kova_reader_read_columns(r.get(), 2, &one, 1, &got), KOVA_OK);
    EXPECT_EQ(got, 1);  // only case 2 is left
    // At the end of the file a read still returns KOVA_OK with got set to 0. That zero is what
    // ends a reading loop, not an error status.
    ASSERT_EQ(kova_reader_read_columns(r.get(), 2, &one, 1, &got), KOVA_OK);
    EXPECT_EQ(got, 0);
  }
}

// First every listed call gets a null reader, then a valid reader gets bad arguments, and at the
// end the same reader must still deliver a case. The output variables are shared between the calls
// and left uninitialised, as the refused calls in the tables are judged by status alone.
TEST(KovaReader, NullHandlesPointersAndIndexesGiveStatuses) {
  const char* s;
  size_t n, c;
  int i;
  int32_t v;
  int64_t k;
  double d;
  kova_column col{};
  // The calls run while this table is being built; the loop after it only compares the stored
  // statuses. The text in each entry names the call when a comparison fails.
  const std::vector<std::pair<const char*, kova_status>> nulls = {
      {"file_info", kova_reader_file_info(nullptr, &k, &v, &i, &v)},
      {"file_label", kova_reader_file_label(nullptr, &s, &n)},
      {"creation", kova_reader_creation(nullptr, &s, &n, &s, &n)},
      {"encoding", kova_reader_encoding(nullptr, &s, &n)},
      {"document_count", kova_reader_document_count(nullptr, &c)},
      {"document", kova_reader_document(nullptr, 0, &s, &n)},
      {"variable_sets", kova_reader_variable_sets(nullptr, &s, &n)},
      {"attribute_count", kova_reader_attribute_count(nullptr, -1, &c)},
      {"attribute", kova_reader_attribute(nullptr, -1, 0, 0, &s, &n, &c, &s, &n)},
      {"mr_set_count", kova_reader_mr_set_count(nullptr, &c)},
      {"mr_set", kova_reader_mr_set(nullptr, 0, &s, &n, &i, &s, &n, &s, &n, &i, &c)},
      {"mr_set_member", kova_reader_mr_set_member(nullptr, 0, 0, &v)},
      {"var_name", kova_reader_var_name(nullptr, 0, &s, &n, &s, &n, &v)},
      {"var_label", kova_reader_var_label(nullptr, 0, &s, &n)},
      {"var_format", kova_reader_var_format(nullptr, 0, 0, &i, &i, &i, &s, &n)},
      {"var_missing", kova_reader_var_missing(nullptr, 0, &c, &i, &d, &d)},
      {"var_missing_value", kova_reader_var_missing_value(nullptr, 0, 0, &d, &s, &n)},
      {"value_label_count", kova_reader_value_label_count(nullptr, 0, &c)},
      {"value_label", kova_reader_value_label(nullptr, 0, 0, &d, &s, &n, &s, &n)},
      {"var_display", kova_reader_var_display(nullptr, 0, &i, &v, &i, &i)},
      {"seek", kova_reader_seek(nullptr, 0)},
      {"position", kova_reader_position(nullptr, &k)},
      {"read_columns", kova_reader_read_columns(nullptr, 1, &col, 1, &k)},
      {"case_slots", kova_reader_case_slots(nullptr, &v)},
      {"product", kova_reader_product(nullptr, &s, &n)},
      {"zlib_blocks", kova_reader_zlib_blocks(nullptr, &k, &v, &k, &k)},
      {"auxiliary", kova_reader_auxiliary(nullptr, &v, &v)},
      {"open: no out", kova_reader_open("x", 1, nullptr, 0, 0, nullptr)},
  };
  for (const auto& c2 : nulls) EXPECT_EQ(c2.second, KOVA_E_MISUSE) << c2.first;
  // Closing a null reader succeeds and its message is a fixed text, so cleanup and error printing
  // need no null check in the caller.
  EXPECT_EQ(kova_reader_close(nullptr), KOVA_OK);
  EXPECT_STREQ(kova_reader_errmsg(nullptr), "no reader");
  EXPECT_EQ(kova_reader_warning_count(nullptr), 0u);
  EXPECT_EQ(kova_reader_warning(nullptr, 0), nullptr);

  TempDir dir;
  const std::string path = dir.path("f.sys");
  kova_c_test::writeFeatureFile(path);
  ReaderPtr r = openReader(path);
  ASSERT_TRUE(r);
  kova_reader* h = r.get();
  // Each entry holds the status received and the status wanted. Null pointers and an unknown
  // format selector give KOVA_E_MISUSE, while indexes and counts outside the file's limits give
  // KOVA_E_RANGE. Several indexes sit just past the end: the file has five variables, two
  // documents and two sets of two members.
  const std::vector<std::pair<const char*, std::pair<kova_status, kova_status>>> cases = {
      {"null output", {kova_reader_file_label(h, nullptr, &n), KOVA_E_MISUSE}},
      {"null got", {kova_reader_read_columns(h, 1, &col, 1, nullptr), KOVA_E_MISUSE}},
      {"variable 5", {kova_reader_var_label(h, 5, &s, &n), KOVA_E_RANGE}},
      {"variable -2 for attributes", {kova_reader_attribute_count(h, -2, &c), KOVA_E_RANGE}},
      {"document 2", {kova_reader_document(h, 2, &s, &n), KOVA_E_RANGE}},
      {"value label 9", {kova_reader_value_label(h, 0, 9, &d, &s, &n, &s, &n), KOVA_E_RANGE}},
      {"missing value 1", {kova_reader_var_missing_value(h, 0, 1, &d, &s, &n), KOVA_E_RANGE}},
      {"attribute value 1", {kova_reader_attribute(h, 0, 0, 1, &s, &n, &c, &s, &n), KOVA_E_RANGE}},
      {"mr set 2", {kova_reader_mr_set_member(h, 2, 0, &v), KOVA_E_RANGE}},
      {"member 2", {kova_reader_mr_set_member(h, 0, 2, &v), KOVA_E_RANGE}},
      {"format which 2", {kova_reader_var_format(h, 0, 2, &i, &i, &i, &s, &n), KOVA_E_MISUSE}},
      {"seek -1", {kova_reader_seek(h, -1), KOVA_E_RANGE}},
      {"read -1 cases", {kova_reader_read_columns(h, -1, &col, 1, &k), KOVA_E_RANGE}},
      {"null columns with a count", {kova_reader_read_columns(h, 1, nullptr, 1, &k), KOVA_E_MISUSE}},
      {"null case slots", {kova_reader_case_slots(h, nullptr), KOVA_E_MISUSE}},
      {"null product", {kova_reader_product(h, &s, nullptr), KOVA_E_MISUSE}},
      {"null block count", {kova_reader_zlib_blocks(h, nullptr, &v, &k, &k), KOVA_E_MISUSE}},
      {"null ZEB size", {kova_reader_auxiliary(h, &v, nullptr), KOVA_E_MISUSE}},
  };
  for (const auto& c2 : cases) EXPECT_EQ(c2.second.first, c2.second.second) << c2.first;
  // Column problems.
  kova_column two[2] = {};
  double nums[2];
  two[0].variable = 0;
  two[0].numbers = nums;
  // Both columns now name variable 0. One request may not ask for the same variable twice, and the
  // message has to say so.
  two[1] = two[0];
  EXPECT_EQ(kova_reader_read_columns(h, 1, two, 2, &k), KOVA_E_RANGE);
  EXPECT_NE(std::string(kova_reader_errmsg(h)).find("two columns"), std::string::npos) << kova_reader_errmsg(h);
  two[0].variable = 9;
  EXPECT_EQ(kova_reader_read_columns(h, 1, two, 1, &k), KOVA_E_RANGE);
  two[0].variable = 1;  // a string without fixed or offsets
  two[0].numbers = nullptr;
  EXPECT_EQ(kova_reader_read_columns(h, 1, two, 1, &k), KOVA_E_MISUSE);
  char narrow[4];
  two[0].fixed = narrow;
  two[0].fixed_width = sizeof narrow;  // the 300-byte value of case 0 does not fit
  // Only a failure is required, not a particular status. The count must be 0, so that a caller
  // does not take a cut-off cell for a row that was read.
  EXPECT_NE(kova_reader_read_columns(h, 1, two, 1, &k), KOVA_OK);
  EXPECT_EQ(k, 0);
  EXPECT_NE(std::string(kova_reader_errmsg(h)), "");
  // None of that stopped the reader.
  EXPECT_EQ(kova_reader_seek(h, 0), KOVA_OK);
  two[0].variable = 0;
  two[0].numbers = nums;
  two[0].fixed = nullptr;
  EXPECT_EQ(kova_reader_read_columns(h, 1, two, 1, &k), KOVA_OK) << kova_reader_errmsg(h);
  EXPECT_EQ(nums[0], 72.5);
  // A successful call clears the message of an earlier failure, so the text belongs to the latest
  // call and cannot be kept as a log.
  EXPECT_STREQ(kova_reader_errmsg(h), "");
}

// A failed open still yields a handle. It holds the message with the path in it, answers
// KOVA_E_STATE to calls that need an open file, and has to be closed like any other reader.
TEST(KovaReader, AFailedOpenLeavesNothingOpenAndSaysWhy) {
  TempDir dir;
  const std::string notSys = dir.path("text.sys");
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before the opens below.
  std::ofstream(notSys) << "this is not a system file at all, only some text to make it long enough\n";
  const std::string missing = dir.path("missing.sys");
  struct Case {
    const char* what;
    std::string path;
    kova_status want;
    std::string inMessage;
  };
  const Case cases[] = {
      {"no such file", missing, KOVA_E_OPEN, "missing.sys"},
      {"not a system file", notSys, KOVA_E_BAD_FILE, "text.sys"},
      {"a directory", dir.dir(), KOVA_E_OPEN, dir.dir()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kova_status st = KOVA_OK;
    ReaderPtr r = openReader(c.path, "", 0, &st);
    EXPECT_EQ(st, c.want);
    ASSERT_TRUE(r);
    const std::string msg = kova_reader_errmsg(r.get());
    EXPECT_NE(msg.find(c.inMessage), std::string::npos) << msg;
    int64_t k;
    EXPECT_EQ(kova_reader_position(r.get(), &k), KOVA_E_STATE);
  }
  // The failed opens hold nothing: a writer may take the file at once.
  kova_writer* w = nullptr;
  // The writer takes over the path of the text file that was just refused. On platforms where an
  // open handle blocks writing, a file left open by the reader would make this fail.
  ASSERT_EQ(kova_writer_open(notSys.data(), notSys.size(), &w), KOVA_OK);
  ASSERT_EQ(kova_writer_add_variable(w, "A", 1, 0, nullptr), KOVA_OK);
  EXPECT_EQ(kova_writer_commit(w), KOVA_OK) << kova_writer_errmsg(w);
  EXPECT_EQ(kova_writer_close(w), KOVA_OK);

  kova_reader* r = nullptr;
  // The path is passed with its length, so a zero byte inside it is visible to the library. A path
  // cut at that byte would name a different file, "a", and the refusal prevents that.
  EXPECT_EQ(kova_reader_open("a\0b", 3, nullptr, 0, 0, &r), KOVA_E_MISUSE);
  EXPECT_NE(std::string(kova_reader_errmsg(r)).find("NUL"), std::string::npos);
  // Each refused open below sets r to its own handle, so the previous one is closed before the
  // variable is used again.
  kova_reader_close(r);
  EXPECT_EQ(kova_reader_open("x", 0, nullptr, 0, 0, &r), KOVA_E_RANGE);
  kova_reader_close(r);
  // Flags outside the known bits are refused and not ignored; 8 stands for such a bit here. The
  // next open has a null encoding with a length of 3, a contradiction that is refused as well.
  EXPECT_EQ(kova_reader_open(notSys.data(), notSys.size(), nullptr, 0, 8, &r), KOVA_E_MISUSE);
  kova_reader_close(r);
  EXPECT_EQ(kova_reader_open(notSys.data(), notSys.size(), nullptr, 3, 0, &r), KOVA_E_MISUSE);
  kova_reader_close(r);
}

// The same file is opened under four encoding requests: an unknown name falls back with a warning,
// a known one replaces the file's own, and one that cannot decode the bytes either fails the open
// or substitutes characters, depending on the flag.
TEST(KovaReader, EncodingOverrideUnknownNamesAndUndecodableBytes) {
  TempDir dir;
  const std::string path = dir.path("f.sys");
  kova_c_test::writeFeatureFile(path);
  const Feature f;
  const char* s;
  size_t n;
  {
    // An unknown name: the file's own encoding, and a warning naming it.
    ReaderPtr r = openReader(path, "no-such-encoding");
    ASSERT_TRUE(r);
    ASSERT_GE(kova_reader_warning_count(r.get()), 1u);
    EXPECT_NE(std::string(kova_reader_warning(r.get(), 0)).find("no-such-encoding"), std::string::npos);
    // The index equal to the count is the first one past the end; it gives a null pointer, which
    // lets a caller list warnings until null.
    EXPECT_EQ(kova_reader_warning(r.get(), kova_reader_warning_count(r.get())), nullptr);
    ASSERT_EQ(kova_reader_var_label(r.get(), 0, &s, &n), KOVA_OK);
    EXPECT_EQ(str(s, n), f.label);
  }
  {
    // An override that is known: the UTF-8 bytes are taken as windows-1252.
    ReaderPtr r = openReader(path, "windows-1252");
    ASSERT_TRUE(r);
    ASSERT_EQ(kova_reader_file_label(r.get(), &s, &n), KOVA_OK);
    // The last letter of the label is Ü, stored in UTF-8 as the bytes C3 9C. Read as windows-1252
    // these are two characters, Ã and œ, so the result is one character longer than the original.
    EXPECT_EQ(str(s, n), "Stichprobe Ãœ");
  }
  {
    // ASCII cannot decode them: an error, or U+FFFD where asked for.
    kova_status st = KOVA_OK;
    // The failure is reported by the open itself, before any text is asked for, and the message
    // names the encoding.
    ReaderPtr r = openReader(path, "US-ASCII", 0, &st);
    EXPECT_EQ(st, KOVA_E_ENCODING) << kova_reader_errmsg(r.get());
    EXPECT_NE(std::string(kova_reader_errmsg(r.get())).find("US-ASCII"), std::string::npos);
    ReaderPtr replaced = openReader(path, "US-ASCII", KOVA_READ_REPLACE_UNDECODABLE);
    ASSERT_TRUE(replaced);
    ASSERT_EQ(kova_reader_file_label(replaced.get(), &s, &n), KOVA_OK);
    // Replacement works byte by byte: the two bytes of Ü give two U+FFFD characters, each written
    // here as EF BF BD.
    EXPECT_EQ(str(s, n), "Stichprobe \xEF\xBF\xBD\xEF\xBF\xBD");
  }
}

// Thirty readers hold the same file open together, each with a position of its own. After that two
// threads work on separate files, each with its own writer, reader and error counter, so they
// share nothing they change.
TEST(KovaReader, MoreThanTwentyReadersAtOnceAndTwoThreads) {
  TempDir dir;
  const std::string path = dir.path("f.sys");
  kova_c_test::writeFeatureFile(path);
  std::vector<ReaderPtr> readers;
  for (int i = 0; i < 30; ++i) {
    readers.push_back(openReader(path));
    ASSERT_TRUE(readers.back());
  }
  for (size_t i = 0; i < readers.size(); ++i) {
    // Neighbouring readers are placed on different cases: i % 3 of 0, 1 or 2 selects the weights
    // 72.5, 999 or -1. A position shared between readers would give wrong values.
    ASSERT_EQ(kova_reader_seek(readers[i].get(), static_cast<int64_t>(i % 3)), KOVA_OK);
    double x = 0;
    kova_column col{};
    col.numbers = &x;
    int64_t got = 0;
    ASSERT_EQ(kova_reader_read_columns(readers[i].get(), 1, &col, 1, &got), KOVA_OK);
    EXPECT_EQ(x, (i % 3 == 0 ? 72.5 : i % 3 == 1 ? 999 : -1)) << i;
  }
  readers.clear();

  // Two threads, each writing then reading its own file of 5000 cases.
  auto job = [&](int id, int* wrong) {
    const std::string p = dir.path("t" + std::to_string(id) + ".sys");
    kova_writer* w = nullptr;
    kova_writer_open(p.data(), p.size(), &w);
    kova_writer_add_variable(w, "X", 1, 0, nullptr);
    kova_writer_commit(w);
    std::vector<double> xs(5000);
    // The id shifts the values by a million, so thread 1 has 1000000 to 1004999 and thread 2 has
    // 2000000 to 2004999. A value that strayed from one file to the other is therefore noticed.
    for (size_t k = 0; k < xs.size(); ++k) xs[k] = id * 1e6 + static_cast<double>(k);
    kova_column col{};
    col.numbers = xs.data();
    if (kova_writer_write_columns(w, 5000, &col, 1) != KOVA_OK || kova_writer_close(w) != KOVA_OK) {
      *wrong = -1;
      return;
    }
    kova_reader* r = nullptr;
    if (kova_reader_open(p.data(), p.size(), nullptr, 0, 0, &r) != KOVA_OK) {
      *wrong = -2;
      kova_reader_close(r);
      return;
    }
    // 5000 is not a multiple of 700, so the loop sees seven full batches, one of 100 cases and a
    // final empty one that ends it.
    std::vector<double> back(700);
    col.numbers = back.data();
    int64_t got = 0, at = 0;
    while (kova_reader_read_columns(r, 700, &col, 1, &got) == KOVA_OK && got > 0) {
      for (int64_t k = 0; k < got; ++k)
        if (back[static_cast<size_t>(k)] != id * 1e6 + static_cast<double>(at + k)) ++*wrong;
      at += got;
    }
    // A read that fails ends the loop just as the end of the file does. The total tells the two
    // apart, since a failure leaves fewer than 5000 cases counted.
    if (at != 5000) *wrong = -3;
    kova_reader_close(r);
  };
  int wrong1 = 0, wrong2 = 0;
  std::thread t1(job, 1, &wrong1), t2(job, 2, &wrong2);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong1, 0);
  EXPECT_EQ(wrong2, 0);
}

// A file of the 78 functions reads through kova.h: names, labels, value
// labels, missing values and cases as the classic interface wrote them.
TEST(KovaReader, AFileOfTheClassicInterfaceReadsBack) {
  TempDir dir;
  const std::string path = dir.path("classic.sys");
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
  ASSERT_EQ(KOVASETCOMPRESSION(h, 1), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "CITY", 12), RC_OK);
  ASSERT_EQ(KOVASETVARLABEL(h, "AGE", "Age in years"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "AGE", 99, "unknown"), RC_OK);
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h, "AGE", 1, 99, 0, 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  VarHandle age, city;
  ASSERT_EQ(KOVAGETVARHANDLE(h, "AGE", &age), RC_OK);
  ASSERT_EQ(KOVAGETVARHANDLE(h, "CITY", &city), RC_OK);
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(KOVASETVALUENUMERIC(h, age, 20 + k), RC_OK);
    // Odd cases get Bern and even ones Basel, so the last two cases, 3 and 4, hold Bern and Basel
    // with different lengths.
    ASSERT_EQ(KOVASETVALUECHAR(h, city, k % 2 ? "Bern" : "Basel"), RC_OK);
    ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  }
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

  ReaderPtr r = openReader(path);
  ASSERT_TRUE(r);
  int64_t cases = 0;
  int32_t vars = 0, weight = 0;
  int comp = -1;
  ASSERT_EQ(kova_reader_file_info(r.get(), &cases, &vars, &comp, &weight), KOVA_OK);
  EXPECT_EQ(cases, 5);
  EXPECT_EQ(vars, 2);
  EXPECT_EQ(comp, KOVA_COMPRESSION_BYTECODE);
  // No weight was set in this file, which is reported as index -1.
  EXPECT_EQ(weight, -1);
  const VarView a = variable(r.get(), 0);
  EXPECT_EQ(a.name, "AGE");
  EXPECT_EQ(a.label, "Age in years");
  EXPECT_EQ(a.valueLabels, std::vector<std::string>{"99=unknown"});
  EXPECT_EQ(a.missing, std::vector<std::string>{"99"});
  EXPECT_EQ(variable(r.get(), 1).width, 12);
  // Starting at case 3 of 5 leaves two cases, though five are requested. The ages follow from 20 +
  // k and must be 23 and 24.
  ASSERT_EQ(kova_reader_seek(r.get(), 3), KOVA_OK) << kova_reader_errmsg(r.get());
  double ages[5];
  int64_t offsets[6];
  kova_column cols[2] = {};
  // The columns are asked for in the opposite order of the file's variables; results belong to the
  // column entry, not to the variable's place in the file.
  cols[0].variable = 1;
  cols[0].offsets = offsets;
  cols[1].variable = 0;
  cols[1].numbers = ages;
  int64_t got = 0;
  ASSERT_EQ(kova_reader_read_columns(r.get(), 5, cols, 2, &got), KOVA_OK) << kova_reader_errmsg(r.get());
  ASSERT_EQ(got, 2);
  EXPECT_EQ(ages[0], 23);
  EXPECT_EQ(ages[1], 24);
  // The variable is 12 bytes wide, but through offsets its padding is dropped: Bern takes 4 bytes
  // and Basel starts directly after it at offset 4.
  EXPECT_EQ(std::string(cols[0].text, cols[0].text_size), "BernBasel");
  EXPECT_EQ(offsets[1], 4);
}

// Value labels longer than the 60 bytes the classic sets keep: whole through
// kova.h (type 3 up to 255 bytes, a 7/21 label longer than the 120 bytes
// writers emit), the first 60 bytes through the classic functions as before.
// SCORE and SCORE2 share the first set; OTHER's set is the second, so a
// whole label must be matched to its own set and pair.
TEST(KovaReader, ValueLabelsLongerThanSixtyBytesComeBackWhole) {
  using namespace kova_test;
  const std::string l200(200, 'a');
  std::string l255 = "a";  // 'a' and 127 two-byte letters: byte 60 is inside a letter
  // One byte for the a and 127 letters of two bytes make exactly 255, the longest label a type 3
  // record takes.
  for (int k = 0; k < 127; ++k) l255 += "\xc3\xa9";
  const std::string l61 = std::string(60, 'x') + "y";
  const std::string l300 = std::string(299, 'c') + "!";
  SysFile f;
  HeaderSpec h;
  // The file is put together record by record. A case has 5 slots of 8 bytes: one for each of the
  // three numbers and two for the 10 bytes of CITY.
  f.header(h, 5);
  f.var(0, "SCORE");
  f.var(0, "SCORE2");
  f.var(0, "OTHER");
  formattedVar(f, 10, "CITY", stringFormat(10));
  // The second list gives the variables that share the set, counted from 1: SCORE and SCORE2 here,
  // OTHER in the next call.
  f.numericLabels({{1, l200}, {2, l255}, {3, "short"}}, {1, 2});
  f.numericLabels({{7, l61}}, {3});
  intInfoWithCode(f, 65001);
  f.floatInfo();
  textRecord(f, 20, "UTF-8");
  binaryRecord(f, 21, [&](ByteBuilder& p) {
    // The payload names the variable, its width and the number of labels, then gives for each
    // label the length and bytes of the value followed by the length and bytes of the label.
    // Values are padded to the width of 10; the first label has 300 bytes.
    p.i32(4).text("CITY", 4).i32(10).i32(2).i32(10).text("Paris", 10).i32(300).text(l300, 300);
    p.i32(10).text("Lyon", 10).i32(5).text("small", 5);
  });
  f.terminator();
  TempDir dir;
  const std::string path = dir.path("labels.sys");
  writeFile(path, f.bytes());

  ReaderPtr r = openReader(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(variable(r.get(), 0).valueLabels,
            (std::vector<std::string>{"1=" + l200, "2=" + l255, "3=short"}));
  // The second variable of the shared set must show the same whole labels as the first, not the
  // shortened ones.
  EXPECT_EQ(variable(r.get(), 1).valueLabels, variable(r.get(), 0).valueLabels);
  EXPECT_EQ(variable(r.get(), 2).valueLabels, std::vector<std::string>{"7=" + l61});
  EXPECT_EQ(variable(r.get(), 3).valueLabels, (std::vector<std::string>{"Paris=" + l300, "Lyon=small"}));

  int16_t handle = -1;
  ASSERT_EQ(KOVAOPENREAD(path.c_str(), &handle), RC_OK);
  char label[256];
  int16_t length = -1;
  const struct {
    const char* var;
    double value;
    std::string expected;
  } classic[] = {{"SCORE", 1, l200.substr(0, 60)}, {"SCORE", 2, l255.substr(0, 60)}, {"SCORE2", 3, "short"},
                 {"OTHER", 7, l61.substr(0, 60)}};
  for (const auto& c : classic) {
    SCOPED_TRACE(std::string(c.var) + " " + numberText(c.value));
    EXPECT_EQ(KOVAGETVARNVALUELABELLONG(handle, c.var, c.value, label, sizeof label, &length), RC_OK);
    EXPECT_EQ(std::string(label, static_cast<size_t>(length)), c.expected);
  }
  double* values = nullptr;
  char** labels = nullptr;
  int16_t count = 0;
  // The call hands over arrays of values and labels, which go back through KOVAFREEVARNVALUELABELS
  // with the same count. Entry 1 is the label of value 2, as the set keeps its order.
  ASSERT_EQ(KOVAGETVARNVALUELABELS(handle, "SCORE", &values, &labels, &count), RC_OK);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::string(labels[1]), l255.substr(0, 60));
  KOVAFREEVARNVALUELABELS(values, labels, count);
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
}

// Appends one case to a finished file and reads it back, then tries to append to a file that does
// not exist. The variables come from the file, so the writer goes straight to setting values
// without a commit of the dictionary.
TEST(KovaReader, CasesAppendedThroughKovaWriterReadBack) {
  TempDir dir;
  const std::string path = dir.path("f.sys");
  kova_c_test::writeFeatureFile(path);
  kova_writer* w = nullptr;
  ASSERT_EQ(kova_writer_open_append(path.data(), path.size(), &w), KOVA_OK) << kova_writer_errmsg(w);
  EXPECT_EQ(kova_writer_add_variable(w, "NEW", 3, 0, nullptr), KOVA_E_STATE);  // the dictionary is the file's
  ASSERT_EQ(kova_writer_set_number(w, 0, 55.5), KOVA_OK);
  // The length is in bytes: nine letters, with the ä taking two, make 10.
  ASSERT_EQ(kova_writer_set_text(w, 1, "angehängt", 10), KOVA_OK);
  ASSERT_EQ(kova_writer_commit_case(w), KOVA_OK) << kova_writer_errmsg(w);
  ASSERT_EQ(kova_writer_close(w), KOVA_OK);

  ReaderPtr r = openReader(path);
  ASSERT_TRUE(r);
  int64_t cases = 0;
  int32_t vars = 0, weight = 0;
  int comp = -1;
  ASSERT_EQ(kova_reader_file_info(r.get(), &cases, &vars, &comp, &weight), KOVA_OK);
  EXPECT_EQ(cases, 4);
  // The file had three cases, numbered 0 to 2, so the appended one is case 3.
  ASSERT_EQ(kova_reader_seek(r.get(), 3), KOVA_OK);
  double x = 0;
  int64_t offsets[2];
  kova_column cols[2] = {};
  cols[0].numbers = &x;
  cols[1].variable = 1;
  cols[1].offsets = offsets;
  int64_t got = 0;
  ASSERT_EQ(kova_reader_read_columns(r.get(), 1, cols, 2, &got), KOVA_OK) << kova_reader_errmsg(r.get());
  ASSERT_EQ(got, 1);
  EXPECT_EQ(x, 55.5);
  EXPECT_EQ(std::string(cols[1].text, cols[1].text_size), "angehängt");
  r.reset();

  // Refusals: a missing file; it says which file.
  const std::string missing = dir.path("missing.sys");
  const std::pair<std::string, kova_status> refused[] = {{missing, KOVA_E_OPEN}};
  for (const auto& c : refused) {
    // A failed append also sets w to a writer that carries the message. It refuses cases with
    // KOVA_E_STATE and still has to be closed.
    ASSERT_EQ(kova_writer_open_append(c.first.data(), c.first.size(), &w), c.second) << c.first;
    EXPECT_NE(std::string(kova_writer_errmsg(w)).find(c.first), std::string::npos) << kova_writer_errmsg(w);
    EXPECT_EQ(kova_writer_commit_case(w), KOVA_E_STATE);
    EXPECT_EQ(kova_writer_close(w), KOVA_OK);
  }
  // The refused append must not have created the file it was looking for.
  EXPECT_FALSE(kova_c_test::fileExists(missing));
}

// Each allocation and each file operation of an open, a batch and a close
// fails in turn: each is a status with a message, never a crash.
TEST(KovaReader, EveryFailedAllocationOrFileOperationIsAStatus) {
  TempDir dir;
  const std::string path = dir.path("f.sys");
  kova_c_test::writeFeatureFile(path);
  // One full pass of open, batch read and close under whatever failure is armed. If the open gives
  // no reader at all, the message stays empty, and the loop below counts that as a failed
  // expectation, so even then a handle is required.
  auto scenario = [&](std::string* message) {
    kova_reader* r = nullptr;
    kova_status st = kova_reader_open(path.data(), path.size(), nullptr, 0, 0, &r);
    if (!r) return st;
    double x[3];
    int64_t offsets[4];
    kova_column cols[2] = {};
    cols[0].numbers = x;
    cols[1].variable = 1;
    cols[1].offsets = offsets;
    int64_t got = 0;
    if (st == KOVA_OK) st = kova_reader_read_columns(r, 3, cols, 2, &got);
    // A pass that reports success but lost data is turned into KOVA_E_INTERNAL, which the loop
    // does not accept. Without this, a failure swallowed inside the library would look like a
    // clean run. The value -1 is the weight of the third case.
    if (st == KOVA_OK && (got != 3 || x[2] != -1)) st = KOVA_E_INTERNAL;
    *message = kova_reader_errmsg(r);
    // The message has been copied by now. The close runs with the failure still armed, so it is
    // exercised too, though its own status is not looked at.
    kova_reader_close(r);
    return st;
  };
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "allocation" : "file operation");
    // Counting starts at 1 because 0 switches the failure off. The loop raises n until a pass
    // succeeds, meaning the armed failure no longer reached the open or the read.
    long n = 1;
    int failures = 0;
    for (; n < 5000; ++n) {
      if (kind == 0)
        kova::seam::failAllocation(n);
      else
        kova::seam::failFileOp(n);
      std::string message;
      const kova_status st = scenario(&message);
      // Both failures are switched off before the expectations run, since these build strings and
      // could otherwise hit the armed failure themselves.
      kova::seam::failAllocation(0);
      kova::seam::failFileOp(0);
      if (st == KOVA_OK) break;
      ++failures;
      EXPECT_NE(st, KOVA_E_INTERNAL) << n << ": " << message;
      EXPECT_FALSE(message.empty()) << n;
    }
    // Staying below 5000 shows that a pass did succeed in the end. At least one failure shows that
    // the armed points were reached; otherwise the test would prove nothing.
    EXPECT_LT(n, 5000);
    EXPECT_GT(failures, 0);
  }
}

}  // namespace

// How the cases are stored: the slots of a case, the writing program's text,
// the zlib blocks (against the byte code of the same cases in a byte-code
// file), and the two records this interface does not decode.
TEST(KovaReader, StorageOfTheCases) {
  TempDir dir;
  // Filled in the byte-code round and used in the zlib round, so the byte-code entry has to stand
  // before the zlib one in the list below.
  std::int64_t byteCode = -1;
  for (int compression : {KOVA_COMPRESSION_NONE, KOVA_COMPRESSION_BYTECODE, KOVA_COMPRESSION_ZLIB}) {
    SCOPED_TRACE(compression);
    const std::string path = dir.path("f" + std::to_string(compression) + ".sys");
    kova_c_test::writeFeatureFile(path, compression);
    ReaderPtr r = openReader(path);
    ASSERT_TRUE(r);
    int32_t slots = 0;
    ASSERT_EQ(kova_reader_case_slots(r.get(), &slots), KOVA_OK);
    EXPECT_EQ(slots, 1 + 38 + 1 + 1 + 1);  // 300 bytes: segments of 255 and 45 bytes, 32 + 6 slots
    const char* s = nullptr;
    size_t n = 0;
    ASSERT_EQ(kova_reader_product(r.get(), &s, &n), KOVA_OK);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(n, 0u);
    // The product text comes without trailing spaces, and its length agrees with the terminating
    // zero, so it can be used either way.
    EXPECT_NE(s[n - 1], ' ');
    EXPECT_EQ(std::strlen(s), n);
    int32_t dates = 0, zeb = 0;
    ASSERT_EQ(kova_reader_auxiliary(r.get(), &dates, &zeb), KOVA_OK);
    // -1 marks a record the file does not have, which keeps it apart from a record of size 0.
    EXPECT_EQ(dates, -1);
    EXPECT_EQ(zeb, -1);
    int64_t blocks = -1, inBlocks = -1, packed = -1;
    int32_t blockSize = -1;
    ASSERT_EQ(kova_reader_zlib_blocks(r.get(), &blocks, &blockSize, &inBlocks, &packed), KOVA_OK)
        << kova_reader_errmsg(r.get());
    if (compression == KOVA_COMPRESSION_BYTECODE) {
      // Everything from the start of the data to the end of the file is the byte code of the
      // cases. The zlib file holds the same cases, so its unpacked size must be this number.
      byteCode = static_cast<std::int64_t>(kova_test::readFile(path).size()) - kova_test::dataStartOf(path);
    }
    if (compression != KOVA_COMPRESSION_ZLIB) {
      EXPECT_EQ(blocks, 0);
      EXPECT_EQ(blockSize, 0);
      EXPECT_EQ(inBlocks, 0);
      EXPECT_EQ(packed, 0);
      continue;
    }
    // Three cases fit into a single block. The block size reported is the nominal one, 4190208
    // bytes, and not the amount this block really holds, which is the next number checked.
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(blockSize, 0x3FF000);
    EXPECT_EQ(inBlocks, byteCode);
    EXPECT_GT(packed, 0);
    EXPECT_LT(packed, static_cast<std::int64_t>(kova_test::readFile(path).size()));
    // The cases still read from the start after the trailer was read again.
    int64_t position = -1;
    EXPECT_EQ(kova_reader_position(r.get(), &position), KOVA_OK);
    EXPECT_EQ(position, 0);
    double w[3];
    kova_column col{};
    col.variable = 0;
    col.numbers = w;
    int64_t got = 0;
    ASSERT_EQ(kova_reader_read_columns(r.get(), 3, &col, 1, &got), KOVA_OK) << kova_reader_errmsg(r.get());
    EXPECT_EQ(got, 3);
    EXPECT_EQ(w[0], 72.5);
  }
}

namespace {

// A byte-code file of n cases of two numbers (x = case number, y a data
// item or a small integer by turns), written through the C interface.
void writeNumbers(const std::string& path, int compression, int n) {
  kova_writer* w = nullptr;
  ASSERT_EQ(kova_writer_open(path.data(), path.size(), &w), KOVA_OK);
  ASSERT_EQ(kova_writer_set_compression(w, compression, 1), KOVA_OK);
  ASSERT_EQ(kova_c_test::addVar(w, "x", 0, nullptr), KOVA_OK);
  ASSERT_EQ(kova_c_test::addVar(w, "y", 0, nullptr), KOVA_OK);
  ASSERT_EQ(kova_c_test::addVar(w, "z", 0, nullptr), KOVA_OK);
  ASSERT_EQ(kova_writer_commit(w), KOVA_OK) << kova_writer_errmsg(w);
  std::vector<double> x(static_cast<std::size_t>(n)), y(x.size()), z(x.size());
  for (int i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i)] = i;
    y[static_cast<std::size_t>(i)] = i % 2 ? i + 0.5 : 3;
    z[static_cast<std::size_t>(i)] = -i;
  }
  kova_column cols[3] = {};
  double* data[3] = {x.data(), y.data(), z.data()};
  for (int j = 0; j < 3; ++j) {
    cols[j].variable = j;
    cols[j].numbers = data[j];
  }
  ASSERT_EQ(kova_writer_write_columns(w, n, cols, 3), KOVA_OK) << kova_writer_errmsg(w);
  ASSERT_EQ(kova_writer_close(w), KOVA_OK);
}

}  // namespace

// Each start handed out by kova_reader_scan_starts begins the cases a
// sequential read has there; bad offsets and arguments are statuses.
TEST(KovaReader, ScanStartsAndStartAt) {
  for (const int compression : {KOVA_COMPRESSION_NONE, KOVA_COMPRESSION_BYTECODE, KOVA_COMPRESSION_ZLIB}) {
    SCOPED_TRACE(compression);
    TempDir dir;
    const std::string path = dir.path("n.sys");
    writeNumbers(path, compression, 1000);
    ReaderPtr r = openReader(path);
    ASSERT_TRUE(r);
    const int64_t* offsets = nullptr;
    size_t count = 0;
    int64_t cases = 0;
    ASSERT_EQ(kova_reader_scan_starts(r.get(), 64, &offsets, &count, &cases), KOVA_OK)
        << kova_reader_errmsg(r.get());
    EXPECT_EQ(cases, 1000);
    ASSERT_EQ(count, 16u);  // cases 0, 64, ..., 960
    // The offsets are copied because offsets and count are passed again to the refused calls
    // further down, while the starts are still needed after those.
    const std::vector<int64_t> starts(offsets, offsets + count);
    ReaderPtr other = openReader(path);
    // Going backwards means that no start is reached simply by reading on from the previous one.
    // The index is unsigned, so it is tested before being lowered and the loop ends after 0.
    for (size_t i = count; i-- > 0;) {
      const int64_t k = static_cast<int64_t>(i) * 64;
      ASSERT_EQ(kova_reader_start_at(other.get(), starts[i], k), KOVA_OK) << kova_reader_errmsg(other.get());
      int64_t pos = -1;
      ASSERT_EQ(kova_reader_position(other.get(), &pos), KOVA_OK);
      EXPECT_EQ(pos, k);
      double x[70], y[70], z[70];
      kova_column cols[3] = {};
      cols[0].variable = 0;
      cols[0].numbers = x;
      cols[1].variable = 1;
      cols[1].numbers = y;
      cols[2].variable = 2;
      cols[2].numbers = z;
      int64_t got = 0;
      ASSERT_EQ(kova_reader_read_columns(other.get(), 70, cols, 3, &got), KOVA_OK);
      // A batch of 70 runs six cases past the next start, so reading must carry on across it. The
      // last start, 960, leaves only 40 cases.
      ASSERT_EQ(got, std::min<int64_t>(70, 1000 - k));
      for (int64_t j = 0; j < got; ++j) {
        ASSERT_EQ(x[j], static_cast<double>(k + j));
        ASSERT_EQ(y[j], (k + j) % 2 ? static_cast<double>(k + j) + 0.5 : 3.0);
        ASSERT_EQ(z[j], -static_cast<double>(k + j));
      }
    }
    EXPECT_EQ(kova_reader_scan_starts(r.get(), 0, &offsets, &count, &cases), KOVA_E_RANGE);
    EXPECT_EQ(kova_reader_scan_starts(r.get(), 1, nullptr, &count, &cases), KOVA_E_MISUSE);
    EXPECT_EQ(kova_reader_scan_starts(nullptr, 1, &offsets, &count, &cases), KOVA_E_MISUSE);
    EXPECT_EQ(kova_reader_start_at(nullptr, starts[1], 64), KOVA_E_MISUSE);
    // The pairs are offset and case number: a negative case, a negative offset, an offset one byte
    // before the data, one far beyond the end of the file, and a valid offset with a case number
    // of 2 to the power of 33.
    const std::vector<std::pair<int64_t, int64_t>> bad = {
        {starts[1], -1}, {-1, 0}, {starts[0] - 1, 0}, {int64_t{1} << 52, 64}, {starts[1], int64_t{1} << 33}};
    for (const auto& b : bad) {
      EXPECT_EQ(kova_reader_start_at(r.get(), b.first, b.second), KOVA_E_RANGE) << b.first << " " << b.second;
      EXPECT_NE(std::string(kova_reader_errmsg(r.get())), "");
    }
    // The reader is usable after the refusals: case 0 is next.
    double x0 = -1;
    kova_column c0 = {};
    c0.numbers = &x0;
    int64_t got = 0;
    ASSERT_EQ(kova_reader_read_columns(r.get(), 1, &c0, 1, &got), KOVA_OK);
    EXPECT_EQ(x0, 0.0);
  }
}

// An append through the first interface to a file written by this one
// brings both counts up to date, the header's and the 64-bit one this
// interface reports (the classic close used to leave the latter behind).
TEST(KovaReader, ClassicAppendKeepsTheSixtyFourBitCountRight) {
  for (const int compression : {KOVA_COMPRESSION_NONE, KOVA_COMPRESSION_BYTECODE, KOVA_COMPRESSION_ZLIB}) {
    SCOPED_TRACE(compression);
    TempDir dir;
    const std::string path = dir.path("a.sys");
    writeNumbers(path, compression, 10);
    // The second round appends to what the first one left, so it builds on the counts the first
    // close wrote. A count left stale would show in the total of 10 + 3 + 3 = 16.
    for (int round = 0; round < 2; ++round) {
      std::int16_t h = -1;
      ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &h), RC_OK);
      VarHandle x;
      // The variable was written as x and is looked up here as X.
      ASSERT_EQ(KOVAGETVARHANDLE(h, "X", &x), RC_OK);
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(KOVASETVALUENUMERIC(h, x, 100.0 + c), RC_OK);
        ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
      }
      ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
    }
    ReaderPtr r = openReader(path);
    ASSERT_TRUE(r);
    int64_t cases = -1;
    int32_t vars = 0, weight = 0;
    int comp = -1;
    ASSERT_EQ(kova_reader_file_info(r.get(), &cases, &vars, &comp, &weight), KOVA_OK);
    EXPECT_EQ(cases, 16);
    EXPECT_EQ(comp, compression);
    double x[20];
    kova_column col{};
    col.numbers = x;
    int64_t got = 0;
    ASSERT_EQ(kova_reader_read_columns(r.get(), 20, &col, 1, &got), KOVA_OK) << kova_reader_errmsg(r.get());
    ASSERT_EQ(got, 16);
    // Case 9 is the last of the original ten, case 10 the first appended one, and case 15 the last
    // of the second round, so both joints are covered.
    EXPECT_EQ(x[9], 9.0);
    EXPECT_EQ(x[10], 100.0);
    EXPECT_EQ(x[15], 102.0);
  }
}
