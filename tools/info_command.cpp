/*
 * Turns a FileInfo into either a text report or a JSON document and prints it. runInfo opens the
 * file, reads its description and hands it to one of two renderers, each of which builds the whole
 * output in one string, so nothing is printed before rendering has succeeded. Both renderers take
 * the words for compression, measure, alignment and role from the same small functions and so
 * spell them alike. Control characters are escaped by shown in the text report and by the JSON
 * library in the other form.
 */
#include "info_command.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <nlohmann/json.hpp>

#include "failure.h"
#include "number_format.h"

namespace kova_tool {
namespace {

using json = nlohmann::ordered_json;

// Width 0 marks a numeric variable; another width is the string's own, so 8 gives "string(8)".
std::string typeText(int width) {
  return width == 0 ? "numeric" : "string(" + std::to_string(width) + ")";
}

const char* compressionName(int compression) {
  switch (compression) {
    case KOVA_COMPRESSION_NONE: return "none";
    case KOVA_COMPRESSION_BYTECODE: return "bytecode";
    case KOVA_COMPRESSION_ZLIB: return "zlib";
  }
  return "unknown";
}

const char* measureName(int measure) {
  switch (measure) {
    case KOVA_MEASURE_NOMINAL: return "nominal";
    case KOVA_MEASURE_ORDINAL: return "ordinal";
    case KOVA_MEASURE_SCALE: return "scale";
  }
  return "unknown";
}

// Values other than left and center come out as "right", so there is no "unknown" here as there is
// for measures.
const char* alignmentName(int alignment) {
  switch (alignment) {
    case KOVA_ALIGN_LEFT: return "left";
    case KOVA_ALIGN_CENTER: return "center";
  }
  return "right";
}

const char* roleName(int role) {
  switch (role) {
    case KOVA_ROLE_TARGET: return "target";
    case KOVA_ROLE_BOTH: return "both";
    case KOVA_ROLE_NONE: return "none";
    case KOVA_ROLE_PARTITION: return "partition";
    case KOVA_ROLE_SPLIT: return "split";
  }
  return "input";
}

// Quotes set a text value apart from the words lowest and highest and make its trailing blanks
// visible. A number leaves the switch by break and is formatted below it.
std::string missingValueText(const MissingValue& v) {
  switch (v.kind) {
    case MissingValue::Lowest: return "lowest";
    case MissingValue::Highest: return "highest";
    case MissingValue::Text: return "\"" + v.text + "\"";
    case MissingValue::Number: break;
  }
  return formatNumber(v.number);
}

// The range comes first, then the single values, joined by "; ": the texts a and b give "a"; "b".
// Without missing values the result is empty, which leaves the table cell blank.
std::string missingText(const MissingSpec& m) {
  std::string s;
  if (m.hasRange) s = missingValueText(m.low) + " to " + missingValueText(m.high);
  for (const MissingValue& v : m.values) {
    if (!s.empty()) s += "; ";
    s += missingValueText(v);
  }
  return s;
}

// Cuts blanks at the end only; leading blanks stay. A string that is empty or all blanks gives an
// empty one.
std::string trimmed(const std::string& s) {
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Numbers stay JSON numbers, while the open ends of a range become strings. Text loses its
// trailing blanks here, unlike in the text report, where the quotes show them.
json missingValueJson(const MissingValue& v) {
  switch (v.kind) {
    case MissingValue::Lowest: return "lowest";
    case MissingValue::Highest: return "highest";
    case MissingValue::Text: return trimmed(v.text);
    case MissingValue::Number: break;
  }
  return v.number;
}

// The result has one of three shapes: null without missing values, an array for single values
// alone, or an object with "range" as soon as there is a range. Beside a range only the first
// single value is written, as "value".
json missingJson(const MissingSpec& m) {
  if (!m.hasRange && m.values.empty()) return nullptr;
  if (!m.hasRange) {
    json a = json::array();
    for (const MissingValue& v : m.values) a.push_back(missingValueJson(v));
    return a;
  }
  json o = json::object();
  o["range"] = json::array({missingValueJson(m.low), missingValueJson(m.high)});
  if (!m.values.empty()) o["value"] = missingValueJson(m.values[0]);
  return o;
}

// Joins the parts that are present with ", ". The lengths and the date count are tested for being
// set, so a set length of 0 is still listed; the multiple-response count is a plain number, and 0
// leaves it out.
std::string auxiliaryText(const FileInfo& info) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (info.variableSetsLength) add("variable sets (" + std::to_string(*info.variableSetsLength) + " bytes)");
  if (info.dateVariableCount) add("date variables (" + std::to_string(*info.dateVariableCount) + " values)");
  if (info.mrSetCount) add("multiple-response sets (" + std::to_string(info.mrSetCount) + ")");
  if (info.zebLength) add("ZEB data (" + std::to_string(*info.zebLength) + " bytes)");
  return s.empty() ? "none" : s;
}

// Each attribute maps to an array, even with a single value. Names keep their order; a repeated
// name stays at its first place with the later values. No attributes give an empty object, not
// null.
json attributesJson(const std::vector<AttributeInfo>& attributes) {
  json o = json::object();
  for (const AttributeInfo& a : attributes) o[a.name] = a.values;
  return o;
}

// Texts shown on one line of the report: line breaks, tabs and other
// control characters written as escapes (\n, \r, \t, \xHH), a backslash
// doubled so that an escape cannot be mistaken for the text itself.
std::string shown(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (char ch : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the test
    // for less than 0x20 and break every non-ASCII letter into escapes.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') s += "\\\\";
    else if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '\t') s += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      s += "\\x";
      // High half first, then the low half: byte 0x1B gives 1 and B, so \x1B.
      s.push_back(kHex[c >> 4]);
      s.push_back(kHex[c & 15]);
    } else {
      s.push_back(ch);
    }
  }
  return s;
}

// Expects countedCases to be 0 or more; casesText checks that before both calls. A count that
// ended otherwise than with KOVA_OK also names the status that stopped it.
std::string countedText(const FileInfo& info) {
  std::string s = std::to_string(info.countedCases) + " in the data";
  if (info.countEnd != KOVA_OK)
    s += std::string(", then ") + kovaStatusText(info.countEnd) + " (" + kova_status_name(info.countEnd) + ")";
  return s;
}

// A negative number means unknown, for the recorded and the counted cases alike. With 100 recorded
// and 98 counted the text is "100 recorded, 98 in the data"; without a count it is just "100".
std::string casesText(const FileInfo& info) {
  if (info.cases >= 0) {
    std::string s = std::to_string(info.cases);
    if (info.countedCases >= 0) s += " recorded, " + countedText(info);
    return s;
  }
  if (info.countedCases >= 0) return "not recorded, " + countedText(info);
  return "not recorded";
}

// Measures bytes, which suits the ASCII keys it is used for. The size test comes first because the
// unsigned subtraction would wrap for a longer string.
std::string padRight(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}


}  // namespace

std::string renderInfoText(const FileInfo& info, bool labels) {
  std::string out;
  // Values start after 14 characters of key and padding. The value is escaped here, so callers
  // pass it raw; escaping it beforehand would double its backslashes twice.
  auto line = [&](const char* key, const std::string& value) {
    out += padRight(std::string(key) + ":", 14) + shown(value) + "\n";
  };
  line("File", info.path);
  line("Label", info.label ? *info.label : "(none)");
  line("Created", info.date + " " + info.time);
  line("Written by", info.product);
  line("Encoding", info.encoding);
  line("Compression", compressionName(info.compression));
  if (info.zlib) {
    const FileInfo::ZlibBlocks& z = *info.zlib;
    std::string text = std::to_string(z.blocks) + " of " + std::to_string(z.blockSize) + " bytes, " +
                       std::to_string(z.byteCodeBytes) + " bytes of byte code in " +
                       std::to_string(z.compressedBytes);
    // The test keeps the division from having 0 below the line. 1000 bytes of byte code in 400
    // compressed bytes give "ratio 2.50".
    if (z.compressedBytes > 0) {
      char ratio[32];
      std::snprintf(ratio, sizeof ratio, ", ratio %.2f", static_cast<double>(z.byteCodeBytes) / z.compressedBytes);
      text += ratio;
    }
    line("Zlib blocks", text);
  }
  line("Cases", casesText(info));
  // A slot is 8 bytes, so 5 slots make 40 bytes.
  line("Case size", std::to_string(8L * info.caseSlots) + " bytes (" + std::to_string(info.caseSlots) + " slots)");
  line("Weight", info.weight ? *info.weight : "(none)");
  line("Auxiliary", auxiliaryText(info));
  line("Variables", std::to_string(info.variables.size()));

  // The table: columns as wide as their widest cell.
  const char* heads[] = {"Pos",    "Name",    "Type",    "Print", "Write", "Missing",
                         "Labels", "Measure", "Display", "Align", "Role",  "Label"};
  // Sizes the widths below, which are indexed by cell: a row must not have more cells than there
  // are headings, and must keep their order.
  constexpr std::size_t kColumns = std::size(heads);
  std::vector<std::vector<std::string>> rows;
  // The headings are the first row, so they count towards the widths and are laid out by the same
  // loop as the variables.
  rows.push_back(std::vector<std::string>(std::begin(heads), std::end(heads)));
  for (const VariableInfo& v : info.variables)
    rows.push_back({std::to_string(v.position), shown(v.name), typeText(v.width), v.print, v.write,
                    shown(missingText(v.missing)), std::to_string(v.valueLabelCount), measureName(v.measure),
                    std::to_string(v.displayWidth), alignmentName(v.alignment), roleName(v.role),
                    shown(v.label ? *v.label : "")});
  // Widths in characters, so that names and values in any script line up.
  auto chars = [](const std::string& s) {
    std::size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx): "Größe" has 7
    // bytes but counts as 5.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  std::vector<std::size_t> widths(kColumns, 0);
  for (const auto& r : rows)
    for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], chars(r[i]));
  out += "\n";
  for (const auto& r : rows) {
    std::string l;
    for (std::size_t i = 0; i < r.size(); ++i) {
      // Pos, Labels and Display hold numbers and are aligned to the right. These are positions in
      // heads, so they must follow when a column is added or moved.
      bool number = i == 0 || i == 6 || i == 8;
      // Cannot wrap: widths[i] is the maximum over all rows, this one included.
      std::string pad(widths[i] - chars(r[i]), ' ');
      if (i == r.size() - 1)
        l += r[i];
      else
        l += (number ? pad + r[i] : r[i] + pad) + "  ";
    }
    // A variable without a label would otherwise end in the padding of the columns before it.
    out += trimmed(l) + "\n";
  }

  // A single value is written as "name: value", several as name[1], name[2] and so on, counted
  // from 1. An attribute without values writes nothing.
  auto attributeLines = [&](const std::vector<AttributeInfo>& attributes) {
    for (const AttributeInfo& a : attributes) {
      if (a.values.size() == 1) {
        out += "  " + shown(a.name) + ": " + shown(a.values[0]) + "\n";
        continue;
      }
      for (std::size_t j = 0; j < a.values.size(); ++j)
        out += "  " + shown(a.name) + "[" + std::to_string(j + 1) + "]: " + shown(a.values[j]) + "\n";
    }
  };
  if (!info.documents.empty()) {
    out += "\nDocuments:\n";
    for (const std::string& d : info.documents) out += "  " + shown(d) + "\n";
  }
  if (!info.attributes.empty()) {
    out += "\nAttributes of the file:\n";
    attributeLines(info.attributes);
  }
  for (const VariableInfo& v : info.variables) {
    if (v.attributes.empty()) continue;
    out += "\nAttributes of " + shown(v.name) + ":\n";
    attributeLines(v.attributes);
  }
  if (labels) {
    for (const VariableInfo& v : info.variables) {
      if (v.numericLabels.empty() && v.stringLabels.empty()) continue;
      out += "\nValue labels of " + shown(v.name) + ":\n";
      // The pairs are gathered before printing because the first line already needs the width of
      // the widest value. They are escaped before being measured, since escapes make them longer.
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const auto& p : v.numericLabels) pairs.emplace_back(formatNumber(p.first), shown(p.second));
      for (const auto& p : v.stringLabels) pairs.emplace_back(shown("\"" + p.first + "\""), shown(p.second));
      std::size_t w = 0;
      for (const auto& p : pairs) w = std::max(w, chars(p.first));
      for (const auto& p : pairs)
        out += "  " + p.first + std::string(w - chars(p.first), ' ') + "  " + p.second + "\n";
    }
  }
  return out;
}

// The keys appear in the order they are assigned here, because ordered_json keeps insertion order.
std::string renderInfoJson(const FileInfo& info, bool labels) {
  json doc = json::object();
  doc["file"] = info.path;
  // Both arms are wrapped in json since a string and nullptr have no common type for the
  // conditional operator.
  doc["label"] = info.label ? json(*info.label) : json(nullptr);
  doc["created"] = json{{"date", info.date}, {"time", info.time}};
  doc["system"] = info.product;
  doc["encoding"] = info.encoding;
  doc["compression"] = compressionName(info.compression);
  doc["compressed"] = info.compression != KOVA_COMPRESSION_NONE;
  if (info.zlib) {
    const FileInfo::ZlibBlocks& z = *info.zlib;
    doc["zlib"] = json{{"blocks", z.blocks},
                       {"block_size", z.blockSize},
                       {"byte_code_bytes", z.byteCodeBytes},
                       {"compressed_bytes", z.compressedBytes},
                       {"ratio", z.compressedBytes > 0 ? json(static_cast<double>(z.byteCodeBytes) / z.compressedBytes)
                                                       : json(nullptr)}};
  } else {
    doc["zlib"] = nullptr;
  }
  doc["cases"] = info.cases >= 0 ? json(info.cases) : json(nullptr);
  // These two keys are left out, not null, when the cases were not counted or the count ended with
  // KOVA_OK.
  if (info.countedCases >= 0) {
    doc["counted_cases"] = info.countedCases;
    if (info.countEnd != KOVA_OK) doc["counting_stopped_by"] = kova_status_name(info.countEnd);
  }
  doc["case_size"] = 8L * info.caseSlots;
  doc["weight"] = info.weight ? json(*info.weight) : json(nullptr);
  doc["documents"] = info.documents;
  doc["attributes"] = attributesJson(info.attributes);
  json aux = json::object();
  aux["variable_sets"] = info.variableSetsLength ? json{{"length", *info.variableSetsLength}} : json(nullptr);
  aux["date_variables"] = info.dateVariableCount ? json{{"count", *info.dateVariableCount}} : json(nullptr);
  aux["multiple_response"] = info.mrSetCount ? json{{"count", info.mrSetCount}} : json(nullptr);
  aux["zeb"] = info.zebLength ? json{{"length", *info.zebLength}} : json(nullptr);
  doc["auxiliary"] = aux;
  doc["warnings"] = info.warnings;
  json vars = json::array();
  for (const VariableInfo& v : info.variables) {
    json j = json::object();
    j["position"] = v.position;
    j["name"] = v.name;
    j["short_name"] = v.shortName;
    j["type"] = v.width == 0 ? "numeric" : "string";
    if (v.width != 0) j["width"] = v.width;
    j["label"] = v.label ? json(*v.label) : json(nullptr);
    j["print"] = v.print;
    j["write"] = v.write;
    j["missing"] = missingJson(v.missing);
    j["value_label_count"] = v.valueLabelCount;
    if (labels) {
      json vl = json::object();
      // JSON keys must be strings, so numeric values are written as text.
      for (const auto& p : v.numericLabels) vl[formatNumber(p.first)] = p.second;
      for (const auto& p : v.stringLabels) vl[p.first] = p.second;
      j["value_labels"] = vl;
    }
    j["measure"] = measureName(v.measure);
    j["display_width"] = v.displayWidth;
    j["alignment"] = alignmentName(v.alignment);
    j["role"] = roleName(v.role);
    j["attributes"] = attributesJson(v.attributes);
    vars.push_back(j);
  }
  doc["variables"] = vars;
  // Indents by 2 and leaves non-ASCII characters as UTF-8. With the replace handler invalid UTF-8
  // becomes U+FFFD; the default handler would throw.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

int runInfo(const InfoOptions& options) {
  ReadHandle file(options.path, options.encoding);
  FileInfo info = readFileInfo(file, options.labels);
  std::string out = options.json ? renderInfoJson(info, options.labels) : renderInfoText(info, options.labels);
  // fwrite may only fill the buffer, so a full disk can first show up in fflush; both are checked
  // before success is returned.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    failFile("standard output", "cannot write");
  return 0;
}

}  // namespace kova_tool
