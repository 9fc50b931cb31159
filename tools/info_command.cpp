#include "info_command.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "failure.h"
#include "kovaio16.h"
#include "number_format.h"

namespace kova_tool {
namespace {

using json = nlohmann::ordered_json;

std::string formatText(const FormatSpec& f) {
  std::string s = std::to_string(f.type) + ":" + std::to_string(f.width);
  if (f.decimals != 0) s += "." + std::to_string(f.decimals);
  return s;
}

std::string typeText(int type) {
  return type == 0 ? "numeric" : "string(" + std::to_string(type) + ")";
}

std::string missingValueText(const MissingValue& v) {
  switch (v.kind) {
    case MissingValue::Lowest: return "lowest";
    case MissingValue::Highest: return "highest";
    case MissingValue::Text: return "\"" + v.text.substr(0, v.text.find_last_not_of(' ') + 1) + "\"";
    case MissingValue::Number: break;
  }
  return formatNumber(v.number);
}

std::string missingText(const MissingSpec& m) {
  std::string s;
  if (m.hasRange) s = missingValueText(m.low) + " to " + missingValueText(m.high);
  for (const MissingValue& v : m.values) {
    if (!s.empty()) s += "; ";
    s += missingValueText(v);
  }
  return s;
}

std::string trimmed(const std::string& s) {
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

json missingValueJson(const MissingValue& v) {
  switch (v.kind) {
    case MissingValue::Lowest: return "lowest";
    case MissingValue::Highest: return "highest";
    case MissingValue::Text: return trimmed(v.text);
    case MissingValue::Number: break;
  }
  return v.number;
}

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

json formatJson(const FormatSpec& f) {
  return json{{"type", f.type}, {"width", f.width}, {"decimals", f.decimals}};
}

std::string auxiliaryText(const FileInfo& info) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (info.variableSetsLength) add("variable sets (" + std::to_string(*info.variableSetsLength) + " bytes)");
  if (info.dateVariableCount) add("date variables (" + std::to_string(*info.dateVariableCount) + " values)");
  if (info.multipleResponseLength)
    add("multiple-response definitions (" + std::to_string(*info.multipleResponseLength) + " bytes)");
  if (info.zebLength) add("ZEB data (" + std::to_string(*info.zebLength) + " bytes)");
  return s.empty() ? "none" : s;
}

// Texts shown on one line of the report: line breaks, tabs and other
// control characters written as escapes (\n, \r, \t, \xHH), a backslash
// doubled so that an escape cannot be mistaken for the text itself.
std::string shown(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') s += "\\\\";
    else if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '\t') s += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      s += "\\x";
      s.push_back(kHex[c >> 4]);
      s.push_back(kHex[c & 15]);
    } else {
      s.push_back(ch);
    }
  }
  return s;
}

std::string casesText(const FileInfo& info) {
  if (info.cases >= 0) {
    std::string s = std::to_string(info.cases);
    if (info.countedCases >= 0) {
      s += " recorded, " + std::to_string(info.countedCases) + " in the data";
      if (info.countEnd != RC_W_END_OF_DATA)
        s += std::string(", then ") + statusText(info.countEnd) + " (" + statusName(info.countEnd) + ")";
    }
    return s;
  }
  if (info.estimatedCases >= 0) return "not recorded (about " + std::to_string(info.estimatedCases) + ")";
  return "not recorded";
}

std::string padRight(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string padLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

std::string renderInfoText(const FileInfo& info, bool labels) {
  std::string out;
  auto line = [&](const char* key, const std::string& value) {
    out += padRight(std::string(key) + ":", 14) + shown(value) + "\n";
  };
  line("File", info.path);
  line("Label", info.label.empty() ? "(none)" : info.label);
  line("Created", info.date + " " + info.time);
  line("Written by", info.systemText);
  line("Compression", info.compressed ? "yes" : "no");
  if (info.zlib) {
    const FileInfo::ZlibBlocks& z = *info.zlib;
    std::string text = std::to_string(z.blocks) + " of " + std::to_string(z.blockSize) + " bytes, " +
                       std::to_string(z.byteCodeBytes) + " bytes of byte code in " +
                       std::to_string(z.compressedBytes);
    if (z.compressedBytes > 0) {
      char ratio[32];
      std::snprintf(ratio, sizeof ratio, ", ratio %.2f", static_cast<double>(z.byteCodeBytes) / z.compressedBytes);
      text += ratio;
    }
    line("Zlib blocks", text);
  }
  line("Cases", casesText(info));
  line("Case size", std::to_string(info.caseSizeBytes) + " bytes (" +
                        std::to_string(info.caseSizeBytes / 8) + " slots)");
  line("Weight", info.weight ? *info.weight : info.weightInvalid ? "(invalid: no such numeric variable)" : "(none)");
  line("Auxiliary", auxiliaryText(info));
  line("Variables", std::to_string(info.variables.size()));

  // The table: columns as wide as their widest cell.
  const char* heads[] = {"Pos", "Name", "Type", "Print", "Write", "Missing", "Labels", "Label"};
  std::vector<std::vector<std::string>> rows;
  rows.push_back(std::vector<std::string>(std::begin(heads), std::end(heads)));
  for (const VariableInfo& v : info.variables)
    rows.push_back({std::to_string(v.position), shown(v.name), typeText(v.type), formatText(v.print),
                    formatText(v.write), shown(missingText(v.missing)), std::to_string(v.valueLabelCount),
                    shown(v.label ? *v.label : "")});
  std::vector<std::size_t> widths(8, 0);
  for (const auto& r : rows)
    for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], r[i].size());
  out += "\n";
  for (const auto& r : rows) {
    std::string l;
    for (std::size_t i = 0; i < r.size(); ++i) {
      bool number = i == 0 || i == 6;
      if (i == r.size() - 1)
        l += r[i];
      else
        l += (number ? padLeft(r[i], widths[i]) : padRight(r[i], widths[i])) + "  ";
    }
    out += trimmed(l) + "\n";
  }

  if (labels) {
    for (const VariableInfo& v : info.variables) {
      if (v.numericLabels.empty() && v.stringLabels.empty()) continue;
      out += "\nValue labels of " + shown(v.name) + ":\n";
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const auto& p : v.numericLabels) pairs.emplace_back(formatNumber(p.first), shown(p.second));
      for (const auto& p : v.stringLabels)
        pairs.emplace_back(shown("\"" + trimmed(p.first) + "\""), shown(p.second));
      std::size_t w = 0;
      for (const auto& p : pairs) w = std::max(w, p.first.size());
      for (const auto& p : pairs) out += "  " + padRight(p.first, w) + "  " + p.second + "\n";
    }
  }
  return out;
}

std::string renderInfoJson(const FileInfo& info, bool labels) {
  json doc = json::object();
  doc["file"] = info.path;
  doc["label"] = info.label.empty() ? json(nullptr) : json(info.label);
  doc["created"] = json{{"date", info.date}, {"time", info.time}};
  doc["system"] = info.systemText;
  doc["compressed"] = info.compressed;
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
  if (info.cases < 0)
    doc["estimated_cases"] = info.estimatedCases >= 0 ? json(info.estimatedCases) : json(nullptr);
  if (info.countedCases >= 0) {
    doc["counted_cases"] = info.countedCases;
    if (info.countEnd != RC_W_END_OF_DATA) doc["counting_stopped_by"] = statusName(info.countEnd);
  }
  doc["case_size"] = info.caseSizeBytes;
  doc["weight"] = info.weight ? json(*info.weight) : json(nullptr);
  json aux = json::object();
  aux["variable_sets"] = info.variableSetsLength ? json{{"length", *info.variableSetsLength}} : json(nullptr);
  aux["date_variables"] = info.dateVariableCount ? json{{"count", *info.dateVariableCount}} : json(nullptr);
  aux["multiple_response"] =
      info.multipleResponseLength ? json{{"length", *info.multipleResponseLength}} : json(nullptr);
  aux["zeb"] = info.zebLength ? json{{"length", *info.zebLength}} : json(nullptr);
  doc["auxiliary"] = aux;
  json vars = json::array();
  for (const VariableInfo& v : info.variables) {
    json j = json::object();
    j["position"] = v.position;
    j["name"] = v.name;
    j["type"] = v.type == 0 ? "numeric" : "string";
    if (v.type != 0) j["width"] = v.type;
    j["label"] = v.label ? json(*v.label) : json(nullptr);
    j["print"] = formatJson(v.print);
    j["write"] = formatJson(v.write);
    j["missing"] = missingJson(v.missing);
    j["value_label_count"] = v.valueLabelCount;
    if (labels) {
      json vl = json::object();
      for (const auto& p : v.numericLabels) vl[formatNumber(p.first)] = p.second;
      for (const auto& p : v.stringLabels) vl[trimmed(p.first)] = p.second;
      j["value_labels"] = vl;
    }
    vars.push_back(j);
  }
  doc["variables"] = vars;
  // Texts in a system file need not be UTF-8: replace what is not.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

int runInfo(const InfoOptions& options) {
  ReadHandle file(options.path);
  FileInfo info = readFileInfo(file, options.labels);
  std::string out = options.json ? renderInfoJson(info, options.labels) : renderInfoText(info, options.labels);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    failFile("standard output", "cannot write");
  return 0;
}

}  // namespace kova_tool
