#include "dictionary_file.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace kova_tool {
namespace {

// Keeps the keys in the order written, so value labels keep their order.
using json = nlohmann::ordered_json;

// A fault at a place in the document; thrown inside this file only.
struct Fault {
  std::string where;
  std::string what;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw Fault{where, what};
}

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
  if (!j.is_number_integer() && !j.is_number_unsigned()) fail(where, "must be a whole number");
  long long v = j.get<long long>();
  if (v < lo || v > hi)
    fail(where, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  return static_cast<int>(v);
}

FormatSpec format(const json& j, const std::string& where) {
  onlyKeys(j, where, {"type", "width", "decimals"});
  if (!j.contains("type") || !j.contains("width"))
    fail(where, "needs \"type\" and \"width\"");
  FormatSpec f;
  f.type = wholeNumber(j["type"], where + ".type", 0, 255);
  f.width = wholeNumber(j["width"], where + ".width", 0, 255);
  f.decimals = j.contains("decimals") ? wholeNumber(j["decimals"], where + ".decimals", 0, 255) : 0;
  return f;
}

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
    if (v.kind != MissingValue::Number) fail(where + ".value", "must be a number");
    m.values.push_back(v);
  }
  return m;
}

ColumnSpec column(const json& j, const std::string& where) {
  onlyKeys(j, where, {"column", "name", "label", "type", "width", "print", "write", "missing",
                      "value_labels"});
  ColumnSpec c;
  if (!j.contains("column")) fail(where, "needs \"column\" (header text or 1-based position)");
  const json& col = j["column"];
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
  if (j.contains("width")) c.width = wholeNumber(j["width"], where + ".width", 1, 255);
  if (j.contains("print")) c.print = format(j["print"], where + ".print");
  if (j.contains("write")) c.write = format(j["write"], where + ".write");
  if (j.contains("missing")) c.missing = missing(j["missing"], where + ".missing");
  if (j.contains("value_labels")) {
    const json& vl = j["value_labels"];
    if (!vl.is_object()) fail(where + ".value_labels", "must be an object of value: label");
    c.hasValueLabels = true;
    for (auto it = vl.begin(); it != vl.end(); ++it)
      c.valueLabels.emplace_back(it.key(), text(it.value(), where + ".value_labels." + it.key()));
  }
  return c;
}

}  // namespace

bool parseDictionary(const std::string& input, DictionarySpec& dictionary, std::string& error) {
  json doc;
  try {
    doc = json::parse(input);
  } catch (const json::parse_error& e) {
    error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  try {
    onlyKeys(doc, "the document", {"label", "weight", "columns"});
    DictionarySpec s;
    if (doc.contains("label")) s.label = text(doc["label"], "label");
    if (doc.contains("weight")) s.weight = text(doc["weight"], "weight");
    if (doc.contains("columns")) {
      const json& cols = doc["columns"];
      if (!cols.is_array()) fail("columns", "must be a list");
      for (std::size_t i = 0; i < cols.size(); ++i)
        s.columns.push_back(column(cols[i], "columns[" + std::to_string(i) + "]"));
    }
    dictionary = std::move(s);
    return true;
  } catch (const Fault& f) {
    error = f.where + ": " + f.what;
    return false;
  } catch (const json::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace kova_tool
