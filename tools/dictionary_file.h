// The dictionary file of "kova import": a JSON document that gives, per CSV
// column, the variable's name, label, type, width, formats, missing values,
// value labels, measure, display width, alignment, role and attributes, and
// for the file its label, encoding, weight variable, documents, attributes,
// variable sets and multiple-response sets. The format is described in the
// README ("Command-line tool").
#ifndef KOVA_TOOLS_DICTIONARY_FILE_H
#define KOVA_TOOLS_DICTIONARY_FILE_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kova_tool {

// A format by its name ("F8.2", "DATE11"), or by its codes when name is
// empty.
struct FormatSpec {
  std::string name;
  int type = 0;
  int width = 0;
  int decimals = 0;
};

// An attribute and its values in order (one value: name, more: name[1],
// name[2], ...).
struct AttributeSpec {
  std::string name;
  std::vector<std::string> values;
};

// A missing-value end or value as written in the file: a number, a text, or
// the words "lowest" / "highest" for the ends of an open range.
struct MissingValue {
  enum Kind { Number, Text, Lowest, Highest } kind = Number;
  double number = 0.0;
  std::string text;
};

struct MissingSpec {
  std::vector<MissingValue> values;  // discrete values, at most 3
  bool hasRange = false;
  MissingValue low, high;            // when hasRange; values then holds at most 1
};

struct ColumnSpec {
  // The column: by its header text, or by 1-based position (0 = by header).
  std::string header;
  int position = 0;

  std::optional<std::string> name;
  std::optional<std::string> label;
  std::optional<std::string> type;  // "numeric" or "string"
  std::optional<int> width;         // string width, 1..32767
  std::optional<FormatSpec> print;
  std::optional<FormatSpec> write;
  std::optional<MissingSpec> missing;
  // Value labels as written: the value's text (a number for numeric
  // variables) and the label, in the file's order.
  std::vector<std::pair<std::string, std::string>> valueLabels;
  bool hasValueLabels = false;
  // KOVA_MEASURE_..., KOVA_ALIGN_..., KOVA_ROLE_... codes of kova.h.
  std::optional<int> measure;
  std::optional<int> displayWidth;  // 0..32767
  std::optional<int> alignment;
  std::optional<int> role;
  std::vector<AttributeSpec> attributes;
};

// A multiple-response set; its variables by variable name or column header.
struct MrSetSpec {
  std::string name;  // with its leading '$'
  bool dichotomy = false;
  std::string counted;  // dichotomies only
  std::string label;
  bool labelsFromCounted = false;
  std::vector<std::string> variables;
};

struct DictionarySpec {
  std::optional<std::string> label;
  std::optional<std::string> weight;
  std::optional<std::string> encoding;  // the file's encoding by name
  std::vector<std::string> documents;
  std::vector<AttributeSpec> attributes;
  std::optional<std::string> variableSets;
  std::vector<MrSetSpec> mrSets;
  std::vector<ColumnSpec> columns;
};

// Parses the text of a dictionary file and stores it in dictionary. On a fault returns false
// with error describing it in words ("columns[2].print.width: must be a
// whole number"). Unknown keys are faults, so that misspellings are noticed.
bool parseDictionary(const std::string& text, DictionarySpec& dictionary, std::string& error);

}  // namespace kova_tool

#endif
