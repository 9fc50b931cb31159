#include "import_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "csv_reader.h"
#include "core/variables.h"
#include "dictionary_file.h"
#include "failure.h"
#include "kovaio16.h"
#include "names.h"
#include "number_format.h"
#include "output_file.h"
#include "progress.h"
#include "type_inference.h"

namespace kova_tool {
namespace {

// What becomes of one CSV column.
struct ColumnPlan {
  std::string header;
  const ColumnSpec* given = nullptr;  // from the dictionary file, if any
  std::string givenWhere;             // "columns[2]" for messages
  std::string name;
  int width = 0;  // 0 numeric
  VarHandle handle;
};

void warn(const std::string& message) { std::fprintf(stderr, "kova: warning: %s\n", message.c_str()); }

std::string columnText(const ColumnPlan& c, std::size_t index) {
  return "column " + std::to_string(index + 1) + " (\"" + c.header + "\")";
}

// A write handle that is closed if the import stops half-way.
class WriteHandle {
 public:
  WriteHandle(const std::string& temporary, const std::string& shownPath) {
    std::int16_t rc = KOVAOPENWRITE(temporary.c_str(), &handle_);
    if (rc > 0) {
      handle_ = -1;
      failStatus(shownPath, "cannot create the system file", rc);
    }
  }
  ~WriteHandle() {
    if (handle_ >= 0) KOVACLOSEWRITE(handle_);
  }
  WriteHandle(const WriteHandle&) = delete;
  WriteHandle& operator=(const WriteHandle&) = delete;
  std::int16_t get() const { return handle_; }
  std::int16_t close() {
    std::int16_t rc = KOVACLOSEWRITE(handle_);
    handle_ = -1;
    return rc;
  }

 private:
  std::int16_t handle_ = -1;
};

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) failFile(path, std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) failFile(path, "cannot read");
  return s.str();
}

// Refuses, before any work, what the two passes and the final rename cannot
// serve: a CSV file that can be read only once (a pipe), and an OUT that is
// not an ordinary file (a device, a pipe) or that is one of the inputs, which
// the rename would replace.
void checkPaths(const ImportOptions& options) {
  struct stat csv;
  if (stat(options.csvPath.c_str(), &csv) != 0) failFile(options.csvPath, std::strerror(errno));
  if (S_ISDIR(csv.st_mode)) failFile(options.csvPath, "is a directory");
  if (!S_ISREG(csv.st_mode))
    failFile(options.csvPath, "not a regular file: the import reads the CSV file twice, so it cannot come from a pipe");
  struct stat out;
  if (stat(options.outPath.c_str(), &out) != 0) return;
  if (S_ISDIR(out.st_mode)) return;  // the rename reports it
  if (!S_ISREG(out.st_mode)) failFile(options.outPath, "not a regular file, which the import would replace");
  auto same = [&](const struct stat& in) { return in.st_dev == out.st_dev && in.st_ino == out.st_ino; };
  if (same(csv)) failFile(options.outPath, "is the CSV file itself, which the import would replace");
  struct stat dict;
  if (options.dictionaryPath && stat(options.dictionaryPath->c_str(), &dict) == 0 && same(dict))
    failFile(options.outPath, "is the dictionary file, which the import would replace");
}

void openCsv(CsvReader& reader, const std::string& path, CsvRow& header) {
  if (!reader.open(path)) failFile(path, reader.error());
  if (!reader.next(header)) {
    if (!reader.error().empty()) failFile(path, reader.error());
    failFile(path, "empty file: no header row");
  }
}

[[noreturn]] void raggedRow(const std::string& path, long record, std::size_t got, std::size_t want) {
  failFile(path, "row " + std::to_string(record) + " has " + std::to_string(got) +
                     (got == 1 ? " field" : " fields") + ", the header has " + std::to_string(want));
}

// Ties the dictionary's column entries to the CSV columns.
void attachSpecs(const DictionarySpec& dict, const std::string& dictPath, std::vector<ColumnPlan>& plans) {
  for (std::size_t i = 0; i < dict.columns.size(); ++i) {
    const ColumnSpec& s = dict.columns[i];
    std::string where = "columns[" + std::to_string(i) + "]";
    std::size_t index = plans.size();
    if (s.position > 0) {
      if (static_cast<std::size_t>(s.position) > plans.size())
        failFile(dictPath, where + ".column: the CSV file has only " + std::to_string(plans.size()) + " columns");
      index = static_cast<std::size_t>(s.position - 1);
    } else {
      for (std::size_t k = 0; k < plans.size(); ++k) {
        if (plans[k].header != s.header) continue;
        if (index != plans.size())
          failFile(dictPath, where + ".column: more than one column is headed \"" + s.header + "\"");
        index = k;
      }
      if (index == plans.size()) failFile(dictPath, where + ".column: no column is headed \"" + s.header + "\"");
    }
    if (plans[index].given)
      failFile(dictPath, where + ": column " + std::to_string(index + 1) + " is already described by " +
                             plans[index].givenWhere);
    plans[index].given = &s;
    plans[index].givenWhere = where;
  }
}

void chooseNames(std::vector<ColumnPlan>& plans, const std::string& dictPath) {
  NameMaker names;
  for (ColumnPlan& p : plans) {
    if (!p.given || !p.given->name) continue;
    std::string name = upperAscii(*p.given->name);
    if (!isValidVarName(name))
      failFile(dictPath, p.givenWhere + ".name: \"" + *p.given->name +
                             "\" is not a valid variable name (1 to 8 letters, digits or @#$_., "
                             "beginning with a letter or @, not a reserved word)");
    if (names.taken(name)) failFile(dictPath, p.givenWhere + ".name: \"" + name + "\" is used twice");
    names.reserve(name);
    p.name = name;
  }
  for (std::size_t i = 0; i < plans.size(); ++i)
    if (plans[i].name.empty()) plans[i].name = names.make(plans[i].header, static_cast<int>(i + 1));
}

double missingNumber(const MissingValue& v, const std::string& dictPath, const std::string& where) {
  double lowest = 0, highest = 0;
  KOVALOWHIGHVAL(&lowest, &highest);
  switch (v.kind) {
    case MissingValue::Lowest: return lowest;
    case MissingValue::Highest: return highest;
    case MissingValue::Number: return v.number;
    case MissingValue::Text: break;
  }
  failFile(dictPath, where + ": the missing values of a numeric column must be numbers");
}

void setMissing(std::int16_t h, const ColumnPlan& p, const std::string& dictPath) {
  const MissingSpec& m = *p.given->missing;
  std::string where = p.givenWhere + ".missing";
  std::int16_t rc;
  if (p.width == 0) {
    double v[3] = {0, 0, 0};
    std::int16_t code;
    if (m.hasRange) {
      v[0] = missingNumber(m.low, dictPath, where);
      v[1] = missingNumber(m.high, dictPath, where);
      code = -2;
      if (!m.values.empty()) {
        v[2] = missingNumber(m.values[0], dictPath, where);
        code = -3;
      }
    } else {
      for (std::size_t i = 0; i < m.values.size(); ++i) v[i] = missingNumber(m.values[i], dictPath, where);
      code = static_cast<std::int16_t>(m.values.size());
    }
    rc = KOVASETVARNMISSINGVALUES(h, p.name.c_str(), code, v[0], v[1], v[2]);
  } else {
    if (m.hasRange) failFile(dictPath, where + ": a string column cannot have a range of missing values");
    const char* v[3] = {"", "", ""};
    for (std::size_t i = 0; i < m.values.size(); ++i) {
      if (m.values[i].kind != MissingValue::Text)
        failFile(dictPath, where + ": the missing values of a string column must be texts");
      v[i] = m.values[i].text.c_str();
    }
    rc = KOVASETVARCMISSINGVALUES(h, p.name.c_str(), static_cast<std::int16_t>(m.values.size()), v[0], v[1], v[2]);
  }
  if (rc > 0) failStatus(dictPath, where + " of " + p.name + " refused", rc);
}

void setValueLabels(std::int16_t h, const ColumnPlan& p, const std::string& dictPath) {
  const auto& pairs = p.given->valueLabels;
  if (pairs.empty()) return;
  std::string where = p.givenWhere + ".value_labels";
  const char* name = p.name.c_str();
  std::vector<const char*> labels;
  for (const auto& pair : pairs) labels.push_back(pair.second.c_str());
  if (pairs.size() > 32767) failFile(dictPath, where + ": too many value labels");
  std::int16_t count = static_cast<std::int16_t>(pairs.size());
  std::int16_t rc;
  if (p.width == 0) {
    std::vector<double> values;
    for (const auto& pair : pairs) {
      double v = 0;
      if (!parseNumber(pair.first, v))
        failFile(dictPath, where + ": \"" + pair.first + "\" is not a number, as values of a numeric column must be");
      values.push_back(v);
    }
    rc = KOVASETVARNVALUELABELS(h, &name, 1, values.data(), labels.data(), count);
  } else {
    std::vector<const char*> values;
    for (const auto& pair : pairs) values.push_back(pair.first.c_str());
    rc = KOVASETVARCVALUELABELS(h, &name, 1, values.data(), labels.data(), count);
  }
  if (rc == RC_W_VALUE_LABEL_TRUNCATED)
    warn(dictPath + ": " + where + ": labels longer than 60 characters were shortened");
  else if (rc > 0)
    failStatus(dictPath, where + " of " + p.name + " refused", rc);
}

void setFormat(std::int16_t h, const ColumnPlan& p, const FormatSpec& f, bool print, const std::string& path,
               const std::string& where) {
  std::int16_t rc = print ? KOVASETVARPRINTFORMAT(h, p.name.c_str(), static_cast<std::int16_t>(f.type),
                                                  static_cast<std::int16_t>(f.decimals),
                                                  static_cast<std::int16_t>(f.width))
                          : KOVASETVARWRITEFORMAT(h, p.name.c_str(), static_cast<std::int16_t>(f.type),
                                                  static_cast<std::int16_t>(f.decimals),
                                                  static_cast<std::int16_t>(f.width));
  if (rc > 0)
    failStatus(path, where + ": format " + std::to_string(f.type) + ":" + std::to_string(f.width) + "." +
                         std::to_string(f.decimals) + " refused for " + p.name,
               rc);
}

// A failed write to the output: named as the file size limit when that is
// what stopped it.
[[noreturn]] void failWrite(const std::string& outPath, const std::string& what, std::int16_t status) {
  if (fileSizeLimitReached())
    failFile(outPath, what + ": the file would be larger than the file size limit of this process (ulimit -f)");
  failStatus(outPath, what, status);
}

// The 8-byte slots a case of these columns takes, against what a case can
// hold; the library would only say that it ran out of memory.
void checkCaseSize(const std::vector<ColumnPlan>& plans, const std::string& csvPath) {
  long slots = 0;
  for (const ColumnPlan& p : plans) slots += kova::slotCount(p.width);
  if (slots > kova::kMaxCaseSlots)
    failFile(csvPath, "too many columns: a case would take " + std::to_string(slots) +
                          " slots of 8 bytes, more than the " + std::to_string(kova::kMaxCaseSlots) + " it can hold");
}

}  // namespace

std::size_t cutLength(std::string_view field, std::size_t width) {
  if (field.size() <= width) return field.size();
  std::size_t n = width;
  // Step back over continuation bytes (10xxxxxx) so no character is split.
  while (n > 0 && (static_cast<unsigned char>(field[n]) & 0xC0) == 0x80) --n;
  return n;
}

int runImport(const ImportOptions& options) {
  const std::string& csvPath = options.csvPath;
  const std::string& outPath = options.outPath;
  const double sysmis = KOVASYSMISVAL();

  checkPaths(options);
  DictionarySpec dict;
  std::string dictPath = options.dictionaryPath.value_or("");
  if (options.dictionaryPath) {
    std::string error;
    if (!parseDictionary(readWholeFile(dictPath), dict, error)) failFile(dictPath, error);
  }
  // Held from here on: an OUT that others have open is refused before any
  // work, and nobody begins to write it until it is replaced.
  OutputFile output;
  if (!output.create(outPath)) failFile(outPath, output.error());

  // First pass: the shape of every column.
  CsvFields row;
  std::vector<ColumnPlan> plans;
  std::vector<ColumnStats> stats;
  long rows = 0;
  {
    CsvReader reader;
    CsvRow header;
    openCsv(reader, csvPath, header);
    for (std::string& h : header) {
      ColumnPlan p;
      p.header = h;
      plans.push_back(std::move(p));
    }
    attachSpecs(dict, dictPath, plans);
    for (const ColumnPlan& p : plans)
      stats.emplace_back(sysmis, p.given && p.given->width ? *p.given->width : kMaxStringWidth);
    Progress progress("reading " + csvPath, -1);
    while (reader.next(row)) {
      if (row.size() != plans.size()) raggedRow(csvPath, reader.recordNumber(), row.size(), plans.size());
      for (std::size_t i = 0; i < row.size(); ++i) stats[i].observe(row[i], reader.recordNumber());
      progress.update(++rows);
    }
    if (!reader.error().empty()) failFile(csvPath, reader.error());
  }

  for (std::size_t i = 0; i < plans.size(); ++i) {
    ColumnPlan& p = plans[i];
    const ColumnStats& s = stats[i];
    // A width given without a type asks for a string column.
    std::string type = p.given && p.given->type    ? *p.given->type
                       : p.given && p.given->width ? "string"
                       : s.numeric()             ? "numeric"
                                                 : "string";
    if (type == "numeric") {
      if (!s.numeric())
        failFile(csvPath, "row " + std::to_string(s.firstNonNumericRecord()) + ", " + columnText(p, i) +
                              ": not a number, but the dictionary makes the column numeric");
      if (p.given && p.given->width)
        failFile(dictPath, p.givenWhere + ".width: a numeric column has no width");
      p.width = 0;
      continue;
    }
    if (s.firstNulRecord())
      failFile(csvPath, "row " + std::to_string(s.firstNulRecord()) + ", " + columnText(p, i) +
                            ": a NUL byte, which a string value cannot hold");
    int limit = p.given && p.given->width ? *p.given->width : kMaxStringWidth;
    if (s.firstTooLongRecord() && !options.truncate)
      failFile(csvPath, "row " + std::to_string(s.firstTooLongRecord()) + ", " + columnText(p, i) +
                            ": a field of " + std::to_string(s.firstTooLongLength()) +
                            " bytes is longer than the " + std::to_string(limit) +
                            " a string can hold here (--truncate cuts it)");
    p.width = p.given && p.given->width ? *p.given->width : std::min(s.width(), kMaxStringWidth);
  }
  checkCaseSize(plans, csvPath);
  chooseNames(plans, dictPath);

  // The dictionary of the new file.
  WriteHandle file(output.writePath(), outPath);
  std::int16_t h = file.get();
  for (std::size_t i = 0; i < plans.size(); ++i) {
    ColumnPlan& p = plans[i];
    const char* name = p.name.c_str();
    std::int16_t rc = KOVASETVARNAME(h, name, static_cast<std::int16_t>(p.width));
    if (rc > 0) failStatus(p.given && p.given->name ? dictPath : outPath, "cannot define " + p.name, rc);
    std::string label = p.given && p.given->label ? *p.given->label : p.header;
    rc = KOVASETVARLABEL(h, name, label.c_str());
    if (rc == RC_W_VAR_LABEL_TRUNCATED)
      warn(outPath + ": the label of " + p.name + " was shortened to 256 characters");
    else if (rc > 0)
      failStatus(outPath, "cannot set the label of " + p.name, rc);
    if (p.width == 0) {
      FormatSpec inferred{5, stats[i].displayWidth(), stats[i].displayDecimals()};
      const FormatSpec& print = p.given && p.given->print ? *p.given->print : inferred;
      const FormatSpec& write = p.given && p.given->write ? *p.given->write : print;
      setFormat(h, p, print, true, p.given && p.given->print ? dictPath : outPath, p.givenWhere + ".print");
      setFormat(h, p, write, false, p.given && (p.given->write || p.given->print) ? dictPath : outPath,
                p.givenWhere + ".write");
    } else if (p.given) {
      if (p.given->print) setFormat(h, p, *p.given->print, true, dictPath, p.givenWhere + ".print");
      if (p.given->write) setFormat(h, p, *p.given->write, false, dictPath, p.givenWhere + ".write");
    }
    if (p.given && p.given->missing) setMissing(h, p, dictPath);
    if (p.given) setValueLabels(h, p, dictPath);
  }
  if (dict.weight) {
    const ColumnPlan* weight = nullptr;
    for (const ColumnPlan& p : plans)
      if (p.name == upperAscii(*dict.weight) || p.header == *dict.weight) weight = &p;
    if (!weight) failFile(dictPath, "weight: no variable or column \"" + *dict.weight + "\"");
    std::int16_t rc = KOVASETCASEWEIGHTVAR(h, weight->name.c_str());
    if (rc > 0) failStatus(dictPath, "weight: " + weight->name + " refused", rc);
  }
  std::optional<std::string> fileLabel = options.label ? options.label : dict.label;
  if (fileLabel) {
    std::int16_t rc = KOVASETIDSTRING(h, fileLabel->c_str());
    if (rc == RC_W_ID_TRUNCATED)
      warn(outPath + ": the file label was shortened to 64 characters");
    else if (rc > 0)
      failStatus(outPath, "cannot set the file label", rc);
  }
  if (options.compress) {
    std::int16_t rc = KOVASETCOMPRESSION(h, 1);
    if (rc > 0) failStatus(outPath, "cannot switch compression on", rc);
  }
  std::int16_t rc = KOVACOMMITHEADER(h);
  if (rc > 0) failWrite(outPath, "cannot write the dictionary", rc);
  for (ColumnPlan& p : plans) {
    rc = KOVAGETVARHANDLE(h, p.name.c_str(), &p.handle);
    if (rc > 0) failStatus(outPath, "cannot address " + p.name, rc);
  }

  // Second pass: the cases.
  {
    CsvReader reader;
    CsvRow header;
    openCsv(reader, csvPath, header);
    const std::string changed = "changed while it was being read";
    if (header.size() != plans.size()) failFile(csvPath, changed);
    Progress progress("importing " + csvPath, rows);
    long written = 0;
    std::string text;  // a string field with its NUL, its room kept from row to row
    NumberShape shape;
    while (reader.next(row)) {
      if (row.size() != plans.size()) raggedRow(csvPath, reader.recordNumber(), row.size(), plans.size());
      for (std::size_t i = 0; i < row.size(); ++i) {
        const ColumnPlan& p = plans[i];
        std::string_view field = row[i];
        if (p.width == 0) {
          double v = sysmis;
          if (!field.empty() && !readNumber(field, v, shape)) failFile(csvPath, changed);
          rc = KOVASETVALUENUMERIC(h, p.handle, v);
        } else {
          if (field.size() > static_cast<std::size_t>(p.width)) {
            if (!options.truncate) failFile(csvPath, changed);
            field = field.substr(0, cutLength(field, static_cast<std::size_t>(p.width)));
          }
          text.assign(field.data(), field.size());
          rc = KOVASETVALUECHAR(h, p.handle, text.c_str());
        }
        if (rc > 0)
          failWrite(outPath, "cannot store row " + std::to_string(reader.recordNumber()) + ", " + columnText(p, i), rc);
      }
      rc = KOVACOMMITCASERECORD(h);
      if (rc > 0) failWrite(outPath, "cannot write row " + std::to_string(reader.recordNumber()), rc);
      progress.update(++written);
    }
    if (!reader.error().empty()) failFile(csvPath, reader.error());
    if (written != rows) failFile(csvPath, changed);
  }
  rc = file.close();
  if (rc > 0) failWrite(outPath, "cannot finish the file", rc);
  if (!output.commit()) failFile(outPath, output.error());
  return 0;
}

}  // namespace kova_tool
