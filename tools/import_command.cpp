#include "import_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "csv_reader.h"
#include "core/variables.h"
#include "dictionary_file.h"
#include "failure.h"
#include "kova.h"
#include "kovaio16.h"
#include "names.h"
#include "read_handle.h"
#include "records/very_long_strings.h"
#include "text/names.h"
#include "text/utf8.h"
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
};

std::string columnText(const ColumnPlan& c, std::size_t index) {
  return "column " + std::to_string(index + 1) + " (\"" + c.header + "\")";
}

// A writer of the second interface, closed (and its file left out) if the
// import stops half-way.
class WriteHandle {
 public:
  WriteHandle(const std::string& path, const std::string& shownPath) : path_(path), shown_(shownPath) {
    kova_status st = kova_writer_open(path.data(), path.size(), &w_);
    if (st != KOVA_OK) {
      std::string message = kova_writer_errmsg(w_);
      kova_writer_close(w_);
      w_ = nullptr;
      failKova(shown_, "cannot create the system file", st, message);
    }
  }
  ~WriteHandle() { kova_writer_close(w_); }
  WriteHandle(const WriteHandle&) = delete;
  WriteHandle& operator=(const WriteHandle&) = delete;
  kova_writer* get() const { return w_; }
  // Throws a Failure naming path (the dictionary file, or OUT) unless st is
  // KOVA_OK.
  void check(kova_status st, const std::string& path, const std::string& what) const {
    if (st != KOVA_OK) failKova(path, what, st, message());
  }
  // The writer's last message, with OUT in place of the name the file is
  // written through (/proc/self/fd/N, a temporary name).
  std::string message() const {
    std::string m = kova_writer_errmsg(w_);
    if (m.rfind(path_ + ": ", 0) == 0) m.erase(0, path_.size() + 2);
    for (std::size_t at = m.find(path_); at != std::string::npos; at = m.find(path_, at + shown_.size()))
      m.replace(at, path_.size(), shown_);
    return m;
  }
  kova_status close(std::string& message) {
    kova_status st = kova_writer_close(w_);
    message = st == KOVA_OK ? "" : "the file could not be finished";
    w_ = nullptr;
    return st;
  }

 private:
  std::string path_;
  std::string shown_;
  kova_writer* w_ = nullptr;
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

// Names: those the dictionary file gives, then every header that is already
// a valid name (kept exactly), then the others repaired into names that
// clash with none of these.
void chooseNames(std::vector<ColumnPlan>& plans, const std::string& encoding, const std::string& dictPath) {
  NameMaker names(encoding);
  for (ColumnPlan& p : plans) {
    if (!p.given || !p.given->name) continue;
    const std::string& name = *p.given->name;
    std::string problem = names.problem(name);
    if (!problem.empty())
      failFile(dictPath, p.givenWhere + ".name: \"" + name + "\" is not a valid variable name (" + problem + ")");
    if (names.taken(name)) failFile(dictPath, p.givenWhere + ".name: \"" + name + "\" is used twice");
    names.reserve(name);
    p.name = name;
  }
  for (ColumnPlan& p : plans) {
    if (!p.name.empty() || !names.valid(p.header) || names.taken(p.header)) continue;
    names.reserve(p.header);
    p.name = p.header;
  }
  for (ColumnPlan& p : plans)
    if (p.name.empty()) p.name = names.make(p.header);
}

// The plan of a column named by a variable name or a column header
// (weight, members of a multiple-response set); null when none is.
const ColumnPlan* findColumn(const std::vector<ColumnPlan>& plans, const std::string& ref) {
  for (const ColumnPlan& p : plans)
    if (kova::sameName(p.name, ref)) return &p;
  for (const ColumnPlan& p : plans)
    if (p.header == ref) return &p;
  return nullptr;
}

double missingNumber(const MissingValue& v, const std::string& dictPath, const std::string& where) {
  switch (v.kind) {
    case MissingValue::Lowest: return -HUGE_VAL;
    case MissingValue::Highest: return HUGE_VAL;
    case MissingValue::Number: return v.number;
    case MissingValue::Text: break;
  }
  failFile(dictPath, where + ": the missing values of a numeric column must be numbers");
}

void setMissing(const WriteHandle& file, std::int32_t var, const ColumnPlan& p, const std::string& dictPath) {
  const MissingSpec& m = *p.given->missing;
  std::string where = p.givenWhere + ".missing";
  kova_writer* w = file.get();
  if (p.width == 0) {
    std::vector<double> values;
    for (const MissingValue& v : m.values) values.push_back(missingNumber(v, dictPath, where));
    double low = m.hasRange ? missingNumber(m.low, dictPath, where) : 0;
    double high = m.hasRange ? missingNumber(m.high, dictPath, where) : 0;
    file.check(kova_writer_set_missing_numbers(w, var, values.data(), values.size(), m.hasRange ? 1 : 0, low, high),
               dictPath, where + " of " + p.name + " refused");
    return;
  }
  if (m.hasRange) failFile(dictPath, where + ": a string column cannot have a range of missing values");
  std::vector<const char*> texts;
  std::vector<std::size_t> lens;
  for (const MissingValue& v : m.values) {
    if (v.kind != MissingValue::Text)
      failFile(dictPath, where + ": the missing values of a string column must be texts");
    texts.push_back(v.text.data());
    lens.push_back(v.text.size());
  }
  file.check(kova_writer_set_missing_texts(w, var, texts.data(), lens.data(), texts.size()), dictPath,
             where + " of " + p.name + " refused");
}

void setValueLabels(const WriteHandle& file, std::int32_t var, const ColumnPlan& p, const std::string& dictPath) {
  std::string where = p.givenWhere + ".value_labels";
  kova_writer* w = file.get();
  std::vector<double> seen;
  for (const auto& pair : p.given->valueLabels) {
    const std::string& label = pair.second;
    if (p.width == 0) {
      double v = 0;
      if (!parseNumber(pair.first, v))
        failFile(dictPath, where + ": \"" + pair.first + "\" is not a number, as values of a numeric column must be");
      for (double s : seen)
        if (s == v) failFile(dictPath, where + ": the value " + pair.first + " is labelled twice");
      seen.push_back(v);
      file.check(kova_writer_add_value_label_number(w, var, v, label.data(), label.size()), dictPath,
                 where + " of " + p.name + " refused");
    } else {
      file.check(kova_writer_add_value_label_text(w, var, pair.first.data(), pair.first.size(), label.data(),
                                                  label.size()),
                 dictPath, where + " of " + p.name + " refused");
    }
  }
}

void setFormat(const WriteHandle& file, std::int32_t var, const ColumnPlan& p, const FormatSpec& f, int which,
               const std::string& path, const std::string& where) {
  kova_writer* w = file.get();
  if (!f.name.empty()) {
    file.check(kova_writer_set_format_name(w, var, which, f.name.data(), f.name.size()), path,
               where + ": format " + f.name + " refused for " + p.name);
    return;
  }
  file.check(kova_writer_set_format(w, var, which, f.type, f.width, f.decimals), path,
             where + ": format " + std::to_string(f.type) + ":" + std::to_string(f.width) + "." +
                 std::to_string(f.decimals) + " refused for " + p.name);
}

void addAttributes(const WriteHandle& file, std::int32_t var, const std::vector<AttributeSpec>& attributes,
                   const std::string& dictPath, const std::string& where) {
  for (const AttributeSpec& a : attributes)
    for (const std::string& v : a.values) {
      kova_status st = var < 0 ? kova_writer_add_file_attribute(file.get(), a.name.data(), a.name.size(), v.data(),
                                                                v.size())
                               : kova_writer_add_attribute(file.get(), var, a.name.data(), a.name.size(), v.data(),
                                                           v.size());
      file.check(st, dictPath, where + "." + a.name + " refused");
    }
}

// The dictionary of the new file, all but the cases.
void defineFile(const WriteHandle& file, const std::vector<ColumnPlan>& plans, const std::vector<ColumnStats>& stats,
                const DictionarySpec& dict, const ImportOptions& options, const std::string& dictPath) {
  kova_writer* w = file.get();
  const std::string& outPath = options.outPath;
  if (dict.encoding)
    file.check(kova_writer_set_encoding(w, dict.encoding->data(), dict.encoding->size()), dictPath,
               "encoding \"" + *dict.encoding + "\" refused");
  file.check(kova_writer_set_compression(w, options.compression, 1), outPath, "cannot set the compression");
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const ColumnPlan& p = plans[i];
    const ColumnSpec* g = p.given;
    const std::string& namedBy = g && g->name ? dictPath : outPath;
    std::int32_t var = -1;
    file.check(kova_writer_add_variable(w, p.name.data(), p.name.size(), p.width, &var), namedBy,
               "cannot define " + p.name);
    std::string label = g && g->label ? *g->label : p.header;
    if (!label.empty())
      file.check(kova_writer_set_label(w, var, label.data(), label.size()), g && g->label ? dictPath : outPath,
                 "cannot set the label of " + p.name);
    if (p.width == 0) {
      FormatSpec inferred;
      inferred.type = 5;
      inferred.width = stats[i].displayWidth();
      inferred.decimals = stats[i].displayDecimals();
      const FormatSpec& print = g && g->print ? *g->print : inferred;
      const FormatSpec& write = g && g->write ? *g->write : print;
      setFormat(file, var, p, print, 0, g && g->print ? dictPath : outPath, p.givenWhere + ".print");
      setFormat(file, var, p, write, 1, g && (g->write || g->print) ? dictPath : outPath, p.givenWhere + ".write");
    } else if (g) {
      if (g->print) setFormat(file, var, p, *g->print, 0, dictPath, p.givenWhere + ".print");
      if (g->write) setFormat(file, var, p, *g->write, 1, dictPath, p.givenWhere + ".write");
    }
    if (!g) continue;
    if (g->missing) setMissing(file, var, p, dictPath);
    setValueLabels(file, var, p, dictPath);
    if (g->measure || g->displayWidth || g->alignment) {
      // What is not given keeps what the writer gives a column of the type
      // left alone.
      int measure = g->measure.value_or(p.width == 0 ? KOVA_MEASURE_SCALE : KOVA_MEASURE_UNKNOWN);
      int display = g->displayWidth.value_or(p.width == 0 ? 8 : std::min(p.width, 32767));
      int alignment = g->alignment.value_or(p.width == 0 ? KOVA_ALIGN_RIGHT : KOVA_ALIGN_LEFT);
      file.check(kova_writer_set_display(w, var, measure, display, alignment), dictPath,
                 p.givenWhere + ": display of " + p.name + " refused");
    }
    if (g->role) file.check(kova_writer_set_role(w, var, *g->role), dictPath, p.givenWhere + ".role refused");
    addAttributes(file, var, g->attributes, dictPath, p.givenWhere + ".attributes");
  }
  if (dict.weight) {
    const ColumnPlan* weight = findColumn(plans, *dict.weight);
    if (!weight) failFile(dictPath, "weight: no variable or column \"" + *dict.weight + "\"");
    if (weight->width != 0) failFile(dictPath, "weight: " + weight->name + " is a string; the weight must be numeric");
    file.check(kova_writer_set_weight(w, static_cast<std::int32_t>(weight - plans.data())), dictPath,
               "weight: " + weight->name + " refused");
  }
  std::optional<std::string> fileLabel = options.label ? options.label : dict.label;
  if (fileLabel)
    file.check(kova_writer_set_file_label(w, fileLabel->data(), fileLabel->size()), options.label ? outPath : dictPath,
               "cannot set the file label");
  for (std::size_t i = 0; i < dict.documents.size(); ++i)
    file.check(kova_writer_add_document(w, dict.documents[i].data(), dict.documents[i].size()), dictPath,
               "documents[" + std::to_string(i) + "] refused");
  addAttributes(file, -1, dict.attributes, dictPath, "attributes");
  if (dict.variableSets)
    file.check(kova_writer_set_variable_sets(w, dict.variableSets->data(), dict.variableSets->size()), dictPath,
               "variable_sets refused");
  for (std::size_t i = 0; i < dict.mrSets.size(); ++i) {
    const MrSetSpec& m = dict.mrSets[i];
    const std::string where = "mr_sets[" + std::to_string(i) + "]";
    std::vector<std::int32_t> members;
    for (const std::string& ref : m.variables) {
      const ColumnPlan* c = findColumn(plans, ref);
      if (!c) failFile(dictPath, where + ".variables: no variable or column \"" + ref + "\"");
      members.push_back(static_cast<std::int32_t>(c - plans.data()));
    }
    file.check(kova_writer_add_mr_set(w, m.name.data(), m.name.size(),
                                      m.dichotomy ? KOVA_MRSET_DICHOTOMY : KOVA_MRSET_CATEGORIES, m.counted.data(),
                                      m.counted.size(), m.label.data(), m.label.size(), m.labelsFromCounted ? 1 : 0,
                                      members.data(), members.size()),
               dictPath, where + " refused");
  }
}

// A failed write to the output: named as the file size limit when that is
// what stopped it.
[[noreturn]] void failWrite(const std::string& outPath, const std::string& what, kova_status status,
                            const std::string& message) {
  if (fileSizeLimitReached())
    failFile(outPath, what + ": the file would be larger than the file size limit of this process (ulimit -f)");
  failKova(outPath, what, status, message);
}

// The 8-byte slots a case of these columns takes, against what a case can
// hold; the library would only say that it ran out of memory.
void checkCaseSize(const std::vector<ColumnPlan>& plans, const std::string& csvPath) {
  long slots = 0;
  for (const ColumnPlan& p : plans) slots += p.width == 0 ? 1 : kova::totalSlots(p.width);
  if (slots > kova::kMaxCaseSlots)
    failFile(csvPath, "too many columns: a case would take " + std::to_string(slots) +
                          " slots of 8 bytes, more than the " + std::to_string(kova::kMaxCaseSlots) + " it can hold");
}

// One batch of rows for kova_writer_write_columns: per column the numbers,
// or the texts with their offsets, and the CSV record of each row.
struct Batch {
  static constexpr std::size_t kRows = 4096;
  struct Column {
    std::vector<double> numbers;
    std::string text;
    std::vector<std::int64_t> offsets;  // kRows + 1, offsets[0] = 0
  };
  std::vector<Column> columns;
  std::vector<long> records;
  std::vector<kova_column> views;

  explicit Batch(const std::vector<ColumnPlan>& plans) : columns(plans.size()), views(plans.size()) {
    records.reserve(kRows);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (plans[i].width == 0)
        columns[i].numbers.resize(kRows);
      else
        columns[i].offsets.assign(kRows + 1, 0);
    }
  }

  void clear() {
    records.clear();
    for (Column& c : columns) c.text.clear();
  }

  // The columns as the writer takes them (texts may have moved since the
  // last batch).
  const kova_column* view() {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      kova_column& v = views[i];
      v = kova_column{};
      v.variable = static_cast<std::int32_t>(i);
      if (!columns[i].offsets.empty()) {
        v.text = columns[i].text.data();
        v.offsets = columns[i].offsets.data();
      } else {
        v.numbers = columns[i].numbers.data();
      }
    }
    return views.data();
  }

  // "row R, column C ("header"): not UTF-8 at byte B of the field" for the
  // first string value that is not UTF-8; "" when every one is.
  std::string firstInvalidUtf8(const std::vector<ColumnPlan>& plans) const {
    for (std::size_t r = 0; r < records.size(); ++r)
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (plans[i].width == 0) continue;
        const Column& c = columns[i];
        const char* value = c.text.data() + c.offsets[r];
        const std::size_t n = static_cast<std::size_t>(c.offsets[r + 1] - c.offsets[r]);
        const std::size_t bad = kova::firstInvalidUtf8(value, n);
        if (bad < n)
          return "row " + std::to_string(records[r]) + ", " + columnText(plans[i], i) + ": not UTF-8 at byte " +
                 std::to_string(bad + 1) + " of the field";
      }
    return "";
  }
};

// Writes batches through a writer on a thread of its own, one at a time:
// submit() hands a batch over once the one before is written, so that the
// next batch can be read meanwhile. The writer is used by that thread only
// from the first submit() until finish() or the destructor.
class BatchWriter {
 public:
  explicit BatchWriter(const WriteHandle& file) : file_(file), thread_([this] { run(); }) {}
  ~BatchWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    thread_.join();
  }
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Waits until the batch in flight is written, then hands b over (b is
  // not to be touched until the next submit() or finish() returns). False,
  // without handing b over, when the batch before failed.
  bool submit(Batch& b) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return pending_ == nullptr; });
    if (status_ != KOVA_OK) return false;
    pending_ = &b;
    ready_.notify_all();
    return true;
  }

  // Waits until every batch is written; false when one failed.
  bool finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return pending_ == nullptr; });
    return status_ == KOVA_OK;
  }

  // The failure (after submit() or finish() gave false).
  kova_status status() const { return status_; }
  const std::string& message() const { return message_; }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return pending_ != nullptr || done_; });
      if (pending_ == nullptr) return;
      Batch* b = pending_;
      lock.unlock();
      kova_status st = KOVA_E_NOMEM;
      std::string message = "out of memory";
      try {
        st = kova_writer_write_columns(file_.get(), static_cast<std::int64_t>(b->records.size()), b->view(),
                                       b->columns.size());
        message = st == KOVA_OK ? "" : file_.message();
      } catch (...) {
      }
      lock.lock();
      if (st != KOVA_OK) {
        status_ = st;
        message_ = message;
      }
      pending_ = nullptr;
      ready_.notify_all();
    }
  }

  const WriteHandle& file_;
  std::mutex mutex_;
  std::condition_variable ready_;
  Batch* pending_ = nullptr;
  bool done_ = false;
  kova_status status_ = KOVA_OK;
  std::string message_;
  std::thread thread_;  // last: started once the members above are made
};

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
  chooseNames(plans, dict.encoding.value_or(""), dictPath);

  WriteHandle file(output.writePath(), outPath);
  kova_writer* w = file.get();
  defineFile(file, plans, stats, dict, options, dictPath);
  kova_status st = kova_writer_commit(w);
  if (st != KOVA_OK) {
    // A dictionary the writer refuses as a whole: named by the file that
    // asked for it when there is one.
    const bool fromDictionary = st == KOVA_E_NAME || st == KOVA_E_VALUE || st == KOVA_E_ENCODING ||
                                (st == KOVA_E_BAD_FILE && options.dictionaryPath);
    failWrite(fromDictionary && options.dictionaryPath ? dictPath : outPath, "cannot write the dictionary", st,
              file.message());
  }

  // Second pass: the cases, handed to the writer in batches of columns on
  // a thread of its own while the next batch is read.
  {
    CsvReader reader;
    CsvRow header;
    openCsv(reader, csvPath, header);
    const std::string changed = "changed while it was being read";
    if (header.size() != plans.size()) failFile(csvPath, changed);
    Progress progress("importing " + csvPath, rows);
    Batch batches[2] = {Batch(plans), Batch(plans)};
    BatchWriter writer(file);
    // A failed batch, named by its rows; for text that is not UTF-8 by the
    // field itself.
    auto failed = [&](const Batch& b) {
      if (writer.status() == KOVA_E_ENCODING)
        if (std::string where = b.firstInvalidUtf8(plans); !where.empty())
          failFile(csvPath, where + " (the CSV file must be UTF-8)");
      failWrite(outPath, "cannot write rows " + std::to_string(b.records.front()) + " to " +
                             std::to_string(b.records.back()),
                writer.status(), writer.message());
    };
    int k = 0;
    long written = 0;
    NumberShape shape;
    while (reader.next(row)) {
      if (row.size() != plans.size()) raggedRow(csvPath, reader.recordNumber(), row.size(), plans.size());
      Batch& b = batches[k];
      const std::size_t r = b.records.size();
      for (std::size_t i = 0; i < row.size(); ++i) {
        const ColumnPlan& p = plans[i];
        Batch::Column& c = b.columns[i];
        std::string_view field = row[i];
        if (p.width == 0) {
          double v = sysmis;
          if (!field.empty() && !readNumber(field, v, shape)) failFile(csvPath, changed);
          c.numbers[r] = v;
          continue;
        }
        if (field.size() > static_cast<std::size_t>(p.width)) {
          if (!options.truncate) failFile(csvPath, changed);
          field = field.substr(0, cutLength(field, static_cast<std::size_t>(p.width)));
        }
        c.text.append(field.data(), field.size());
        c.offsets[r + 1] = static_cast<std::int64_t>(c.text.size());
      }
      b.records.push_back(reader.recordNumber());
      if (b.records.size() == Batch::kRows) {
        if (!writer.submit(b)) failed(batches[1 - k]);
        written += static_cast<long>(b.records.size());
        progress.update(written);
        k = 1 - k;
        batches[k].clear();
      }
    }
    if (!reader.error().empty()) failFile(csvPath, reader.error());
    Batch& last = batches[k];
    if (!last.records.empty()) {
      if (!writer.submit(last)) failed(batches[1 - k]);
      written += static_cast<long>(last.records.size());
    }
    if (!writer.finish()) failed(last.records.empty() ? batches[1 - k] : last);
    if (written != rows) failFile(csvPath, changed);
  }
  std::string message;
  st = file.close(message);
  if (st != KOVA_OK) failWrite(outPath, "cannot finish the file", st, message);
  if (!output.commit()) failFile(outPath, output.error());
  return 0;
}

}  // namespace kova_tool
