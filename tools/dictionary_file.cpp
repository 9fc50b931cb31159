/*
 * Turns a JSON text into a DictionarySpec, or into one error text for the first fault found. The
 * text is parsed as a whole first; then small helpers check and convert one kind of value each,
 * passing down a path that grows with the depth. A helper reports a fault by throwing, and
 * parseDictionary catches it and joins path and reason. Objects with a fixed set of keys refuse
 * unknown ones. Only the document itself is checked: whether a named column or variable exists is
 * not looked at here.
 */
#include "dictionary_file.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "kova.h"

namespace kova_tool {
namespace {

// Keeps the keys in the order written, so value labels keep their order.
using json = nlohmann::ordered_json;

// A fault at a place in the document; thrown inside this file only.
struct Fault {
  // The path to the faulty value, such as "columns[2].print.width", with list indexes counted from
  // 0.
  std::string where;
  std::string what;
};

// Being [[noreturn]] lets word() end in a call of this without returning a value.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw Fault{where, what};
}

// Refuses a misspelled key instead of silently ignoring it. It is also the object check for its
// callers, which look up keys right after it.
void onlyKeys(const json& j, const std::string& where, std::initializer_list<const char*> keys) {
  if (!j.is_object()) fail(where, "must be an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : keys)
      if (it.key() == k) known = true;
    if (!known) fail(where, "unknown key \"" + it.key() + "\"");
  }
}

std::string text(const json& j, const std::string& where) {
  if (!j.is_string()) fail(where, "must be a text");
  return j.get<std::string>();
}

int wholeNumber(const json& j, const std::string& where, int lo, int hi) {
  // A number written as 8.0 is a floating-point value to the JSON library and is refused here.
  if (!j.is_number_integer() && !j.is_number_unsigned()) fail(where, "must be a whole number");
  long long v = j.get<long long>();
  // Both limits are allowed values. Comparing before the cast to int matters: 4294967297 would
  // otherwise become 1 where int has 32 bits, and pass a limit of 255.
  if (v < lo || v > hi)
    fail(where, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  return static_cast<int>(v);
}

// Accepts two forms. A name is stored as it stands and checked only for being non-empty; an object
// fills in the numbers, with decimals 0 when left out.
FormatSpec format(const json& j, const std::string& where) {
  if (j.is_string()) {
    FormatSpec f;
    f.name = j.get<std::string>();
    if (f.name.empty()) fail(where, "must name a format (\"F8.2\", \"A20\", \"DATE11\")");
    return f;
  }
  // onlyKeys() would refuse this too, but its message would not mention that a name is also
  // accepted.
  if (!j.is_object()) fail(where, "must be a format name or an object of type, width and decimals");
  onlyKeys(j, where, {"type", "width", "decimals"});
  // The lookups below use [] on a const json, which is undefined for an absent key, so contains()
  // has to come first.
  if (!j.contains("type") || !j.contains("width"))
    fail(where, "needs \"type\" and \"width\"");
  FormatSpec f;
  f.type = wholeNumber(j["type"], where + ".type", 0, 255);
  f.width = wholeNumber(j["width"], where + ".width", 0, 255);
  f.decimals = j.contains("decimals") ? wholeNumber(j["decimals"], where + ".decimals", 0, 255) : 0;
  return f;
}

// rangeEnd decides what a text means. As an end of a range, "lowest" and "highest" are open ends
// and other texts are refused; as a single value, "lowest" is an ordinary text like any other.
MissingValue missingValue(const json& j, const std::string& where, bool rangeEnd) {
  MissingValue v;
  if (j.is_number()) {
    v.kind = MissingValue::Number;
    v.number = j.get<double>();
  } else if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (rangeEnd && s == "lowest") {
      v.kind = MissingValue::Lowest;
    } else if (rangeEnd && s == "highest") {
      v.kind = MissingValue::Highest;
    } else if (rangeEnd) {
      fail(where, "must be a number, \"lowest\" or \"highest\"");
    } else {
      v.kind = MissingValue::Text;
      v.text = s;
    }
  } else {
    fail(where, "must be a number or a text");
  }
  return v;
}

// Takes either a list of up to three single values or an object with a range and at most one extra
// value. An empty list passes and gives a spec with neither values nor a range.
MissingSpec missing(const json& j, const std::string& where) {
  MissingSpec m;
  if (j.is_array()) {
    if (j.size() > 3) fail(where, "at most 3 values");
    for (std::size_t i = 0; i < j.size(); ++i)
      m.values.push_back(missingValue(j[i], where + "[" + std::to_string(i) + "]", false));
    return m;
  }
  onlyKeys(j, where, {"range", "value"});
  if (!j.contains("range")) fail(where, "needs \"range\" (or give a list of values)");
  const json& r = j["range"];
  if (!r.is_array() || r.size() != 2) fail(where + ".range", "must be a list of two ends");
  m.hasRange = true;
  m.low = missingValue(r[0], where + ".range[0]", true);
  m.high = missingValue(r[1], where + ".range[1]", true);
  if (j.contains("value")) {
    MissingValue v = missingValue(j["value"], where + ".value", false);
    // missingValue() also lets texts through for single values, so "9" in quotes has to be refused
    // here, while 9 is accepted.
    if (v.kind != MissingValue::Number) fail(where + ".value", "must be a number");
    m.values.push_back(v);
  }
  return m;
}

// One of the words, as its code (the position in the list plus first).
int word(const json& j, const std::string& where, std::initializer_list<const char*> words, int first = 0) {
  std::string list;
  int code = first;
  if (j.is_string()) {
    for (const char* w : words) {
      // The position in the list decides the code, so reordering a caller's words changes what is
      // stored. For the measures, "ordinal" is the third word and gives KOVA_MEASURE_UNKNOWN + 2.
      if (j.get<std::string>() == w) return code;
      ++code;
    }
  }
  // Reached for an unknown word and for a value that is not a text; both get the full list of
  // choices, each in quotes.
  for (const char* w : words) list += (list.empty() ? "\"" : ", \"") + std::string(w) + "\"";
  fail(where, "must be one of " + list);
}

// A plain text is treated as a list of one, so "a": "x" and "a": ["x"] give the same result.
// Attributes keep the order of the document.
std::vector<AttributeSpec> attributes(const json& j, const std::string& where) {
  if (!j.is_object()) fail(where, "must be an object of name: value (or a list of values)");
  std::vector<AttributeSpec> out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    AttributeSpec a;
    a.name = it.key();
    const std::string at = where + "." + it.key();
    if (it.value().is_array()) {
      if (it.value().empty()) fail(at, "needs at least one value");
      for (std::size_t i = 0; i < it.value().size(); ++i)
        a.values.push_back(text(it.value()[i], at + "[" + std::to_string(i) + "]"));
    } else {
      a.values.push_back(text(it.value(), at));
    }
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<std::string> texts(const json& j, const std::string& where) {
  if (!j.is_array()) fail(where, "must be a list of texts");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < j.size(); ++i) out.push_back(text(j[i], where + "[" + std::to_string(i) + "]"));
  return out;
}

MrSetSpec mrSet(const json& j, const std::string& where) {
  onlyKeys(j, where, {"name", "kind", "counted", "label", "labels_from_counted", "variables"});
  if (!j.contains("name") || !j.contains("kind") || !j.contains("variables"))
    fail(where, "needs \"name\", \"kind\" and \"variables\"");
  MrSetSpec m;
  m.name = text(j["name"], where + ".name");
  // The test for an empty name comes first, so that name[0] is looked at only when there is a
  // character.
  if (m.name.empty() || m.name[0] != '$') fail(where + ".name", "must begin with \"$\"");
  // The codes start at 0 here, so 1 stands for the second word, "dichotomy".
  m.dichotomy = word(j["kind"], where + ".kind", {"categories", "dichotomy"}) == 1;
  if (j.contains("counted")) m.counted = text(j["counted"], where + ".counted");
  // Only a dichotomy must have "counted"; a set of categories may give it too, and it is stored
  // all the same.
  if (m.dichotomy && !j.contains("counted")) fail(where, "a dichotomy needs \"counted\"");
  if (j.contains("label")) m.label = text(j["label"], where + ".label");
  if (j.contains("labels_from_counted")) {
    if (!j["labels_from_counted"].is_boolean()) fail(where + ".labels_from_counted", "must be true or false");
    m.labelsFromCounted = j["labels_from_counted"].get<bool>();
  }
  m.variables = texts(j["variables"], where + ".variables");
  return m;
}

// Only "column" is required. Each other key is converted only when present, so a member whose key
// is absent keeps the value ColumnSpec starts with.
ColumnSpec column(const json& j, const std::string& where) {
  onlyKeys(j, where, {"column", "name", "label", "type", "width", "print", "write", "missing", "value_labels",
                      "measure", "display_width", "alignment", "role", "attributes"});
  ColumnSpec c;
  if (!j.contains("column")) fail(where, "needs \"column\" (header text or 1-based position)");
  const json& col = j["column"];
  // The JSON type picks the meaning: "3" in quotes is a column whose header reads 3, while a bare
  // 3 is the third column.
  if (col.is_string())
    c.header = col.get<std::string>();
  else
    c.position = wholeNumber(col, where + ".column", 1, std::numeric_limits<int>::max());
  if (j.contains("name")) c.name = text(j["name"], where + ".name");
  if (j.contains("label")) c.label = text(j["label"], where + ".label");
  if (j.contains("type")) {
    c.type = text(j["type"], where + ".type");
    if (*c.type != "numeric" && *c.type != "string")
      fail(where + ".type", "must be \"numeric\" or \"string\"");
  }
  if (j.contains("width")) c.width = wholeNumber(j["width"], where + ".width", 1, 32767);
  if (j.contains("print")) c.print = format(j["print"], where + ".print");
  if (j.contains("write")) c.write = format(j["write"], where + ".write");
  if (j.contains("missing")) c.missing = missing(j["missing"], where + ".missing");
  if (j.contains("value_labels")) {
    const json& vl = j["value_labels"];
    if (!vl.is_object()) fail(where + ".value_labels", "must be an object of value: label");
    // Set for an empty object as well, which keeps "value_labels": {} distinct from a missing key.
    c.hasValueLabels = true;
    // JSON keys are texts, so {"1": "yes"} is stored as the pair "1" and "yes" even for a numeric
    // column; nothing is converted here.
    for (auto it = vl.begin(); it != vl.end(); ++it)
      c.valueLabels.emplace_back(it.key(), text(it.value(), where + ".value_labels." + it.key()));
  }
  if (j.contains("measure"))
    c.measure = word(j["measure"], where + ".measure", {"unknown", "nominal", "ordinal", "scale"}, KOVA_MEASURE_UNKNOWN);
  if (j.contains("display_width")) c.displayWidth = wholeNumber(j["display_width"], where + ".display_width", 0, 32767);
  if (j.contains("alignment"))
    c.alignment = word(j["alignment"], where + ".alignment", {"left", "right", "center"}, KOVA_ALIGN_LEFT);
  if (j.contains("role"))
    c.role = word(j["role"], where + ".role", {"input", "target", "both", "none", "partition", "split"},
                  KOVA_ROLE_INPUT);
  if (j.contains("attributes")) c.attributes = attributes(j["attributes"], where + ".attributes");
  return c;
}

}  // namespace

// Returns true with dictionary replaced, or false with error set. On failure dictionary keeps its
// former content, and on success error is not touched, so the return value is what tells the two
// apart.
bool parseDictionary(const std::string& input, DictionarySpec& dictionary, std::string& error) {
  json doc;
  try {
    doc = json::parse(input);
  } catch (const json::parse_error& e) {
    // Text that is not JSON is caught apart from the faults below: there is no document yet, so
    // the message has no path.
    error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  try {
    onlyKeys(doc, "the document", {"label", "weight", "encoding", "documents", "attributes", "variable_sets",
                                   "mr_sets", "columns"});
    // Everything is collected in this local spec and moved out only after the last check, so a
    // fault in the last column leaves nothing half filled in for the caller.
    DictionarySpec s;
    if (doc.contains("label")) s.label = text(doc["label"], "label");
    if (doc.contains("weight")) s.weight = text(doc["weight"], "weight");
    if (doc.contains("encoding")) s.encoding = text(doc["encoding"], "encoding");
    if (doc.contains("documents")) s.documents = texts(doc["documents"], "documents");
    if (doc.contains("attributes")) s.attributes = attributes(doc["attributes"], "attributes");
    if (doc.contains("variable_sets")) s.variableSets = text(doc["variable_sets"], "variable_sets");
    if (doc.contains("mr_sets")) {
      const json& sets = doc["mr_sets"];
      if (!sets.is_array()) fail("mr_sets", "must be a list");
      for (std::size_t i = 0; i < sets.size(); ++i) s.mrSets.push_back(mrSet(sets[i], "mr_sets[" + std::to_string(i) + "]"));
    }
    if (doc.contains("columns")) {
      const json& cols = doc["columns"];
      if (!cols.is_array()) fail("columns", "must be a list");
      // An empty list is accepted and adds no columns. The index in the path counts from 0, unlike
      // a position given in "column", which counts from 1.
      for (std::size_t i = 0; i < cols.size(); ++i)
        s.columns.push_back(column(cols[i], "columns[" + std::to_string(i) + "]"));
    }
    dictionary = std::move(s);
    return true;
  } catch (const Fault& f) {
    error = f.where + ": " + f.what;
    return false;
  } catch (const json::exception& e) {
    // Raised by the JSON library itself during the conversion, so there is no path to put in front
    // of the message.
    error = e.what();
    return false;
  }
}

}  // namespace kova_tool
