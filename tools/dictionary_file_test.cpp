#include "dictionary_file.h"

#include <gtest/gtest.h>

namespace kova_tool {
namespace {

TEST(DictionaryFile, ReadsEveryField) {
  const char* text = R"js({
    "label": "Palmer penguins",
    "weight": "MASS",
    "columns": [
      {"column": "Body Mass (g)", "name": "mass", "label": "Body mass",
       "print": {"type": 5, "width": 6, "decimals": 0}, "write": {"type": 5, "width": 8},
       "missing": {"range": ["lowest", 0], "value": 9999}},
      {"column": 7, "type": "string", "width": 6, "missing": ["NA", ""],
       "value_labels": {"MALE": "male", "FEMALE": "female"}},
      {"column": "Island", "value_labels": {"3": "c", "1": "a", "2": "b"}, "missing": [1, 2.5]}
    ]})js";
  DictionarySpec d;
  std::string err;
  ASSERT_TRUE(parseDictionary(text, d, err)) << err;
  EXPECT_EQ(d.label, "Palmer penguins");
  EXPECT_EQ(d.weight, "MASS");
  ASSERT_EQ(d.columns.size(), 3u);

  const ColumnSpec& a = d.columns[0];
  EXPECT_EQ(a.header, "Body Mass (g)");
  EXPECT_EQ(a.position, 0);
  EXPECT_EQ(a.name, "mass");
  EXPECT_EQ(a.label, "Body mass");
  ASSERT_TRUE(a.print && a.write);
  EXPECT_EQ(a.print->width, 6);
  EXPECT_EQ(a.write->width, 8);
  EXPECT_EQ(a.write->decimals, 0);
  ASSERT_TRUE(a.missing && a.missing->hasRange);
  EXPECT_EQ(a.missing->low.kind, MissingValue::Lowest);
  EXPECT_EQ(a.missing->high.kind, MissingValue::Number);
  ASSERT_EQ(a.missing->values.size(), 1u);
  EXPECT_EQ(a.missing->values[0].number, 9999);

  const ColumnSpec& b = d.columns[1];
  EXPECT_EQ(b.position, 7);
  EXPECT_EQ(b.type, "string");
  EXPECT_EQ(b.width, 6);
  ASSERT_EQ(b.missing->values.size(), 2u);
  EXPECT_EQ(b.missing->values[0].kind, MissingValue::Text);
  EXPECT_EQ(b.missing->values[1].text, "");
  ASSERT_EQ(b.valueLabels.size(), 2u);

  // Value labels keep the order of the file.
  const ColumnSpec& c = d.columns[2];
  ASSERT_EQ(c.valueLabels.size(), 3u);
  EXPECT_EQ(c.valueLabels[0].first, "3");
  EXPECT_EQ(c.valueLabels[2].second, "b");
  EXPECT_EQ(c.missing->values[1].number, 2.5);
}

TEST(DictionaryFile, FaultsNameTheirPlace) {
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"{", "not valid JSON"},
      {"[]", "the document: must be an object"},
      {R"js({"colums": []})js", "unknown key \"colums\""},
      {R"js({"columns": {}})js", "columns: must be a list"},
      {R"js({"columns": [{"name": "A"}]})js", "columns[0]: needs \"column\""},
      {R"js({"columns": [{"column": 0}]})js", "columns[0].column: must be between 1"},
      {R"js({"columns": [{"column": "a", "nmae": "A"}]})js", "columns[0]: unknown key \"nmae\""},
      {R"js({"columns": [{"column": "a", "type": "date"}]})js", "columns[0].type"},
      {R"js({"columns": [{"column": "a", "width": 32768}]})js", "columns[0].width: must be between 1 and 32767"},
      {R"js({"columns": [{"column": "a", "print": {"type": 5}}]})js", "columns[0].print: needs"},
      {R"js({"columns": [{"column": "a", "print": {"type": 5, "width": 8.5}}]})js", "columns[0].print.width"},
      {R"js({"columns": [{"column": "a", "missing": [1, 2, 3, 4]}]})js", "columns[0].missing: at most 3"},
      {R"js({"columns": [{"column": "a", "missing": {"range": [1]}}]})js", "columns[0].missing.range"},
      {R"js({"columns": [{"column": "a", "missing": {"range": ["low", 1]}}]})js", "columns[0].missing.range[0]"},
      {R"js({"columns": [{"column": "a", "missing": [true]}]})js", "columns[0].missing[0]"},
      {R"js({"columns": [{"column": "a", "value_labels": [1, "x"]}]})js", "columns[0].value_labels"},
      {R"js({"columns": [{"column": "a", "value_labels": {"1": 2}}]})js", "columns[0].value_labels.1"},
      {R"js({"label": 5})js", "label: must be a text"},
  };
  for (const Case& c : cases) {
    DictionarySpec d;
    std::string err;
    EXPECT_FALSE(parseDictionary(c.text, d, err)) << c.text;
    EXPECT_NE(err.find(c.where), std::string::npos) << c.text << " gave: " << err;
  }
}

}  // namespace
}  // namespace kova_tool
