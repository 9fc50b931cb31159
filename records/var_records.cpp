// Variable records (type 2) and their continuation records.
//
// Variable record, all integers 32-bit in the writer's byte order, offsets
// from the start of the record:
//
//   0   4  record type            2
//   4   4  variable type          0 numeric, 1..255 string width
//   8   4  label flag             1 when a label follows, else 0
//  12   4  missing-value code     0, 1..3 discrete, -2 range, -3 range + one
//  16   4  print format           format word: decimals, width, type, 0
//  20   4  write format           same layout
//  24   8  name                   blank-padded, no NUL
//  32   4  label length L         only with label flag 1 (layout code >= 2)
//  36   L' label text             L characters and blanks up to a multiple of 4
//  ..  8n  missing values         n = |missing-value code|: doubles, or for a
//                                 string the value blank-padded to 8 bytes
//
// With a header layout code below 2 the label has no length field: it is a
// fixed 40-character field, blank-padded, at offset 32.
//
// Continuation record, one for every slot of a string after its first
// ((width + 7) / 8 - 1 of them), right behind the variable record:
//
//   0   4  record type            2
//   4   4  variable type          -1
//   8   4  label flag             0
//  12   4  missing-value code     0
//  16   4  print format           the variable's print format word
//  20   4  write format           the variable's write format word
//  24   8  name                   8 blanks
#include "records/var_records.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/record_io.h"
#include "core/file_context.h"
#include "records/extension_collector.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

constexpr std::int32_t kContinuationType = -1;
constexpr std::size_t kFixedPartSize = 32;  // record type through name
constexpr std::size_t kNameSize = 8;
constexpr std::int32_t kMaxKeptLabel = 256;    // longer labels are cut when read
constexpr std::size_t kOldLabelSize = 40;      // fixed label field of layout code < 2
constexpr std::size_t kMissingValueSize = 8;

void put32(unsigned char* p, std::int32_t v) noexcept { std::memcpy(p, &v, 4); }

// The 32 fixed bytes of a variable or continuation record.
void fixedPart(unsigned char out[kFixedPartSize], std::int32_t varType, std::int32_t hasLabel,
               std::int32_t missingCode, const VarEntry& v, const char* name) noexcept {
  put32(out + 0, kRecordVariable);
  put32(out + 4, varType);
  put32(out + 8, hasLabel);
  put32(out + 12, missingCode);
  put32(out + 16, static_cast<std::int32_t>(v.printFormat));
  put32(out + 20, static_cast<std::int32_t>(v.writeFormat));
  char padded[kNameSize + 1];
  copyPadded(padded, name, static_cast<int>(kNameSize));
  std::memcpy(out + 24, padded, kNameSize);
}

bool writeVariable(File& f, const VarEntry& v) noexcept {
  unsigned char fixed[kFixedPartSize];
  fixedPart(fixed, v.varType, v.hasLabel, v.missingCode, v, v.name);
  if (!f.write(fixed, sizeof fixed)) return false;

  if (v.hasLabel) {
    std::int32_t n = v.label != nullptr ? v.labelLength : 0;
    if (!f.write(&n, 4)) return false;
    if (n > 0 && !f.write(v.label, static_cast<std::size_t>(n))) return false;
    static const char kBlanks[4] = {' ', ' ', ' ', ' '};
    std::size_t pad = (4 - static_cast<std::size_t>(n) % 4) % 4;
    if (pad != 0 && !f.write(kBlanks, pad)) return false;
  }

  if (v.missingCode != 0) {
    std::int32_t n = v.missingCode < 0 ? -v.missingCode : v.missingCode;
    if (n > 3) n = 3;
    for (std::int32_t i = 0; i < n; ++i) {
      if (v.varType == 0) {
        if (!f.write(v.missingValues[i], kMissingValueSize)) return false;
      } else {
        char cell[kMissingValueSize + 1];
        copyPadded(cell, reinterpret_cast<const char*>(v.missingValues[i]),
                   static_cast<int>(kMissingValueSize));
        if (!f.write(cell, kMissingValueSize)) return false;
      }
    }
  }

  unsigned char cont[kFixedPartSize];
  fixedPart(cont, kContinuationType, 0, 0, v, "");
  for (std::int32_t i = 1; i < slotCount(v.varType); ++i)
    if (!f.write(cont, sizeof cont)) return false;
  return true;
}

// Whether code is a missing-value code a variable record may hold: none,
// one to three values, a range, or a range and one value.
bool validCode(std::int32_t code) noexcept {
  return code == 0 || code == 1 || code == 2 || code == 3 || code == -2 || code == -3;
}

// Size of a label of length L with its padding to a multiple of 4; computed
// in 64 bits so that a hostile length near the 32-bit limit cannot wrap.
std::int64_t paddedLabelSize(std::int32_t length) noexcept {
  return (static_cast<std::int64_t>(length) + 3) / 4 * 4;
}

std::int16_t readLabel(File& in, bool swap, std::int32_t layoutCode, VarEntry& v) noexcept {
  if (layoutCode < 2) {
    char* block = static_cast<char*>(allocBlock(kOldLabelSize + 1));
    if (block == nullptr) return RC_OUT_OF_MEMORY;
    v.label = block;
    v.labelLength = 0;
    if (!in.readExact(block, kOldLabelSize)) return RC_BAD_FILE;
    std::size_t n = kOldLabelSize;
    while (n > 0 && block[n - 1] == ' ') --n;
    block[n] = '\0';
    v.labelLength = static_cast<std::int32_t>(n);
    return RC_OK;
  }
  std::int32_t length;
  if (!readInt32(in, swap, &length) || length < 0) return RC_BAD_FILE;
  std::int32_t kept = length > kMaxKeptLabel ? kMaxKeptLabel : length;
  char* block = static_cast<char*>(allocBlock(static_cast<std::size_t>(kept) + 1));
  if (block == nullptr) return RC_OUT_OF_MEMORY;
  v.label = block;
  v.labelLength = 0;
  block[0] = '\0';
  if (!in.readExact(block, static_cast<std::size_t>(kept))) return RC_BAD_FILE;
  block[kept] = '\0';
  v.labelLength = kept;
  // The rest of an overlong label and the padding are read, not sought
  // past, so that a record cut short inside them is refused here.
  if (!dropBytes(in, paddedLabelSize(length) - kept)) return RC_BAD_FILE;
  return RC_OK;
}

std::int16_t skipContinuation(File& in, bool swap, std::int32_t layoutCode) noexcept {
  std::int32_t recordType, varType, labelFlag, code;
  if (!readInt32(in, swap, &recordType) || recordType != kRecordVariable) return RC_BAD_FILE;
  if (!readInt32(in, swap, &varType) || varType != kContinuationType) return RC_BAD_FILE;
  if (!readInt32(in, swap, &labelFlag) || (labelFlag != 0 && labelFlag != 1)) return RC_BAD_FILE;
  if (!readInt32(in, swap, &code) || code < 0 || code > 3) return RC_BAD_FILE;
  unsigned char ignored[kFixedPartSize - 16];  // both formats and the name
  if (!in.readExact(ignored, sizeof ignored)) return RC_BAD_FILE;
  if (labelFlag == 1) {
    std::int64_t skip;
    if (layoutCode < 2) {
      skip = static_cast<std::int64_t>(kOldLabelSize);
    } else {
      std::int32_t length;
      if (!readInt32(in, swap, &length) || length < 0) return RC_BAD_FILE;
      skip = paddedLabelSize(length);
    }
    if (!dropBytes(in, skip)) return RC_BAD_FILE;
  }
  for (std::int32_t i = 0; i < code; ++i) {
    unsigned char value[kMissingValueSize];
    if (!in.readExact(value, sizeof value)) return RC_BAD_FILE;
  }
  return RC_OK;
}

}  // namespace

std::int16_t writeVarRecords(File& out, const Dictionary& dict) noexcept {
  for (const VarEntry* v = dict.vars.firstVar; v != nullptr; v = v->next)
    if (!writeVariable(out, *v)) return RC_WRITE_FAILED;
  return RC_OK;
}

std::int16_t readVarRecord(File& in, bool swap, std::int32_t layoutCode, VarEntry& v,
                           ExtensionCollector* collector) noexcept {
  if (!readInt32(in, swap, &v.varType) || v.varType < 0 || v.varType > 255) return RC_BAD_FILE;
  if (!readInt32(in, swap, &v.hasLabel) || (v.hasLabel != 0 && v.hasLabel != 1)) return RC_BAD_FILE;
  if (!readInt32(in, swap, &v.missingCode) || !validCode(v.missingCode)) return RC_BAD_FILE;
  if (v.varType > 0 && v.missingCode < 0) return RC_BAD_FILE;
  // Missing values on a string wider than 8 are an old form; only a reader
  // of today's files takes them (their first 8 bytes, kept by the collector).
  const bool wideMissing = v.varType > 8 && v.missingCode != 0;
  if (wideMissing && collector == nullptr) return RC_BAD_FILE;
  std::int32_t print, write;
  if (!readInt32(in, swap, &print) || !readInt32(in, swap, &write)) return RC_BAD_FILE;
  v.printFormat = static_cast<std::uint32_t>(print);
  v.writeFormat = static_cast<std::uint32_t>(write);

  char name[kNameSize];
  if (!in.readExact(name, kNameSize)) return RC_BAD_FILE;
  std::size_t n = kNameSize;
  while (n > 0 && name[n - 1] == ' ') --n;
  std::memcpy(v.name, name, n);
  std::memset(v.name + n, 0, sizeof v.name - n);

  if (v.hasLabel == 1) {
    std::int16_t rc = readLabel(in, swap, layoutCode, v);
    if (rc != RC_OK) return rc;
  }

  std::int32_t count = v.missingCode < 0 ? -v.missingCode : v.missingCode;
  CollectedVariable* collected = nullptr;
  if (collector != nullptr) {
    try {
      collector->variables.emplace_back();
      collected = &collector->variables.back();
      collected->name.assign(v.name);
    } catch (...) {
      return RC_OUT_OF_MEMORY;
    }
  }
  if (wideMissing) v.missingCode = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    unsigned char value[kMissingValueSize];
    if (!in.readExact(value, sizeof value)) return RC_BAD_FILE;
    if (wideMissing) {
      try {
        collected->wideMissing.emplace_back(reinterpret_cast<const char*>(value), sizeof value);
      } catch (...) {
        return RC_OUT_OF_MEMORY;
      }
    } else if (v.varType == 0) {
      copy64(v.missingValues[i], value, swap);
    } else {
      std::memcpy(v.missingValues[i], value, static_cast<std::size_t>(v.varType));
      v.missingValues[i][v.varType] = 0;
    }
  }

  for (std::int32_t i = 0; i < (v.varType - 1) / 8; ++i) {
    std::int16_t rc = skipContinuation(in, swap, layoutCode);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

}  // namespace kova
