#include "cases_command.h"

#include <cstdio>
#include <cstring>
#include <limits>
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

struct Column {
  std::string name;
  int width = 0;  // 0 numeric
  VarHandle handle;
  std::map<double, std::string> numericLabels;
  std::map<std::string, std::string> stringLabels;  // full-width values
};

void flush(std::string& out) {
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
    failFile("standard output", "cannot write");
  out.clear();
}

std::string casesWritten(long n) {
  return std::to_string(n) + (n == 1 ? " case written" : " cases written");
}

std::string_view withoutTrailingBlanks(const char* s, std::size_t n) {
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string_view(s, n);
}

}  // namespace

int runCases(const CasesOptions& options) {
  ReadHandle file(options.path);
  std::int16_t h = file.handle();

  std::vector<Column> columns;
  for (VariableInfo& v : readVariables(file, options.labels)) {
    Column c;
    c.name = v.name;
    c.width = v.type;
    std::int16_t rc = KOVAGETVARHANDLE(h, v.name.c_str(), &c.handle);
    if (rc != RC_OK) failStatus(file.path(), "cannot address variable " + v.name, rc);
    for (auto& p : v.numericLabels) c.numericLabels.emplace(p.first, std::move(p.second));
    for (auto& p : v.stringLabels) c.stringLabels.emplace(std::move(p.first), std::move(p.second));
    columns.push_back(std::move(c));
  }

  std::int32_t cases = -1;
  KOVAGETNUMBEROFCASES(h, &cases);
  long expected = -1;  // a count of 0 may be stale: then the progress shows no total
  if (cases > 0) {
    expected = cases >= options.first ? cases - options.first + 1 : 0;
    if (options.limit >= 0 && options.limit < expected) expected = options.limit;
  }

  // Jumping to the first case wanted costs the library a seek (or, for
  // compressed data, a walk through its case index), not a read of every
  // case before it.
  bool beyondEnd = options.first - 1 > std::numeric_limits<std::int32_t>::max();
  if (options.first > 1 && !beyondEnd) {
    std::int16_t rc = KOVASEEKNEXTCASE(h, static_cast<std::int32_t>(options.first - 1));
    if (rc != RC_OK)
      failStatus(file.path(), "cannot go to case " + std::to_string(options.first), rc);
  }

  RecordWriter writer(options.tsv ? '\t' : ',');
  std::string out;
  for (const Column& c : columns) writer.field(out, c.name);
  writer.endRecord(out);

  const double sysmis = KOVASYSMISVAL();
  std::vector<char> text(256);
  Progress progress("exporting", expected);
  long written = 0;
  bool reachedEnd = false;
  // A case that cannot be read ends the export with an error, but the cases
  // before it are written first (not a partial row of the failed one).
  std::size_t rowStart = 0;
  auto fail = [&](const std::string& what, std::int16_t rc) {
    out.resize(rowStart);
    flush(out);
    std::fflush(stdout);
    failStatus(file.path(), what + " (" + casesWritten(written) + ")", rc);
  };
  while (!beyondEnd && (options.limit < 0 || written < options.limit)) {
    std::int16_t rc = KOVAREADCASERECORD(h);
    if (rc == RC_W_END_OF_DATA) {
      reachedEnd = true;
      break;
    }
    long number = options.first + written;
    rowStart = out.size();
    if (rc != RC_OK) fail("cannot read case " + std::to_string(number), rc);
    for (const Column& c : columns) {
      if (c.width == 0) {
        double v = 0.0;
        rc = KOVAGETVALUENUMERIC(h, c.handle, &v);
        if (rc != RC_OK) fail("cannot read " + c.name + " in case " + std::to_string(number), rc);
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
        rc = KOVAGETVALUECHAR(h, c.handle, text.data(), static_cast<std::int16_t>(text.size()));
        if (rc != RC_OK) fail("cannot read " + c.name + " in case " + std::to_string(number), rc);
        std::size_t n = std::strlen(text.data());
        if (!c.stringLabels.empty()) {
          auto it = c.stringLabels.find(std::string(text.data(), n));
          if (it != c.stringLabels.end()) {
            writer.field(out, it->second);
            continue;
          }
        }
        writer.field(out, withoutTrailingBlanks(text.data(), n));
      }
    }
    writer.endRecord(out);
    ++written;
    progress.update(written);
    if (out.size() >= kFlushAt) flush(out);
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
