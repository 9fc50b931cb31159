#include "cases_command.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "case_count.h"
#include "csv_writer.h"
#include "failure.h"
#include "file_info.h"
#include "kovaio16.h"
#include "number_format.h"
#include "progress.h"
#include "read_handle.h"

namespace kova_tool {
namespace {

constexpr std::size_t kFlushAt = 1 << 16;
// Cases read in one call: enough to make the call's cost vanish, few enough
// that wide string columns stay small.
constexpr std::int64_t kBatch = 1024;

struct Column {
  std::string name;
  int width = 0;  // 0 numeric
  std::map<double, std::string> numericLabels;
  std::map<std::string, std::string> stringLabels;  // values without trailing blanks
  std::vector<double> numbers;
  std::vector<std::int64_t> offsets;
};

void flush(std::string& out) {
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
    failFile("standard output", "cannot write");
  out.clear();
}

std::string casesWritten(long n) {
  return std::to_string(n) + (n == 1 ? " case written" : " cases written");
}

// The words after "cannot read case N (...)": the library's own message
// where it names the variable (a text that does not decode), else plain
// words for the status (the library counts cases from 0, the tool from 1).
std::string caseFailure(const ReadHandle& file, kova_status st) {
  std::string text = kovaStatusText(st);
  if (st == KOVA_E_ENCODING || st == KOVA_E_VALUE) {
    text = kova_reader_errmsg(file.get());
    if (text.rfind(file.path() + ": ", 0) == 0) text.erase(0, file.path().size() + 2);
  }
  return text + " (" + kova_status_name(st) + ")";
}

}  // namespace

int runCases(const CasesOptions& options) {
  ReadHandle file(options.path, options.encoding);
  kova_reader* r = file.get();

  std::vector<Column> columns;
  for (VariableInfo& v : readVariables(file, options.labels)) {
    Column c;
    c.name = v.name;
    c.width = v.width;
    for (auto& p : v.numericLabels) c.numericLabels.emplace(p.first, std::move(p.second));
    for (auto& p : v.stringLabels) c.stringLabels.emplace(std::move(p.first), std::move(p.second));
    if (c.width == 0)
      c.numbers.resize(kBatch);
    else
      c.offsets.resize(kBatch + 1);
    columns.push_back(std::move(c));
  }
  std::vector<kova_column> batch(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    batch[i] = kova_column{};
    batch[i].variable = static_cast<std::int32_t>(i);
    if (columns[i].width == 0)
      batch[i].numbers = columns[i].numbers.data();
    else
      batch[i].offsets = columns[i].offsets.data();
  }

  std::int64_t cases = -1;
  std::int32_t variables = 0, weight = -1;
  int compression = 0;
  file.check(kova_reader_file_info(r, &cases, &variables, &compression, &weight), "cannot read the case count");
  long expected = -1;  // a count of 0 may be stale: then the progress shows no total
  if (cases > 0) {
    expected = cases >= options.first ? static_cast<long>(cases - options.first + 1) : 0;
    if (options.limit >= 0 && options.limit < expected) expected = options.limit;
  }

  RecordWriter writer(options.tsv ? '\t' : ',');
  std::string out;
  for (const Column& c : columns) writer.field(out, c.name);
  writer.endRecord(out);

  // Jumping to the first case wanted costs the library a seek (or, for
  // compressed data, a walk through its case index), not a read of every
  // case before it. Where the seek fails (a first case behind the data,
  // data cut short), the cases before it are read and counted instead, so
  // that the export can say where the data end.
  bool reachedEnd = false;
  if (options.first > 1) {
    const std::int64_t target = options.first - 1;
    if (kova_reader_seek(r, target) != KOVA_OK) {
      file.check(kova_reader_seek(r, 0), "cannot go to case 1");
      std::int64_t skipped = 0;
      while (skipped < target) {
        std::int64_t got = 0;
        kova_status st = kova_reader_read_columns(r, std::min<std::int64_t>(target - skipped, 1 << 16), nullptr, 0, &got);
        skipped += got;
        if (st != KOVA_OK)
          failKova(file.path(), "cannot go to case " + std::to_string(options.first), st, kova_reader_errmsg(r));
        if (got == 0) break;
      }
      reachedEnd = skipped < target;
    }
  }

  const double sysmis = KOVASYSMISVAL();
  Progress progress("exporting", expected);
  long written = 0;
  // A case that cannot be read ends the export with an error, but the cases
  // before it are written first.
  while (!reachedEnd && (options.limit < 0 || written < options.limit)) {
    std::int64_t want = kBatch;
    if (options.limit >= 0) want = std::min<std::int64_t>(want, options.limit - written);
    std::int64_t got = 0;
    kova_status st = kova_reader_read_columns(r, want, batch.data(), batch.size(), &got);
    for (std::int64_t k = 0; k < got; ++k) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        if (c.width == 0) {
          double v = c.numbers[static_cast<std::size_t>(k)];
          if (std::memcmp(&v, &sysmis, sizeof v) == 0) {
            writer.field(out, "");
            continue;
          }
          if (!c.numericLabels.empty()) {
            auto it = c.numericLabels.find(v);
            if (it != c.numericLabels.end()) {
              writer.field(out, it->second);
              continue;
            }
          }
          char buf[kNumberTextSize];
          writer.field(out, formatNumber(v, buf));
        } else {
          const kova_column& b = batch[i];
          const std::int64_t from = c.offsets[static_cast<std::size_t>(k)];
          const std::int64_t to = c.offsets[static_cast<std::size_t>(k) + 1];
          std::string_view value(b.text + from, static_cast<std::size_t>(to - from));
          if (!c.stringLabels.empty()) {
            auto it = c.stringLabels.find(std::string(value));
            if (it != c.stringLabels.end()) {
              writer.field(out, it->second);
              continue;
            }
          }
          writer.field(out, value);
        }
      }
      writer.endRecord(out);
      ++written;
      if (out.size() >= kFlushAt) flush(out);
    }
    progress.update(written);
    if (st != KOVA_OK) {
      flush(out);
      std::fflush(stdout);
      throw Failure{kExitFile, file.path() + ": cannot read case " + std::to_string(options.first + written) + " (" +
                                   casesWritten(written) + "): " + caseFailure(file, st)};
    }
    if (got < want) {
      reachedEnd = true;
      break;
    }
  }
  progress.finish();
  flush(out);
  if (std::fflush(stdout) != 0) failFile("standard output", "cannot write");

  // The export is as complete as the data allow; a header whose count does
  // not fit them (a file cut short, cases added behind a stale count, a
  // writer that never closed the file) is reported now.
  std::string disagreement = countDisagreement(cases, ExportExtent{options.first, written, reachedEnd});
  if (!disagreement.empty())
    throw Failure{kExitCountMismatch, file.path() + ": " + disagreement + " (" + casesWritten(written) + ")"};
  return 0;
}

}  // namespace kova_tool
