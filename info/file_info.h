// File-level information held in the header values: the file label (ID string),
// the compression switch, the system text, the creation time stamp and the
// release information of record 7/3.
#ifndef KOVA_INFO_FILE_INFO_H
#define KOVA_INFO_FILE_INFO_H

#include <cstdint>

namespace kova {

struct HeaderInfo;

// Characters of the file label.
constexpr int kIdStringLength = 64;

// Stores text (null taken as empty) as the file label: whole when it has at
// most 64 characters (RC_OK), else its first 64 (RC_W_ID_TRUNCATED).
std::int16_t setIdString(HeaderInfo& header, const char* text) noexcept;

// Sets the compression switch: 0 or 1, else RC_BAD_COMPRESSION_SWITCH with the
// switch unchanged.
std::int16_t setCompression(HeaderInfo& header, std::int16_t on) noexcept;

// Copies the file label with its NUL into out (65 bytes).
void copyIdString(const HeaderInfo& header, char* out) noexcept;

// Copies the system text with its NUL into out (41 bytes).
void copySystemString(const HeaderInfo& header, char* out) noexcept;

// Splits the time stamp: characters 0-8 and a NUL into date (10 bytes),
// characters 9-16 and a NUL into time (9 bytes).
void copyTimeStamp(const HeaderInfo& header, char* date, char* time) noexcept;

// The low 16 bits of each of the 8 values of record 7/3 into out; RC_OK, or
// RC_INT_INFO_MISSING (out untouched) when the file has no such record.
std::int16_t copyReleaseInfo(const HeaderInfo& header, std::int16_t out[8]) noexcept;

}  // namespace kova

#endif
