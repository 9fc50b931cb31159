/*
 * Holds, copies, writes and reads the auxiliary dictionary content that hangs off an AuxRecords.
 * Both text kinds share one set of helpers, while the date values have their own because their
 * elements are four bytes wide and may need swapping. Setters check their arguments first and then
 * drop the old content before allocating, so a refused call changes nothing but a failed
 * allocation leaves none. Readers attach each block to its holder before filling it, which lets
 * the destructor clean up after a failed read.
 */
#include "extensions/aux_records.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/record_io.h"
#include "core/file_context.h"
#include "extensions/zeb_data.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// Writes the 16-byte head of an extension record and then n bytes of data.
std::int16_t writeRecord(File& out, std::int32_t subtype, std::int32_t size, std::int32_t count,
                         const void* data, std::size_t n) noexcept {
  // The data is not attempted once the head has failed.
  if (!writeExtensionHead(out, subtype, size, count) || !out.write(data, n)) return RC_WRITE_FAILED;
  return RC_OK;
}

std::int16_t writeTextRecord(File& out, const TextRecord* record, std::int32_t subtype) noexcept {
  // Nothing to write counts as success, so a caller need not ask first whether a text is held.
  if (record == nullptr || record->length <= 0) return RC_OK;
  return writeRecord(out, subtype, 1, record->length, record->text,
                     static_cast<std::size_t>(record->length));
}

// Reads the element size and count that follow the subtype.
bool readSizeAndCount(File& in, bool swap, std::int32_t* size, std::int32_t* count) noexcept {
  return readInt32(in, swap, size) && readInt32(in, swap, count);
}

// Reads a 7/5 or 7/7 body into a fresh holder installed in slot.
std::int16_t readTextRecord(File& in, bool swap, TextRecord*& slot) noexcept {
  // The slot dangles only until the next line, which overwrites it even when no holder could be
  // made.
  releaseTextRecord(slot);
  slot = create<TextRecord>();
  if (slot == nullptr) return RC_OUT_OF_MEMORY;
  std::int32_t size, count;
  if (!readSizeAndCount(in, swap, &size, &count)) return RC_BAD_FILE;
  // Checked before the allocation, so a damaged count cannot ask for a huge or negative size.
  if (size != 1 || count < 1 || count > kMaxAuxTextLength) return RC_BAD_FILE;
  char* text = allocArray<char>(static_cast<std::size_t>(count) + 1);
  if (text == nullptr) return RC_OUT_OF_MEMORY;
  // The block belongs to the holder from here on, so the error return below needs no cleanup. The
  // length stays 0 until the text is complete, and until then writers and getters treat the record
  // as absent.
  slot->text = text;
  if (!in.readExact(text, static_cast<std::size_t>(count))) return RC_BAD_FILE;
  text[count] = '\0';
  slot->length = count;
  return RC_OK;
}

}  // namespace

// Frees whatever is held, including holders that a failed read left half filled.
AuxRecords::~AuxRecords() {
  if (indexList != nullptr) {
    freeBlock(indexList->values);
    destroy(indexList);
  }
  releaseTextRecord(varSets);
  releaseDateVars(dateVars);
  releaseTextRecord(multRespDefs);
  discardZebData(*this);
}

void releaseTextRecord(TextRecord* record) noexcept {
  if (record == nullptr) return;
  freeBlock(record->text);
  destroy(record);
}

void releaseDateVars(DateVars* record) noexcept {
  if (record == nullptr) return;
  freeBlock(record->values);
  destroy(record);
}

std::int16_t setTextRecord(TextRecord*& slot, const char* text, std::int16_t cleared) noexcept {
  std::size_t length = text == nullptr ? 0 : std::strlen(text);
  if (length > static_cast<std::size_t>(kMaxAuxTextLength)) return RC_OUT_OF_MEMORY;
  // The old text goes before the new one is copied, so text must not point into the held record.
  releaseTextRecord(slot);
  slot = nullptr;
  if (length == 0) return cleared;
  // The local owner frees the holder if copying the text fails; the slot is filled only once both
  // parts exist.
  Owned<TextRecord> record(create<TextRecord>());
  if (!record) return RC_OUT_OF_MEMORY;
  record->text = copyText(text, length);
  if (record->text == nullptr) return RC_OUT_OF_MEMORY;
  record->length = static_cast<std::int32_t>(length);
  slot = record.release();
  return RC_OK;
}

std::int16_t copyTextRecord(const TextRecord* record, char** out, std::int16_t none) noexcept {
  // Both this return and the failure below leave *out as it was.
  if (record == nullptr || record->length <= 0) return none;
  char* copy = copyText(record->text, static_cast<std::size_t>(record->length));
  if (copy == nullptr) return RC_OUT_OF_MEMORY;
  *out = copy;
  return RC_OK;
}

std::int16_t setDateVars(AuxRecords& aux, std::int16_t count, const std::int32_t* values) noexcept {
  // Accepts 9, 12, 15 and so on. The lower bound also rules out negative counts, so the cast on
  // the next line cannot wrap.
  if (count < 9 || count % 3 != 0) return RC_BAD_DATE_INFO;
  std::size_t bytes = static_cast<std::size_t>(count) * 4;
  if (bytes > kMaxBlock) return RC_OUT_OF_MEMORY;
  // Absent values cannot be copied: refused before anything changes.
  if (values == nullptr) return RC_BAD_DATE_INFO;
  if (aux.dateVars != nullptr) {
    // The holder is kept and only its values go. Clearing the pointer prevents a second free if
    // the allocation below fails.
    freeBlock(aux.dateVars->values);
    aux.dateVars->values = nullptr;
    aux.dateVars->count = 0;
  } else {
    aux.dateVars = create<DateVars>();
    if (aux.dateVars == nullptr) return RC_OUT_OF_MEMORY;
  }
  std::int32_t* copy = allocArray<std::int32_t>(static_cast<std::size_t>(count));
  if (copy == nullptr) {
    // The holder goes too, so a failure leaves a null pointer and not an empty list.
    releaseDateVars(aux.dateVars);
    aux.dateVars = nullptr;
    return RC_OUT_OF_MEMORY;
  }
  std::memcpy(copy, values, bytes);
  aux.dateVars->values = copy;
  aux.dateVars->count = count;
  return RC_OK;
}

std::int16_t copyDateVars(const AuxRecords& aux, std::int16_t* count, std::int32_t** values) noexcept {
  const DateVars* held = aux.dateVars;
  if (held == nullptr || held->count <= 0) return RC_W_NO_DATE_VARS;
  // The held count fits the 16-bit output: the setter takes a 16-bit count and the reader stops at
  // 16375.
  std::int32_t* copy = allocArray<std::int32_t>(static_cast<std::size_t>(held->count));
  if (copy == nullptr) return RC_OUT_OF_MEMORY;
  std::memcpy(copy, held->values, static_cast<std::size_t>(held->count) * 4);
  *values = copy;
  *count = static_cast<std::int16_t>(held->count);
  return RC_OK;
}

bool hasMultRespDefs(const AuxRecords& aux) noexcept {
  return aux.multRespDefs != nullptr && aux.multRespDefs->length > 0;
}

std::int16_t writeVarSetsRecord(File& out, const AuxRecords& aux) noexcept {
  return writeTextRecord(out, aux.varSets, kSubtypeVarSets);
}

std::int16_t writeMultRespRecord(File& out, const AuxRecords& aux) noexcept {
  return writeTextRecord(out, aux.multRespDefs, kSubtypeMultResp);
}

std::int16_t writeDateVarsRecord(File& out, const AuxRecords& aux) noexcept {
  const DateVars* held = aux.dateVars;
  if (held == nullptr || held->count <= 0) return RC_OK;
  // The values go out as they lie in memory, without swapping.
  return writeRecord(out, kSubtypeDateVars, 4, held->count, held->values,
                     static_cast<std::size_t>(held->count) * 4);
}

std::int16_t readVarSetsRecord(File& in, bool swap, AuxRecords& aux) noexcept {
  return readTextRecord(in, swap, aux.varSets);
}

std::int16_t readMultRespRecord(File& in, bool swap, AuxRecords& aux) noexcept {
  return readTextRecord(in, swap, aux.multRespDefs);
}

std::int16_t readDateVarsRecord(File& in, bool swap, AuxRecords& aux) noexcept {
  releaseDateVars(aux.dateVars);
  aux.dateVars = create<DateVars>();
  if (aux.dateVars == nullptr) return RC_OUT_OF_MEMORY;
  std::int32_t size, count;
  if (!readSizeAndCount(in, swap, &size, &count)) return RC_BAD_FILE;
  // Looser than setDateVars: a single value is accepted, and the count need not be a multiple of
  // 3. The largest count, 16375, takes 65500 bytes.
  if (size != 4 || count < 1 || count > kMaxReadDateValues) return RC_BAD_FILE;
  std::int32_t* values = allocArray<std::int32_t>(static_cast<std::size_t>(count));
  if (values == nullptr) return RC_OUT_OF_MEMORY;
  // Attached before the read so that a short file leaks nothing; the count follows once the values
  // are complete.
  aux.dateVars->values = values;
  if (!in.readExact(values, static_cast<std::size_t>(count) * 4)) return RC_BAD_FILE;
  aux.dateVars->count = count;
  // Bytes 00 00 00 09 load as 0x09000000 on a little-endian machine, and swapping makes them 9.
  if (swap)
    for (std::int32_t i = 0; i < count; ++i) swap32InPlace(&values[i]);
  return RC_OK;
}

}  // namespace kova
