// Shared by the tests of kova.h: a dictionary that uses every feature the
// writer side takes, written through the C interface only.
#ifndef KOVA_KOVA_API_KOVA_TEST_SUPPORT_H
#define KOVA_KOVA_API_KOVA_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kova.h"
#include "kovaio16.h"

namespace kova_c_test {

inline kova_status addVar(kova_writer* w, const std::string& name, int32_t width, int32_t* index) {
  return kova_writer_add_variable(w, name.data(), name.size(), width, index);
}
inline kova_status put(kova_status (*f)(kova_writer*, const char*, size_t), kova_writer* w, const std::string& s) {
  return f(w, s.data(), s.size());
}

inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The feature dictionary: a numeric with a 40-byte UTF-8 long name, label,
// formats by code and by name, a missing range to HIGHEST plus a value,
// value labels, display, role and attributes; a 300-byte string with string
// missing values and value labels; a short string; the weight; file label,
// documents, file attributes, variable sets, one set of each kind.
struct Feature {
  std::string longName = "Körpergewicht_in_Kilogramm_gemessen_2024";  // 41 bytes in UTF-8
  std::string comment = "comment_of_three_hundred_bytes";
  std::string label = "Gewicht (kg) — gemessen";
  std::string fileLabel = "Stichprobe Ü";
  std::string doc1 = "first document line";
  std::string doc2 = "zweite Zeile äöü";
  std::string varSets = "Maße= Körpergewicht_in_Kilogramm_gemessen_2024 SEX\n";
};

// Defines the feature dictionary on w; every setter must succeed.
inline void defineFeatures(kova_writer* w, const Feature& f = Feature()) {
  int32_t weight = -1, comment = -1, sex = -1, q1 = -1, q2 = -1;
  ASSERT_EQ(addVar(w, f.longName, 0, &weight), KOVA_OK) << kova_writer_errmsg(w);
  ASSERT_EQ(addVar(w, f.comment, 300, &comment), KOVA_OK) << kova_writer_errmsg(w);
  ASSERT_EQ(addVar(w, "SEX", 1, &sex), KOVA_OK);
  ASSERT_EQ(addVar(w, "q1", 0, &q1), KOVA_OK);
  ASSERT_EQ(addVar(w, "q2", 0, &q2), KOVA_OK);
  ASSERT_EQ(kova_writer_set_label(w, weight, f.label.data(), f.label.size()), KOVA_OK);
  ASSERT_EQ(kova_writer_set_format(w, weight, 0, 5, 10, 3), KOVA_OK);
  ASSERT_EQ(kova_writer_set_format_name(w, weight, 1, "F12.4", 5), KOVA_OK) << kova_writer_errmsg(w);
  const double one = 999;
  ASSERT_EQ(kova_writer_set_missing_numbers(w, weight, &one, 1, 1, 500, HUGE_VAL), KOVA_OK);
  ASSERT_EQ(kova_writer_add_value_label_number(w, weight, 999, "nicht gewogen", 13), KOVA_OK);
  ASSERT_EQ(kova_writer_add_value_label_number(w, weight, -1, "unter null", 10), KOVA_OK);
  ASSERT_EQ(kova_writer_set_display(w, weight, KOVA_MEASURE_SCALE, 12, KOVA_ALIGN_RIGHT), KOVA_OK);
  ASSERT_EQ(kova_writer_set_role(w, weight, KOVA_ROLE_TARGET), KOVA_OK);
  ASSERT_EQ(kova_writer_add_attribute(w, weight, "Einheit", 7, "kg", 2), KOVA_OK);
  ASSERT_EQ(kova_writer_add_attribute(w, weight, "Quelle", 6, "Waage A", 7), KOVA_OK);
  ASSERT_EQ(kova_writer_add_attribute(w, weight, "Quelle", 6, "Waage B", 7), KOVA_OK);

  const std::string longValue(280, 'x');
  const char* texts[] = {"n/a", "k. A. ä"};
  const size_t lens[] = {3, 8};
  ASSERT_EQ(kova_writer_set_missing_texts(w, comment, texts, lens, 2), KOVA_OK);
  ASSERT_EQ(kova_writer_add_value_label_text(w, comment, longValue.data(), longValue.size(), "lang", 4), KOVA_OK);
  ASSERT_EQ(kova_writer_add_value_label_text(w, comment, "ok", 2, "in Ordnung ✓", 14), KOVA_OK);
  ASSERT_EQ(kova_writer_set_display(w, comment, KOVA_MEASURE_NOMINAL, 40, KOVA_ALIGN_LEFT), KOVA_OK);
  ASSERT_EQ(kova_writer_set_role(w, comment, KOVA_ROLE_NONE), KOVA_OK);

  ASSERT_EQ(kova_writer_add_value_label_text(w, sex, "f", 1, "weiblich", 8), KOVA_OK);
  ASSERT_EQ(kova_writer_set_display(w, sex, KOVA_MEASURE_NOMINAL, 3, KOVA_ALIGN_CENTER), KOVA_OK);
  ASSERT_EQ(kova_writer_set_display(w, q1, KOVA_MEASURE_ORDINAL, 4, KOVA_ALIGN_RIGHT), KOVA_OK);

  ASSERT_EQ(kova_writer_set_weight(w, weight), KOVA_OK);
  ASSERT_EQ(put(kova_writer_set_file_label, w, f.fileLabel), KOVA_OK);
  ASSERT_EQ(put(kova_writer_add_document, w, f.doc1), KOVA_OK);
  ASSERT_EQ(put(kova_writer_add_document, w, f.doc2), KOVA_OK);
  ASSERT_EQ(kova_writer_add_file_attribute(w, "Projekt", 7, "Studie 7", 8), KOVA_OK);
  ASSERT_EQ(put(kova_writer_set_variable_sets, w, f.varSets), KOVA_OK);
  const int32_t cat[] = {q1, q2};
  ASSERT_EQ(kova_writer_add_mr_set(w, "$fragen", 7, KOVA_MRSET_CATEGORIES, nullptr, 0, "Fragen", 6, 0, cat, 2),
            KOVA_OK)
      << kova_writer_errmsg(w);
  ASSERT_EQ(kova_writer_add_mr_set(w, "$zweifach", 9, KOVA_MRSET_DICHOTOMY, "1", 1, "Zweifach", 8, 1, cat, 2),
            KOVA_OK)
      << kova_writer_errmsg(w);
}

// Three cases of the feature dictionary, as column batches (two cases
// through the text form and the fixed form) and one case per setter.
inline void writeFeatureCases(kova_writer* w) {
  double weights[2] = {72.5, 999};
  std::string comments = std::string(300, 'c') + "kurz ✓";
  int64_t offsets[3] = {0, 300, static_cast<int64_t>(comments.size())};
  char sexes[2] = {'f', 'm'};
  double q1[2] = {1, KOVASYSMISVAL()}, q2[2] = {0, 1};
  kova_column cols[5] = {};
  cols[0].variable = 0;
  cols[0].numbers = weights;
  cols[1].variable = 1;
  cols[1].text = comments.data();
  cols[1].offsets = offsets;
  cols[2].variable = 2;
  cols[2].fixed = sexes;
  cols[2].fixed_width = 1;
  cols[3].variable = 3;
  cols[3].numbers = q1;
  cols[4].variable = 4;
  cols[4].numbers = q2;
  ASSERT_EQ(kova_writer_write_columns(w, 2, cols, 5), KOVA_OK) << kova_writer_errmsg(w);
  ASSERT_EQ(kova_writer_set_number(w, 0, -1), KOVA_OK);
  ASSERT_EQ(kova_writer_set_text(w, 1, "dritter Fall", 12), KOVA_OK);
  ASSERT_EQ(kova_writer_set_text(w, 2, "f", 1), KOVA_OK);
  ASSERT_EQ(kova_writer_commit_case(w), KOVA_OK) << kova_writer_errmsg(w);  // q1, q2 left unset
  int64_t n = 0;
  ASSERT_EQ(kova_writer_case_count(w, &n), KOVA_OK);
  EXPECT_EQ(n, 3);
}

// Writes the feature file at path; the writer is closed on every path.
inline void writeFeatureFile(const std::string& path, int compression = KOVA_COMPRESSION_BYTECODE) {
  kova_writer* w = nullptr;
  ASSERT_EQ(kova_writer_open(path.data(), path.size(), &w), KOVA_OK);
  struct Closer {
    kova_writer*& w;
    ~Closer() {
      if (w) kova_writer_close(w);
    }
  } closer{w};
  ASSERT_EQ(kova_writer_set_compression(w, compression, 6), KOVA_OK);
  defineFeatures(w);
  ASSERT_EQ(kova_writer_commit(w), KOVA_OK) << kova_writer_errmsg(w);
  writeFeatureCases(w);
  kova_writer* done = w;
  w = nullptr;
  ASSERT_EQ(kova_writer_close(done), KOVA_OK);
}

}  // namespace kova_c_test

#endif
