#include "file_info.h"

#include <cstring>

#include "cases/zlib_layout.h"
#include "core/file_context.h"
#include "core/handle_table.h"
#include "failure.h"
#include "kovaio16.h"
#include "platform/file.h"

namespace kova_tool {
namespace {

// The blocks of a file whose cases are in zlib blocks, from its data header
// and trailer (the library has checked both at the open); none for other
// files or when they cannot be read again.
std::optional<FileInfo::ZlibBlocks> zlibBlocks(const ReadHandle& file) {
  const kova::FileContext* ctx = kova::contextAt(file.handle());
  if (ctx == nullptr || ctx->header.compression != 2) return std::nullopt;
  kova::File f;
  if (!f.open(file.path().c_str(), kova::File::Access::Read)) return std::nullopt;
  const std::int64_t size = kova::streamSize(f);
  kova::ZlibCheckOptions options;
  options.allowGaps = true;
  options.allowTrailingBytes = true;
  kova::ZlibLayout layout;
  if (size < 0 ||
      !kova::readZlibLayout(f, ctx->dataStart, size, ctx->header.swapBytes != 0, options, layout).ok())
    return std::nullopt;
  FileInfo::ZlibBlocks z;
  z.blocks = static_cast<std::int64_t>(layout.trailer.entries.size());
  z.blockSize = layout.trailer.blockSize;
  z.byteCodeBytes = layout.dataEnd() - layout.dataStart;
  for (const kova::ZlibEntry& e : layout.trailer.entries) z.compressedBytes += e.compressedSize;
  return z;
}


void check(const ReadHandle& file, std::int16_t rc, const std::string& what) {
  if (rc > 0) failStatus(file.path(), what, rc);
}

MissingValue numberValue(double v, double lowest, double highest) {
  MissingValue m;
  if (v == lowest)
    m.kind = MissingValue::Lowest;
  else if (v == highest)
    m.kind = MissingValue::Highest;
  m.number = v;
  return m;
}

void readMissing(const ReadHandle& file, VariableInfo& var) {
  std::int16_t h = file.handle();
  if (var.type == 0) {
    std::int16_t code = 0;
    double v[3] = {0, 0, 0};
    check(file, KOVAGETVARNMISSINGVALUES(h, var.name.c_str(), &code, &v[0], &v[1], &v[2]),
          "cannot read the missing values of " + var.name);
    double lowest = 0, highest = 0;
    KOVALOWHIGHVAL(&lowest, &highest);
    if (code > 0) {
      for (int i = 0; i < code && i < 3; ++i) {
        MissingValue m;
        m.number = v[i];
        var.missing.values.push_back(m);
      }
    } else if (code == -2 || code == -3) {
      var.missing.hasRange = true;
      var.missing.low = numberValue(v[0], lowest, highest);
      var.missing.high = numberValue(v[1], lowest, highest);
      if (code == -3) {
        MissingValue m;
        m.number = v[2];
        var.missing.values.push_back(m);
      }
    }
    return;
  }
  if (var.type > 8) return;  // longer strings have no missing values
  std::int16_t count = 0;
  char v[3][9] = {{0}, {0}, {0}};
  check(file, KOVAGETVARCMISSINGVALUES(h, var.name.c_str(), &count, v[0], v[1], v[2]),
        "cannot read the missing values of " + var.name);
  for (int i = 0; i < count && i < 3; ++i) {
    MissingValue m;
    m.kind = MissingValue::Text;
    m.text = v[i];
    var.missing.values.push_back(m);
  }
}

void readValueLabels(const ReadHandle& file, VariableInfo& var, bool keep) {
  std::int16_t h = file.handle();
  std::int16_t count = 0;
  char** labels = nullptr;
  if (var.type == 0) {
    double* values = nullptr;
    std::int16_t rc = KOVAGETVARNVALUELABELS(h, var.name.c_str(), &values, &labels, &count);
    if (rc == RC_W_NO_VALUE_LABELS) return;
    check(file, rc, "cannot read the value labels of " + var.name);
    var.valueLabelCount = count;
    if (keep)
      for (int i = 0; i < count; ++i) var.numericLabels.emplace_back(values[i], labels[i]);
    KOVAFREEVARNVALUELABELS(values, labels, count);
    return;
  }
  if (var.type > 8) return;  // longer strings have no value labels
  char** values = nullptr;
  std::int16_t rc = KOVAGETVARCVALUELABELS(h, var.name.c_str(), &values, &labels, &count);
  if (rc == RC_W_NO_VALUE_LABELS) return;
  check(file, rc, "cannot read the value labels of " + var.name);
  var.valueLabelCount = count;
  if (keep)
    for (int i = 0; i < count; ++i) var.stringLabels.emplace_back(values[i], labels[i]);
  KOVAFREEVARCVALUELABELS(values, labels, count);
}

}  // namespace

std::vector<VariableInfo> readVariables(const ReadHandle& file, bool withValueLabels) {
  std::int16_t h = file.handle();
  std::int16_t count = 0;
  check(file, KOVAGETNUMBEROFVARIABLES(h, &count), "cannot count the variables");
  std::vector<VariableInfo> vars;
  vars.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (std::int16_t i = 0; i < count; ++i) {
    VariableInfo var;
    var.position = i + 1;
    char name[9] = {0};
    std::int16_t type = 0;
    check(file, KOVAGETVARINFO(h, i, name, &type),
          "cannot read variable " + std::to_string(i + 1));
    var.name = name;
    var.type = type;
    const char* n = var.name.c_str();

    char label[257] = {0};
    std::int16_t length = 0;
    std::int16_t rc = KOVAGETVARLABELLONG(h, n, label, sizeof label, &length);
    if (rc == RC_OK) var.label = std::string(label, static_cast<std::size_t>(length));
    else if (rc != RC_W_NO_LABEL) check(file, rc, "cannot read the label of " + var.name);

    std::int16_t t = 0, d = 0, w = 0;
    check(file, KOVAGETVARPRINTFORMAT(h, n, &t, &d, &w), "cannot read the print format of " + var.name);
    var.print = FormatSpec{t, w, d};
    check(file, KOVAGETVARWRITEFORMAT(h, n, &t, &d, &w), "cannot read the write format of " + var.name);
    var.write = FormatSpec{t, w, d};

    readMissing(file, var);
    readValueLabels(file, var, withValueLabels);
    vars.push_back(std::move(var));
  }
  return vars;
}

FileInfo readFileInfo(const ReadHandle& file, bool withValueLabels) {
  std::int16_t h = file.handle();
  FileInfo info;
  info.path = file.path();

  char id[65] = {0};
  check(file, KOVAGETIDSTRING(h, id), "cannot read the file label");
  info.label = trimTrailingBlanks(id);

  char date[10] = {0}, time[9] = {0};
  check(file, KOVAGETTIMESTAMP(h, date, time), "cannot read the time stamp");
  info.date = trimTrailingBlanks(date);
  info.time = trimTrailingBlanks(time);

  char system[41] = {0};
  check(file, KOVAGETSYSTEMSTRING(h, system), "cannot read the system text");
  info.systemText = trimTrailingBlanks(system);

  std::int16_t compression = 0;
  check(file, KOVAGETCOMPRESSION(h, &compression), "cannot read the compression switch");
  info.compressed = compression != 0;
  info.zlib = zlibBlocks(file);

  check(file, KOVAGETNUMBEROFCASES(h, &info.cases), "cannot read the number of cases");
  if (info.cases < 0) {
    std::int32_t estimate = 0;
    if (KOVAGETESTIMATEDNOFCASES(h, &estimate) == RC_OK) info.estimatedCases = estimate;
  }
  check(file, KOVAGETCASESIZE(h, &info.caseSizeBytes), "cannot read the case size");
  if (info.cases == 0) {
    // A count of 0 is also what a file holds while it is being written, and
    // after its writer stopped before closing it: count what is there.
    std::int32_t counted = 0;
    std::int16_t end = RC_OK;
    while ((end = KOVAREADCASERECORD(h)) == RC_OK) ++counted;
    if (counted > 0 || end != RC_W_END_OF_DATA) {
      info.countedCases = counted;
      info.countEnd = end;
    }
  }

  char weight[9] = {0};
  std::int16_t rc = KOVAGETCASEWEIGHTVAR(h, weight);
  if (rc == RC_OK) info.weight = std::string(weight);
  else if (rc == RC_BAD_WEIGHT_VAR) info.weightInvalid = true;
  else if (rc != RC_W_NO_WEIGHT_VAR) check(file, rc, "cannot read the weight variable");

  char* text = nullptr;
  rc = KOVAGETVARIABLESETS(h, &text);
  if (rc == RC_OK) info.variableSetsLength = static_cast<std::int32_t>(std::strlen(text));
  else if (rc != RC_W_NO_VAR_SETS) check(file, rc, "cannot read the variable sets");
  KOVAFREEVARIABLESETS(text);

  std::int16_t dateCount = 0;
  std::int32_t* dateValues = nullptr;
  rc = KOVAGETDATEVARIABLES(h, &dateCount, &dateValues);
  if (rc == RC_OK) info.dateVariableCount = dateCount;
  else if (rc != RC_W_NO_DATE_VARS) check(file, rc, "cannot read the date variables");
  KOVAFREEDATEVARIABLES(dateValues);

  text = nullptr;
  rc = KOVAGETMULTRESPDEFS(h, &text);
  if (rc == RC_OK) info.multipleResponseLength = static_cast<std::int32_t>(std::strlen(text));
  else if (rc != RC_W_NO_MULT_RESP) check(file, rc, "cannot read the multiple-response definitions");
  KOVAFREEMULTRESPDEFS(text);

  std::int32_t total = 0, tail = 0;
  rc = KOVAGETZEBINFO(h, &total, &tail);
  if (rc == RC_OK) info.zebLength = total;
  else if (rc != RC_W_NO_ZEB_DATA) check(file, rc, "cannot read the ZEB data");

  info.variables = readVariables(file, withValueLabels);
  return info;
}

}  // namespace kova_tool
