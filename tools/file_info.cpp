/*
 * Copies what an open system file says about itself into plain structs, by querying the C reader
 * behind a ReadHandle. Nearly every query passes its status to file.check along with words for
 * what was being read. Returned texts are copied into strings straight away, so the results hold
 * no pointers into the reader. readFileInfo collects the facts about the file, calls readVariables
 * for the dictionary, and last of all, if no positive case count is recorded, reads through the
 * case data to count them.
 */
#include "file_info.h"

#include <cmath>

#include "failure.h"

namespace kova_tool {
namespace {

// Null gives an empty string, for callers that need not tell absent from empty. The explicit
// length means the text need not end in a zero byte.
std::string text(const char* s, std::size_t n) { return s ? std::string(s, n) : std::string(); }

// Unlike text(), keeps null apart from a text of length 0: the first means there is none, the
// second that it is there but empty.
std::optional<std::string> optionalText(const char* s, std::size_t n) {
  if (!s) return std::nullopt;
  return std::string(s, n);
}

// Open range ends arrive as infinities: minus infinity becomes Lowest, plus infinity Highest. Any
// other value keeps the default kind Number.
MissingValue numberValue(double v) {
  MissingValue m;
  if (std::isinf(v)) m.kind = v < 0 ? MissingValue::Lowest : MissingValue::Highest;
  m.number = v;
  return m;
}

// var is a 0-based variable index, or -1 for the attributes of the file itself. whose is used only
// in the error messages.
std::vector<AttributeInfo> readAttributes(const ReadHandle& file, std::int32_t var, const std::string& whose) {
  kova_reader* r = file.get();
  std::size_t count = 0;
  file.check(kova_reader_attribute_count(r, var, &count), "cannot count the attributes of " + whose);
  std::vector<AttributeInfo> out;
  for (std::size_t i = 0; i < count; ++i) {
    AttributeInfo a;
    // The real number of values is known only after the first query, which overwrites this 1. With
    // three values, the query for j = 0 sets values to 3 and the loop goes on to j = 1 and 2.
    std::size_t values = 1;
    for (std::size_t j = 0; j < values; ++j) {
      const char *name = nullptr, *value = nullptr;
      std::size_t nameLen = 0, valueLen = 0;
      file.check(kova_reader_attribute(r, var, i, j, &name, &nameLen, &values, &value, &valueLen),
                 "cannot read an attribute of " + whose);
      if (values == 0) break;
      a.name = text(name, nameLen);
      a.values.push_back(text(value, valueLen));
    }
    out.push_back(std::move(a));
  }
  return out;
}

// Needs var.name and var.width filled beforehand: the name for error messages, the width to tell
// numbers from texts.
void readMissing(const ReadHandle& file, std::int32_t index, VariableInfo& var) {
  kova_reader* r = file.get();
  std::size_t count = 0;
  int hasRange = 0;
  double low = 0, high = 0;
  file.check(kova_reader_var_missing(r, index, &count, &hasRange, &low, &high),
             "cannot read the missing values of " + var.name);
  if (hasRange) {
    var.missing.hasRange = true;
    var.missing.low = numberValue(low);
    var.missing.high = numberValue(high);
  }
  for (std::size_t i = 0; i < count; ++i) {
    double number = 0;
    const char* s = nullptr;
    std::size_t n = 0;
    file.check(kova_reader_var_missing_value(r, index, i, &number, &s, &n),
               "cannot read the missing values of " + var.name);
    MissingValue m;
    // Width 0 marks a numeric variable, whose value is in number; otherwise the value is the text
    // in s. MissingValue starts as kind Number, so only the text branch sets it.
    if (var.width == 0) {
      m.number = number;
    } else {
      m.kind = MissingValue::Text;
      m.text = text(s, n);
    }
    var.missing.values.push_back(std::move(m));
  }
}

// The count is stored in either case; keep decides whether the labels themselves are fetched too.
// var.width must already be set, as it selects the list that receives them.
void readValueLabels(const ReadHandle& file, std::int32_t index, VariableInfo& var, bool keep) {
  kova_reader* r = file.get();
  std::size_t count = 0;
  file.check(kova_reader_value_label_count(r, index, &count), "cannot read the value labels of " + var.name);
  var.valueLabelCount = static_cast<int>(count);
  if (!keep) return;
  for (std::size_t i = 0; i < count; ++i) {
    double number = 0;
    const char *value = nullptr, *label = nullptr;
    std::size_t valueLen = 0, labelLen = 0;
    file.check(kova_reader_value_label(r, index, i, &number, &value, &valueLen, &label, &labelLen),
               "cannot read the value labels of " + var.name);
    if (var.width == 0)
      var.numericLabels.emplace_back(number, text(label, labelLen));
    else
      var.stringLabels.emplace_back(text(value, valueLen), text(label, labelLen));
  }
}

// which is 0 for the print format and 1 for the write format. The call also delivers type, width
// and decimals, but only the format's name is passed on.
std::string formatName(const ReadHandle& file, std::int32_t index, int which, const std::string& name) {
  int type = 0, width = 0, decimals = 0;
  const char* s = nullptr;
  std::size_t n = 0;
  file.check(kova_reader_var_format(file.get(), index, which, &type, &width, &decimals, &s, &n),
             std::string("cannot read the ") + (which == 0 ? "print" : "write") + " format of " + name);
  return text(s, n);
}

}  // namespace

// The results are string literals, so callers never free them. Without a default case, compilers
// can warn when an enumerator is not handled; a number outside the list falls through to the last
// return.
const char* kovaStatusText(kova_status status) {
  switch (status) {
    case KOVA_OK: return "success";
    case KOVA_E_MISUSE: return "misuse of the library";
    case KOVA_E_RANGE: return "out of range";
    case KOVA_E_STATE: return "not allowed now";
    case KOVA_E_NOMEM: return "out of memory";
    case KOVA_E_OPEN: return "cannot be opened";
    case KOVA_E_READ: return "reading failed";
    case KOVA_E_WRITE: return "writing failed";
    case KOVA_E_BAD_FILE: return "not a valid system file";
    case KOVA_E_CORRUPT: return "the case data are corrupt";
    case KOVA_E_ENCODING: return "a text that does not decode";
    case KOVA_E_NAME: return "a bad variable name";
    case KOVA_E_VALUE: return "a value that does not fit";
    case KOVA_E_EMPTY: return "no variables";
    case KOVA_E_INCOMPATIBLE: return "incompatible file";
    case KOVA_E_INTERNAL: return "internal failure";
  }
  return "unknown status";
}

std::vector<VariableInfo> readVariables(const ReadHandle& file, bool withValueLabels) {
  kova_reader* r = file.get();
  std::int64_t cases = 0;
  std::int32_t count = 0, weight = -1;
  int compression = 0;
  // Only count is used here; the other outputs are just arguments the call takes.
  file.check(kova_reader_file_info(r, &cases, &count, &compression, &weight), "cannot count the variables");
  std::vector<VariableInfo> vars;
  // A negative count cast to size_t would become a huge reservation; it reserves nothing instead,
  // and the loop below does not run.
  vars.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (std::int32_t i = 0; i < count; ++i) {
    VariableInfo var;
    var.position = i + 1;
    const char *name = nullptr, *shortName = nullptr;
    std::size_t nameLen = 0, shortLen = 0;
    std::int32_t width = 0;
    file.check(kova_reader_var_name(r, i, &name, &nameLen, &shortName, &shortLen, &width),
               "cannot read variable " + std::to_string(i + 1));
    var.name = text(name, nameLen);
    var.shortName = text(shortName, shortLen);
    // Name and width have to be in place before readMissing and readValueLabels, which read both
    // from var.
    var.width = width;

    const char* label = nullptr;
    std::size_t labelLen = 0;
    file.check(kova_reader_var_label(r, i, &label, &labelLen), "cannot read the label of " + var.name);
    var.label = optionalText(label, labelLen);
    var.print = formatName(file, i, 0, var.name);
    var.write = formatName(file, i, 1, var.name);
    // The call takes this one as a 32-bit integer, so it goes through a local, while the other
    // three are written straight into var.
    std::int32_t displayWidth = 0;
    file.check(kova_reader_var_display(r, i, &var.measure, &displayWidth, &var.alignment, &var.role),
               "cannot read the display parameters of " + var.name);
    var.displayWidth = displayWidth;
    readMissing(file, i, var);
    readValueLabels(file, i, var, withValueLabels);
    var.attributes = readAttributes(file, i, var.name);
    vars.push_back(std::move(var));
  }
  return vars;
}

FileInfo readFileInfo(const ReadHandle& file, bool withValueLabels) {
  kova_reader* r = file.get();
  FileInfo info;
  info.path = file.path();

  std::int32_t count = 0, weight = -1;
  file.check(kova_reader_file_info(r, &info.cases, &count, &info.compression, &weight),
             "cannot read the file information");
  // These four are reused by the queries that follow, so each result must be copied before the
  // next call overwrites it.
  const char *s = nullptr, *t = nullptr;
  std::size_t n = 0, m = 0;
  file.check(kova_reader_file_label(r, &s, &n), "cannot read the file label");
  info.label = optionalText(s, n);
  file.check(kova_reader_creation(r, &s, &n, &t, &m), "cannot read the time stamp");
  info.date = text(s, n);
  info.time = text(t, m);
  file.check(kova_reader_product(r, &s, &n), "cannot read the product text");
  info.product = text(s, n);
  file.check(kova_reader_encoding(r, &s, &n), "cannot read the encoding");
  info.encoding = text(s, n);
  file.check(kova_reader_case_slots(r, &info.caseSlots), "cannot read the case size");
  // Asked only for zlib compression; for other files info.zlib stays unset, which tells them from
  // a zlib file with 0 blocks.
  if (info.compression == KOVA_COMPRESSION_ZLIB) {
    FileInfo::ZlibBlocks z;
    file.check(kova_reader_zlib_blocks(r, &z.blocks, &z.blockSize, &z.byteCodeBytes, &z.compressedBytes),
               "cannot read the zlib blocks");
    info.zlib = z;
  }

  std::size_t documents = 0;
  file.check(kova_reader_document_count(r, &documents), "cannot count the document lines");
  for (std::size_t i = 0; i < documents; ++i) {
    file.check(kova_reader_document(r, i, &s, &n), "cannot read document line " + std::to_string(i + 1));
    info.documents.push_back(text(s, n));
  }
  info.attributes = readAttributes(file, -1, "the file");
  file.check(kova_reader_variable_sets(r, &s, &n), "cannot read the variable sets");
  // Only the length is kept, not the text. A null pointer leaves the field unset, so no record
  // differs from an empty one.
  if (s) info.variableSetsLength = n;
  file.check(kova_reader_mr_set_count(r, &info.mrSetCount), "cannot count the multiple-response sets");
  // Negative means the record is absent, hence the start at -1; a 0 is a real count and is stored.
  std::int32_t dateValues = -1, zebBytes = -1;
  file.check(kova_reader_auxiliary(r, &dateValues, &zebBytes), "cannot read the auxiliary records");
  if (dateValues >= 0) info.dateVariableCount = dateValues;
  if (zebBytes >= 0) info.zebLength = zebBytes;
  for (std::size_t i = 0; i < kova_reader_warning_count(r); ++i) info.warnings.push_back(kova_reader_warning(r, i));

  info.variables = readVariables(file, withValueLabels);
  // weight is a 0-based index into the dictionary, negative when there is none. It can be turned
  // into a name only after the variables are read, and an index past the end leaves info.weight
  // unset.
  if (weight >= 0 && static_cast<std::size_t>(weight) < info.variables.size())
    info.weight = info.variables[static_cast<std::size_t>(weight)].name;

  if (info.cases <= 0) {
    // A count of 0 is also what a file holds while it is being written, and
    // after its writer stopped before closing it; a file may also not
    // record its count: count what is there.
    std::int64_t counted = 0, got = 0;
    kova_status end = KOVA_OK;
    do {
      // No columns are requested, so cases are counted without fetching values, up to 65536 a
      // call. With full batches, 150000 cases come as 65536, 65536 and 18928, and a call that
      // yields 0 ends the loop.
      end = kova_reader_read_columns(r, 1 << 16, nullptr, 0, &got);
      // Added before the status is tested, so whole cases delivered by a call that then fails
      // still count.
      counted += got;
    } while (end == KOVA_OK && got > 0);
    // A recorded 0 confirmed by a clean end with no cases leaves countedCases at -1. A file that
    // records no count gets the result even when it is 0. A failure is kept in countEnd rather
    // than thrown, so the rest of the description still reaches the caller.
    if (counted > 0 || end != KOVA_OK || info.cases < 0) {
      info.countedCases = counted;
      info.countEnd = end;
    }
  }
  return info;
}

}  // namespace kova_tool
