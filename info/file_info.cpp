/*
 * Writes the settable fields of a HeaderInfo and copies its text and release numbers into
 * caller-supplied buffers. No buffer sizes are passed, so callers must provide enough room.
 */
#include "info/file_info.h"

#include <cstring>

#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {

// Null stores an empty string. The scan stops one past kIdStringLength, enough to detect excess
// text without reading further; a cut string is still stored, and the return code is then a
// warning.
std::int16_t setIdString(HeaderInfo& header, const char* text) noexcept {
  if (text == nullptr) text = "";
  std::size_t n = 0;
  while (n <= static_cast<std::size_t>(kIdStringLength) && text[n] != '\0') ++n;
  bool cut = n > static_cast<std::size_t>(kIdStringLength);
  if (cut) n = kIdStringLength;
  std::memcpy(header.idString, text, n);
  header.idString[n] = '\0';
  return cut ? RC_W_ID_TRUNCATED : RC_OK;
}

std::int16_t setCompression(HeaderInfo& header, std::int16_t on) noexcept {
  if (on != 0 && on != 1) return RC_BAD_COMPRESSION_SWITCH;
  header.compression = on;
  return RC_OK;
}

void copyIdString(const HeaderInfo& header, char* out) noexcept {
  std::memcpy(out, header.idString, sizeof header.idString);
}

void copySystemString(const HeaderInfo& header, char* out) noexcept {
  std::memcpy(out, header.systemString, sizeof header.systemString);
}

// Splits the stamp into 9 date and 8 time characters, so the outputs need 10 and 9 bytes with
// their terminators.
void copyTimeStamp(const HeaderInfo& header, char* date, char* time) noexcept {
  std::memcpy(date, header.timeStamp, 9);
  date[9] = '\0';
  std::memcpy(time, header.timeStamp + 9, 8);
  time[8] = '\0';
}

std::int16_t copyReleaseInfo(const HeaderInfo& header, std::int16_t out[8]) noexcept {
  if (header.intInfo == nullptr) return RC_INT_INFO_MISSING;
  // Keeps the low 16 bits of each entry: 70000 becomes 4464.
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(header.intInfo[i]) & 0xFFFFu));
  return RC_OK;
}

}  // namespace kova
