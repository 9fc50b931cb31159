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
std::int16_t readNextType(FileContext& ctx, std::int32_t* type) noexcept {
  return readInt32(ctx, type) ? RC_OK : RC_READ_FAILED;
}

// Appends a fresh entry behind lastVar with the next free slot number.
VarEntry* appendVarEntry(FileContext& ctx) noexcept {
  VarEntry* entry = create<VarEntry>();
  if (entry == nullptr) return nullptr;
  VarEntry* last = ctx.dict.vars.lastVar;
  if (last == nullptr) {
    entry->slotIndex = 1;
    ctx.dict.vars.firstVar = entry;
  } else {
    // Capped so that a hostile run of records cannot overflow the numbering;
    // such a dictionary is refused by the case size check anyway.
    std::int64_t slot = static_cast<std::int64_t>(last->slotIndex) + slotCount(last->varType);
    entry->slotIndex = slot > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<std::int32_t>(slot);
    last->next = entry;
  }
  ctx.dict.vars.lastVar = entry;
  return entry;
}

std::int16_t readIndexList(FileContext& ctx) noexcept {
  IndexList* list = ctx.aux.indexList;
  if (list == nullptr) {
    list = create<IndexList>();
    if (list == nullptr) return RC_OUT_OF_MEMORY;
    ctx.aux.indexList = list;
  }
  std::int32_t count, extra;
  if (!readInt32(ctx, &count) || count <= 0) return RC_BAD_FILE;
  if (!readInt32(ctx, &extra)) return RC_BAD_FILE;
  // The values must fit one block; a longer list is refused as damaged.
  if (static_cast<std::size_t>(count) > kMaxBlock / sizeof(std::int32_t)) return RC_BAD_FILE;
  std::int32_t* values = allocArray<std::int32_t>(static_cast<std::size_t>(count));
  if (values == nullptr) return RC_OUT_OF_MEMORY;
  freeBlock(list->values);
  list->values = values;
  list->count = count;
  list->extra = extra;
  if (!ctx.stream.readExact(values, static_cast<std::size_t>(count) * 4)) return RC_BAD_FILE;
  if (ctx.header.swapBytes)
    for (std::int32_t i = 0; i < count; ++i) swap32InPlace(&values[i]);
  return RC_OK;
}

std::int16_t skipDocument(FileContext& ctx) noexcept {
  std::int32_t lines;
  if (!readInt32(ctx, &lines) || lines < 0) return RC_BAD_FILE;
  // The lines are read, not sought past, so that a record the file cuts
  // short is refused as such; 64-bit, so no line count can wrap the size.
  if (!dropBytes(ctx.stream, static_cast<std::int64_t>(lines) * kDocumentLine)) return RC_BAD_FILE;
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
std::int16_t collectDocument(FileContext& ctx) noexcept {
  std::int32_t lines;
  if (!readInt32(ctx, &lines) || lines < 0) return RC_BAD_FILE;
  try {
    std::string text;
    if (!readBytesInto(ctx.stream, static_cast<std::int64_t>(lines) * kDocumentLine, text))
      return RC_BAD_FILE;
    for (std::int32_t i = 0; i < lines; ++i)
      ctx.collector->documentLines.push_back(
          text.substr(static_cast<std::size_t>(i) * kDocumentLine, kDocumentLine));
  } catch (...) {
    return RC_OUT_OF_MEMORY;
  }
  return RC_OK;
}

// With a collector: the record (subtype already read) is kept whole; 7/3 is
// also taken into the header as the classic reader takes it.
std::int16_t collectExtension(FileContext& ctx, std::int32_t subtype, std::int64_t offset) noexcept {
  std::int32_t size, count;
  if (!readInt32(ctx, &size) || !readInt32(ctx, &count) || size < 0 || count < 0) return RC_BAD_FILE;
  try {
    ctx.collector->extensions.emplace_back();
    CollectedExtension& e = ctx.collector->extensions.back();
    e.subtype = subtype;
    e.size = size;
    e.count = count;
    e.offset = offset;
    const std::int64_t bytes = static_cast<std::int64_t>(size) * static_cast<std::int64_t>(count);
    if (!readBytesInto(ctx.stream, bytes, e.payload)) return RC_READ_FAILED;
    if (subtype == 3) {
      if (size != 4 || count < 8) {
        ctx.collector->warnings.push_back("machine integer information (7/3) of " + std::to_string(count) +
                                          " elements of " + std::to_string(size) + " bytes: ignored");
        return RC_OK;
      }
      if (ctx.header.intInfo == nullptr && (ctx.header.intInfo = allocArray<std::int32_t>(8)) == nullptr)
        return RC_OUT_OF_MEMORY;
      for (int i = 0; i < 8; ++i) {
        std::int32_t v;
        std::memcpy(&v, e.payload.data() + 4 * i, 4);
        ctx.header.intInfo[i] = swap32(v, ctx.header.swapBytes != 0);
      }
    }
  } catch (...) {
    return RC_OUT_OF_MEMORY;
  }
  return RC_OK;
}

std::int16_t readExtension(FileContext& ctx) noexcept {
  std::int64_t offset = -1;
  if (ctx.collector != nullptr && (offset = ctx.stream.tell()) >= 0) offset -= 4;
  std::int32_t subtype;
  if (!ctx.stream.readExact(&subtype, 4)) return RC_READ_FAILED;
  if (ctx.header.swapBytes) swap32InPlace(&subtype);
  if (ctx.collector != nullptr && (subtype < 4 || subtype > 8))
    return collectExtension(ctx, subtype, offset);
  switch (subtype) {
    case 3:
      if (ctx.header.intInfo == nullptr && (ctx.header.intInfo = allocArray<std::int32_t>(8)) == nullptr)
        return RC_OUT_OF_MEMORY;
      return readIntInfo(ctx);
    case 4: {
      if (ctx.header.floatInfo == nullptr && (ctx.header.floatInfo = allocArray<double>(3)) == nullptr)
        return RC_OUT_OF_MEMORY;
      std::int16_t rc = readFloatInfo(ctx);
      if (rc == RC_OK) ctx.header.sysmisValue = ctx.header.floatInfo[0];
      return rc;
    }
    case 5: return readVarSetsRecord(ctx);
    case 6: return readDateVarsRecord(ctx);
    case 7: return readMultRespRecord(ctx);
    case 8: return readZebRecord(ctx);
    default: return skipExtension(ctx);
  }
}

std::int16_t readRecords(FileContext& ctx) noexcept {
  std::int16_t rc = readHeader(ctx);
  if (rc != RC_OK) return rc;

  std::int32_t type;
  if ((rc = readNextType(ctx, &type)) != RC_OK) return rc;
  if (type != kRecordVariable) return RC_VAR_RECORD_MISSING;
  while (type == kRecordVariable) {
    VarEntry* entry = appendVarEntry(ctx);
    if (entry == nullptr) return RC_OUT_OF_MEMORY;
    if ((rc = readVarRecord(ctx, *entry)) != RC_OK) return rc;
    if ((rc = readNextType(ctx, &type)) != RC_OK) return rc;
  }

  const VarEntry* last = ctx.dict.vars.lastVar;
  std::int64_t slots = last->slotIndex;
  if (last->varType >= 1) slots += (last->varType - 1) / 8;
  if (slots > kMaxCaseSlots) return RC_BAD_FILE;
  ctx.dict.caseSize = static_cast<std::uint16_t>(slots);

  if ((rc = repairReadNames(ctx)) != RC_OK) return rc;

  while (type == kRecordValueLabels) {
    if ((rc = readValueLabelSet(ctx)) != RC_OK) return rc;
    if ((rc = readNextType(ctx, &type)) != RC_OK) return rc;
  }
  if (type == kRecordIndexList) {
    if ((rc = readIndexList(ctx)) != RC_OK) return rc;
    if ((rc = readNextType(ctx, &type)) != RC_OK) return rc;
  }
  if (type == kRecordDocument) {
    if ((rc = ctx.collector != nullptr ? collectDocument(ctx) : skipDocument(ctx)) != RC_OK) return rc;
    if ((rc = readNextType(ctx, &type)) != RC_OK) return rc;
  }
  while (type == kRecordExtension) {
    if ((rc = readExtension(ctx)) != RC_OK) return rc;
    if ((rc = readNextType(ctx, &type)) != RC_OK) return rc;
  }
  if (type != kRecordTerminator) return RC_TERMINATOR_MISSING;
  if (readTerminatorFiller(ctx) != RC_OK) return RC_BAD_FILE;

  ctx.dataStart = ctx.stream.tell();
  if (ctx.dataStart < 0) return RC_READ_FAILED;
  return RC_OK;
}

}  // namespace

std::int16_t readDictionary(FileContext& ctx) noexcept { return readRecords(ctx); }

}  // namespace kova
