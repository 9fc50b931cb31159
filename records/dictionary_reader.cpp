// The dictionary reader: the header, then the records in their fixed order
//   type 2 (one or more, with continuations), 3/4 pairs, at most one 5, at
//   most one 6, any number of 7, then 999 and its filler,
// each handed to the unit that owns it.
//
// Type 5 (index list): count (> 0), one further value, count values.
// Type 6 (document): a line count n, then n lines of 80 characters, read and
// dropped.
#include "records/dictionary_reader.h"

#include <cstring>
#include <string>

#include "core/constants.h"
#include "dictionary/var_names.h"
#include "extensions/aux_records.h"
#include "extensions/zeb_data.h"
#include "core/byte_order.h"
#include "records/case_count64.h"
#include "records/extension_collector.h"
#include "records/header_reader.h"
#include "core/record_io.h"
#include "records/value_label_records.h"
#include "records/var_records.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

constexpr std::int64_t kDocumentLine = 80;

// The next record type; RC_READ_FAILED on a short read.
std::int16_t readNextType(File& in, bool swap, std::int32_t* type) noexcept {
  return readInt32(in, swap, type) ? RC_OK : RC_READ_FAILED;
}

// Appends a fresh entry behind lastVar with the next free slot number.
VarEntry* appendVarEntry(VarTable& vars) noexcept {
  VarEntry* entry = create<VarEntry>();
  if (entry == nullptr) return nullptr;
  VarEntry* last = vars.lastVar;
  if (last == nullptr) {
    entry->slotIndex = 1;
    vars.firstVar = entry;
  } else {
    // Capped so that a hostile run of records cannot overflow the numbering;
    // such a dictionary is refused by the case size check anyway.
    std::int64_t slot = static_cast<std::int64_t>(last->slotIndex) + slotCount(last->varType);
    entry->slotIndex = slot > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<std::int32_t>(slot);
    last->next = entry;
  }
  vars.lastVar = entry;
  return entry;
}

std::int16_t readIndexList(File& in, bool swap, AuxRecords& aux) noexcept {
  IndexList* list = aux.indexList;
  if (list == nullptr) {
    list = create<IndexList>();
    if (list == nullptr) return RC_OUT_OF_MEMORY;
    aux.indexList = list;
  }
  std::int32_t count, extra;
  if (!readInt32(in, swap, &count) || count <= 0) return RC_BAD_FILE;
  if (!readInt32(in, swap, &extra)) return RC_BAD_FILE;
  // The values must fit one block; a longer list is refused as damaged.
  if (static_cast<std::size_t>(count) > kMaxBlock / sizeof(std::int32_t)) return RC_BAD_FILE;
  std::int32_t* values = allocArray<std::int32_t>(static_cast<std::size_t>(count));
  if (values == nullptr) return RC_OUT_OF_MEMORY;
  freeBlock(list->values);
  list->values = values;
  list->count = count;
  list->extra = extra;
  if (!in.readExact(values, static_cast<std::size_t>(count) * 4)) return RC_BAD_FILE;
  if (swap)
    for (std::int32_t i = 0; i < count; ++i) swap32InPlace(&values[i]);
  return RC_OK;
}

std::int16_t skipDocument(File& in, bool swap) noexcept {
  std::int32_t lines;
  if (!readInt32(in, swap, &lines) || lines < 0) return RC_BAD_FILE;
  // The lines are read, not sought past, so that a record the file cuts
  // short is refused as such; 64-bit, so no line count can wrap the size.
  if (!dropBytes(in, static_cast<std::int64_t>(lines) * kDocumentLine)) return RC_BAD_FILE;
  return RC_OK;
}

// Reads n bytes into out in pieces, so that what is allocated never runs
// ahead of what the file holds; false on a short read.
bool readBytesInto(File& stream, std::int64_t n, std::string& out) {
  constexpr std::int64_t kPiece = 65536;
  while (n > 0) {
    const std::size_t take = static_cast<std::size_t>(n > kPiece ? kPiece : n);
    const std::size_t at = out.size();
    out.resize(at + take);
    if (!stream.readExact(&out[at], take)) return false;
    n -= static_cast<std::int64_t>(take);
  }
  return true;
}

// With a collector: the document lines are kept.
std::int16_t collectDocument(File& in, bool swap, ExtensionCollector& collector) noexcept {
  std::int32_t lines;
  if (!readInt32(in, swap, &lines) || lines < 0) return RC_BAD_FILE;
  try {
    std::string text;
    if (!readBytesInto(in, static_cast<std::int64_t>(lines) * kDocumentLine, text))
      return RC_BAD_FILE;
    for (std::int32_t i = 0; i < lines; ++i)
      collector.documentLines.push_back(
          text.substr(static_cast<std::size_t>(i) * kDocumentLine, kDocumentLine));
  } catch (...) {
    return RC_OUT_OF_MEMORY;
  }
  return RC_OK;
}

// With a collector: the record (subtype already read) is kept whole; 7/3 is
// also taken into the header as the classic reader takes it.
std::int16_t collectExtension(File& in, HeaderInfo& header, ExtensionCollector& collector, std::int32_t subtype,
                              std::int64_t offset) noexcept {
  const bool swap = header.swapBytes != 0;
  std::int32_t size, count;
  if (!readInt32(in, swap, &size) || !readInt32(in, swap, &count) || size < 0 || count < 0) return RC_BAD_FILE;
  try {
    collector.extensions.emplace_back();
    CollectedExtension& e = collector.extensions.back();
    e.subtype = subtype;
    e.size = size;
    e.count = count;
    e.offset = offset;
    const std::int64_t bytes = static_cast<std::int64_t>(size) * static_cast<std::int64_t>(count);
    if (!readBytesInto(in, bytes, e.payload)) return RC_READ_FAILED;
    if (subtype == 3) {
      if (size != 4 || count < 8) {
        collector.warnings.push_back("machine integer information (7/3) of " + std::to_string(count) +
                                          " elements of " + std::to_string(size) + " bytes: ignored");
        return RC_OK;
      }
      if (header.intInfo == nullptr && (header.intInfo = allocArray<std::int32_t>(8)) == nullptr)
        return RC_OUT_OF_MEMORY;
      for (int i = 0; i < 8; ++i) {
        std::int32_t v;
        std::memcpy(&v, e.payload.data() + 4 * i, 4);
        header.intInfo[i] = swap32(v, swap);
      }
    }
  } catch (...) {
    return RC_OUT_OF_MEMORY;
  }
  return RC_OK;
}

// An extension record after its type: the subtype, then the body, handed to
// the reader of that subtype (the machine information into the header
// values, records 7/5 to 7/8 into the auxiliary records); with a collector,
// every other record is kept whole by it.
std::int16_t readExtension(File& in, HeaderInfo& header, AuxRecords& aux, ExtensionCollector* collector) noexcept {
  const bool swap = header.swapBytes != 0;
  std::int64_t offset = -1;
  if (collector != nullptr && (offset = in.tell()) >= 0) offset -= 4;
  std::int32_t subtype;
  if (!in.readExact(&subtype, 4)) return RC_READ_FAILED;
  if (swap) swap32InPlace(&subtype);
  if (collector != nullptr && (subtype < 4 || subtype > 8))
    return collectExtension(in, header, *collector, subtype, offset);
  switch (subtype) {
    case 3:
      if (header.intInfo == nullptr && (header.intInfo = allocArray<std::int32_t>(8)) == nullptr)
        return RC_OUT_OF_MEMORY;
      return readIntInfo(in, swap, header);
    case 4: {
      if (header.floatInfo == nullptr && (header.floatInfo = allocArray<double>(3)) == nullptr)
        return RC_OUT_OF_MEMORY;
      std::int16_t rc = readFloatInfo(in, swap, header);
      if (rc == RC_OK) header.sysmisValue = header.floatInfo[0];
      return rc;
    }
    case 5: return readVarSetsRecord(in, swap, aux);
    case 6: return readDateVarsRecord(in, swap, aux);
    case 7: return readMultRespRecord(in, swap, aux);
    case 8: return readZebRecord(in, swap, aux);
    case kSubtypeCaseCount64: return readCaseCount64Place(in, swap, header);
    default: return skipExtension(in, swap);
  }
}

std::int16_t readRecords(FileContext& ctx) noexcept {
  File& in = ctx.stream;
  std::int16_t rc = readHeader(in, ctx.header, ctx.dict.weightIndex);
  if (rc != RC_OK) return rc;
  // Known from here on: the byte order and the layout code of the file.
  const bool swap = ctx.header.swapBytes != 0;
  const std::int32_t layoutCode = ctx.header.layoutCode;

  std::int32_t type;
  if ((rc = readNextType(in, swap, &type)) != RC_OK) return rc;
  if (type != kRecordVariable) return RC_VAR_RECORD_MISSING;
  while (type == kRecordVariable) {
    VarEntry* entry = appendVarEntry(ctx.dict.vars);
    if (entry == nullptr) return RC_OUT_OF_MEMORY;
    if ((rc = readVarRecord(in, swap, layoutCode, *entry, ctx.collector)) != RC_OK) return rc;
    if ((rc = readNextType(in, swap, &type)) != RC_OK) return rc;
  }

  const VarEntry* last = ctx.dict.vars.lastVar;
  std::int64_t slots = last->slotIndex;
  if (last->varType >= 1) slots += (last->varType - 1) / 8;
  if (slots > kMaxCaseSlots) return RC_BAD_FILE;
  ctx.dict.caseSize = static_cast<std::uint16_t>(slots);

  // A reader of today's files names the variables itself (from the names
  // as stored, which the collector keeps): their classic names are neither
  // repaired nor indexed for it.
  if (ctx.collector == nullptr && (rc = repairReadNames(ctx.dict.vars)) != RC_OK) return rc;

  {
    LabelSetReader labels;  // linear time for any number of sets
    while (type == kRecordValueLabels) {
      if ((rc = readValueLabelSet(in, swap, layoutCode, ctx.dict, &labels, ctx.collector)) != RC_OK) return rc;
      if ((rc = readNextType(in, swap, &type)) != RC_OK) return rc;
    }
  }
  if (type == kRecordIndexList) {
    if ((rc = readIndexList(in, swap, ctx.aux)) != RC_OK) return rc;
    if ((rc = readNextType(in, swap, &type)) != RC_OK) return rc;
  }
  if (type == kRecordDocument) {
    if ((rc = ctx.collector != nullptr ? collectDocument(in, swap, *ctx.collector) : skipDocument(in, swap)) != RC_OK)
      return rc;
    if ((rc = readNextType(in, swap, &type)) != RC_OK) return rc;
  }
  while (type == kRecordExtension) {
    if ((rc = readExtension(in, ctx.header, ctx.aux, ctx.collector)) != RC_OK) return rc;
    if ((rc = readNextType(in, swap, &type)) != RC_OK) return rc;
  }
  if (type != kRecordTerminator) return RC_TERMINATOR_MISSING;
  if (readTerminatorFiller(in) != RC_OK) return RC_BAD_FILE;

  ctx.dataStart = in.tell();
  if (ctx.dataStart < 0) return RC_READ_FAILED;
  return RC_OK;
}

}  // namespace

std::int16_t readDictionary(FileContext& ctx) noexcept { return readRecords(ctx); }

}  // namespace kova
