/*
 * Checks parseDictionary on JSON texts written as literals, without touching any file on disk. Two
 * tests parse a whole document and compare the DictionarySpec it fills, field by field, including
 * which optional keys may be left out. A third runs a table of faulty documents and expects each
 * to be refused with an error that names the place. A fresh spec and error string go into each
 * parse, so no result can leak from one case into the next.
 */
#include "dictionary_file.h"

#include <gtest/gtest.h>

#include "kova.h"

namespace kova_tool {
namespace {

TEST(DictionaryFile, ReadsEveryField) {
  // The js delimiter is needed: the header "Body Mass (g)" contains a closing parenthesis followed
  // by a quote, which would end a raw string written without a delimiter.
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
  // An ASSERT, since the lines below index into the parsed spec and mean nothing after a failed
  // parse; err is printed to show why it failed.
  ASSERT_TRUE(parseDictionary(text, d, err)) << err;
  EXPECT_EQ(d.label, "Palmer penguins");
  EXPECT_EQ(d.weight, "MASS");
  ASSERT_EQ(d.columns.size(), 3u);

  // A text under "column" selects by header and leaves position at 0, the mark for "by header".
  const ColumnSpec& a = d.columns[0];
  EXPECT_EQ(a.header, "Body Mass (g)");
  EXPECT_EQ(a.position, 0);
  EXPECT_EQ(a.name, "mass");
  EXPECT_EQ(a.label, "Body mass");
  ASSERT_TRUE(a.print && a.write);
  EXPECT_EQ(a.print->width, 6);
  EXPECT_EQ(a.write->width, 8);
  // "write" gives no decimals, so this 0 is the default of FormatSpec: decimals may be left out,
  // whereas the fault table shows that type without width is refused.
  EXPECT_EQ(a.write->decimals, 0);
  // The object form of "missing": "range" fills low and high, and "value" becomes the single
  // discrete value beside them. The word "lowest" turns into a kind of its own, while the 0 at the
  // other end stays a Number.
  ASSERT_TRUE(a.missing && a.missing->hasRange);
  EXPECT_EQ(a.missing->low.kind, MissingValue::Lowest);
  EXPECT_EQ(a.missing->high.kind, MissingValue::Number);
  ASSERT_EQ(a.missing->values.size(), 1u);
  EXPECT_EQ(a.missing->values[0].number, 9999);

  // A number under "column" is a 1-based position instead of a header.
  const ColumnSpec& b = d.columns[1];
  EXPECT_EQ(b.position, 7);
  EXPECT_EQ(b.type, "string");
  EXPECT_EQ(b.width, 6);
  // The list form of "missing" gives discrete values only, and quoted entries become kind Text.
  ASSERT_EQ(b.missing->values.size(), 2u);
  EXPECT_EQ(b.missing->values[0].kind, MissingValue::Text);
  EXPECT_EQ(b.missing->values[1].text, "");
  ASSERT_EQ(b.valueLabels.size(), 2u);

  // Value labels keep the order of the file.
  const ColumnSpec& c = d.columns[2];
  // The keys are written 3, 1, 2 on purpose. A parser that kept them in a sorted map would yield
  // 1, 2, 3, so entry 0 would be "1" and entry 2 would carry "c" instead of "b".
  ASSERT_EQ(c.valueLabels.size(), 3u);
  EXPECT_EQ(c.valueLabels[0].first, "3");
  EXPECT_EQ(c.valueLabels[2].second, "b");
  // 2.5 has an exact binary form, so comparing doubles for equality holds here.
  EXPECT_EQ(c.missing->values[1].number, 2.5);
}

TEST(DictionaryFile, ReadsWhatTheSecondInterfaceSets) {
  const char* text = R"js({
    "encoding": "windows-1252", "documents": ["one", "two"],
    "attributes": {"Source": "Amt", "Years": ["2019", "2020"]},
    "variable_sets": "All= a b",
    "mr_sets": [{"name": "$m", "kind": "dichotomy", "counted": "1", "label": "Seen",
                 "labels_from_counted": true, "variables": ["a", "b"]},
                {"name": "$c", "kind": "categories", "variables": ["c"]}],
    "columns": [
      {"column": "a", "print": "DATE11", "write": {"type": 5, "width": 8, "decimals": 2},
       "measure": "ordinal", "display_width": 12, "alignment": "center", "role": "split",
       "attributes": {"Unit": "cm", "Checks": ["x", "y"]}, "width": 32767}
    ]})js";
  DictionarySpec d;
  std::string err;
  ASSERT_TRUE(parseDictionary(text, d, err)) << err;
  EXPECT_EQ(d.encoding, "windows-1252");
  EXPECT_EQ(d.documents, (std::vector<std::string>{"one", "two"}));
  // An attribute may be written as one text or as a list of texts; the file's attributes use both
  // forms here, and so do the column's further down.
  ASSERT_EQ(d.attributes.size(), 2u);
  EXPECT_EQ(d.attributes[1].name, "Years");
  EXPECT_EQ(d.attributes[1].values, (std::vector<std::string>{"2019", "2020"}));
  EXPECT_EQ(d.variableSets, "All= a b");
  ASSERT_EQ(d.mrSets.size(), 2u);
  EXPECT_TRUE(d.mrSets[0].dichotomy);
  EXPECT_EQ(d.mrSets[0].counted, "1");
  EXPECT_TRUE(d.mrSets[0].labelsFromCounted);
  EXPECT_EQ(d.mrSets[0].variables, (std::vector<std::string>{"a", "b"}));
  // The second set leaves out "counted", "label" and "labels_from_counted", so a set of kind
  // "categories" parses without them; a dichotomy without "counted" is a fault.
  EXPECT_FALSE(d.mrSets[1].dichotomy);
  const ColumnSpec& a = d.columns[0];
  // Both ways to write a format in one column: print as a name, write as an object of codes.
  ASSERT_TRUE(a.print && a.write);
  EXPECT_EQ(a.print->name, "DATE11");
  EXPECT_EQ(a.write->name, "");
  EXPECT_EQ(a.write->decimals, 2);
  // The words for measure, alignment and role are stored as the codes of kova.h, not as texts.
  EXPECT_EQ(a.measure, KOVA_MEASURE_ORDINAL);
  EXPECT_EQ(a.displayWidth, 12);
  EXPECT_EQ(a.alignment, KOVA_ALIGN_CENTER);
  EXPECT_EQ(a.role, KOVA_ROLE_SPLIT);
  // The largest width accepted; the fault table refuses 32768, one more, so together they fix the
  // limit from both sides.
  EXPECT_EQ(a.width, 32767);
  ASSERT_EQ(a.attributes.size(), 2u);
  // A single text ends up as a list of one value, so readers of the spec handle one shape only.
  EXPECT_EQ(a.attributes[0].values, (std::vector<std::string>{"cm"}));
  EXPECT_EQ(a.attributes[1].values, (std::vector<std::string>{"x", "y"}));
}

TEST(DictionaryFile, FaultsNameTheirPlace) {
  // where is a part of the expected message, usually the path to the fault: keys joined by dots,
  // list indexes from 0. For example, "columns[0].missing.range[0]" is the first end of the range
  // in the first column, where "low" is not the accepted word "lowest".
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
      {R"js({"columns": [{"column": "a", "print": ""}]})js", "columns[0].print: must name a format"},
      {R"js({"columns": [{"column": "a", "print": 5}]})js", "columns[0].print: must be a format name or an object"},
      {R"js({"columns": [{"column": "a", "measure": "interval"}]})js", "columns[0].measure: must be one of \"unknown\""},
      {R"js({"columns": [{"column": "a", "alignment": 1}]})js", "columns[0].alignment: must be one of"},
      {R"js({"columns": [{"column": "a", "display_width": 32768}]})js", "columns[0].display_width: must be between 0 and 32767"},
      {R"js({"columns": [{"column": "a", "attributes": {"u": []}}]})js", "columns[0].attributes.u: needs at least one value"},
      {R"js({"attributes": {"u": [1]}})js", "attributes.u[0]: must be a text"},
      {R"js({"documents": "one"})js", "documents: must be a list of texts"},
      {R"js({"encoding": 1252})js", "encoding: must be a text"},
      {R"js({"mr_sets": [{"name": "m", "kind": "categories", "variables": []}]})js", "mr_sets[0].name: must begin with \"$\""},
      {R"js({"mr_sets": [{"name": "$m", "kind": "dichotomy", "variables": []}]})js", "mr_sets[0]: a dichotomy needs \"counted\""},
      {R"js({"mr_sets": [{"name": "$m", "variables": []}]})js", "mr_sets[0]: needs \"name\", \"kind\" and \"variables\""},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the document is
  // printed because the rows have no names.
  for (const Case& c : cases) {
    DictionarySpec d;
    std::string err;
    EXPECT_FALSE(parseDictionary(c.text, d, err)) << c.text;
    EXPECT_NE(err.find(c.where), std::string::npos) << c.text << " gave: " << err;
  }
}

}  // namespace
}  // namespace kova_tool
