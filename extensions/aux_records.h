// Auxiliary dictionary records: variable sets (7/5), date variables (7/6)
// and multiple-response definitions (7/7).
//
// The library does not interpret any of them: a writing client hands the
// content over before the commit, the commit writes it, the dictionary reader
// stores it, and a reading client receives copies.
//
// Record layouts (32-bit integers in the file's byte order; this library
// writes little-endian):
//
//   offset  field          7/5 variable sets   7/6 date variables   7/7 mult. response
//   0       record type    7                   7                    7
//   4       subtype        5                   6                    7
//   8       element size   1                   4                    1
//   12      element count  text length         number of values     text length
//   16      data           text, no NUL        count 32-bit values  text, no NUL
#ifndef KOVA_EXTENSIONS_AUX_RECORDS_H
#define KOVA_EXTENSIONS_AUX_RECORDS_H

#include <cstdint>

namespace kova {

class File;
struct AuxRecords;

// Subtypes of the records of this unit.
constexpr std::int32_t kSubtypeVarSets = 5;
constexpr std::int32_t kSubtypeDateVars = 6;
constexpr std::int32_t kSubtypeMultResp = 7;

// Texts shorter than this are accepted by the setters (length + 1 bytes must
// fit a block with room to spare); the reader takes lengths 1 .. 32766.
constexpr std::int32_t kMaxAuxTextLength = 32766;
// The reader takes at most this many date values (count * 4 below 65504).
constexpr std::int32_t kMaxReadDateValues = 16375;

// A text held for record 7/5 or 7/7: length characters (at least 1) with a
// NUL behind them that is neither counted nor written.
struct TextRecord {
  std::int32_t length = 0;
  char* text = nullptr;  // owned block of length + 1 bytes
};

// The values held for record 7/6.
struct DateVars {
  std::int32_t count = 0;
  std::int32_t* values = nullptr;  // owned block of count values
};

// Release a holder with its content; null is ignored.
void releaseTextRecord(TextRecord* record) noexcept;
void releaseDateVars(DateVars* record) noexcept;

// Replaces *slot with a copy of text. Length 32767 or more: RC_OUT_OF_MEMORY
// and *slot untouched. Otherwise the old holder is released; an absent or
// empty text returns cleared (the warning of the caller) and leaves none; an
// allocation failure returns RC_OUT_OF_MEMORY and leaves none.
std::int16_t setTextRecord(TextRecord*& slot, const char* text, std::int16_t cleared) noexcept;

// Hands out a fresh NUL-terminated copy of the held text in *out (null when
// nothing is returned). None held: none (the caller's warning);
// RC_OUT_OF_MEMORY when the copy cannot be made.
std::int16_t copyTextRecord(const TextRecord* record, char** out, std::int16_t none) noexcept;

// Replaces the date values of aux with count values. count below 9 or not a
// multiple of 3: RC_BAD_DATE_INFO, nothing changed. count above 16376:
// RC_OUT_OF_MEMORY, nothing changed. Values absent (with an acceptable
// count): RC_BAD_DATE_INFO, nothing changed. An allocation failure
// returns RC_OUT_OF_MEMORY and leaves the file without date values.
std::int16_t setDateVars(AuxRecords& aux, std::int16_t count, const std::int32_t* values) noexcept;

// Hands out a fresh copy of the date values in *values and their number in
// *count. None held: RC_W_NO_DATE_VARS; RC_OUT_OF_MEMORY when the copy
// cannot be made (outputs stay null and 0).
std::int16_t copyDateVars(const AuxRecords& aux, std::int16_t* count, std::int32_t** values) noexcept;

// Whether non-empty multiple-response definitions are held (layout code 3).
bool hasMultRespDefs(const AuxRecords& aux) noexcept;

// Record writers of the commit: each writes its content of aux to out, and
// nothing when that content is absent or empty. RC_OK or RC_WRITE_FAILED.
std::int16_t writeVarSetsRecord(File& out, const AuxRecords& aux) noexcept;
std::int16_t writeDateVarsRecord(File& out, const AuxRecords& aux) noexcept;
std::int16_t writeMultRespRecord(File& out, const AuxRecords& aux) noexcept;

// Record readers of the dictionary reader, called after the record type 7
// and the subtype have been read from in (swap: the file's byte order is the
// opposite of ours); each replaces earlier content of its kind in aux.
// RC_OK, RC_BAD_FILE, RC_OUT_OF_MEMORY. On failure the holder keeps what it
// received and goes with the auxiliary records.
std::int16_t readVarSetsRecord(File& in, bool swap, AuxRecords& aux) noexcept;
std::int16_t readDateVarsRecord(File& in, bool swap, AuxRecords& aux) noexcept;
std::int16_t readMultRespRecord(File& in, bool swap, AuxRecords& aux) noexcept;

}  // namespace kova

#endif
