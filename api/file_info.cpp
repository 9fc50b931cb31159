// File information and the special values: KOVASETIDSTRING, KOVAGETIDSTRING,
// KOVASETCOMPRESSION, KOVAGETCOMPRESSION, KOVAGETSYSTEMSTRING,
// KOVAGETTIMESTAMP, KOVAGETRELEASEINFO, KOVASYSMISVAL, KOVAHOSTSYSMISVAL,
// KOVALOWHIGHVAL.
#include "core/constants.h"
#include "info/file_info.h"
#include "core/api_guard.h"

using namespace kova;

extern "C" {

// Runs in Group::A, the group of the setters that are allowed only in write mode before the
// commit.
int16_t KOVASETIDSTRING(int16_t handle, const char* idString) {
  return withContext(handle, Group::A, [&](FileContext& ctx) { return setIdString(ctx.header, idString); });
}

// Group::E accepts a handle in any mode. No buffer length is passed on, so the caller must provide
// room for the whole text.
int16_t KOVAGETIDSTRING(int16_t handle, char* idString) {
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    copyIdString(ctx.header, idString);
    return RC_OK;
  });
}

int16_t KOVASETCOMPRESSION(int16_t handle, int16_t compressionSwitch) {
  return withContext(handle, Group::A,
                     [&](FileContext& ctx) { return setCompression(ctx.header, compressionSwitch); });
}

// The 32-bit header field is reduced to its low 16 bits for the caller: 0 gives 0, 1 and 2 both
// give 1, and 65537 would give 1 as well. A caller therefore cannot tell the two compressed forms
// apart here.
int16_t KOVAGETCOMPRESSION(int16_t handle, int16_t* compressionSwitch) {
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    // Zlib blocks (2) hold compressed data as byte code (1) does.
    const std::int32_t c = ctx.header.compression == 2 ? 1 : ctx.header.compression;
    *compressionSwitch = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(c) & 0xFFFFu));
    return RC_OK;
  });
}

// As with the ID string, the caller's buffer size is not known here.
int16_t KOVAGETSYSTEMSTRING(int16_t handle, char* systemString) {
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    copySystemString(ctx.header, systemString);
    return RC_OK;
  });
}

// Both texts come from the same header, and both buffers must be provided by the caller.
int16_t KOVAGETTIMESTAMP(int16_t handle, char* date, char* time) {
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    copyTimeStamp(ctx.header, date, time);
    return RC_OK;
  });
}

// The array parameter is really a pointer, so the compiler does not check that eight elements are
// there. Unlike the text getters, this one passes on a status from the copy.
int16_t KOVAGETRELEASEINFO(int16_t handle, int16_t releaseInfo[8]) {
  return withContext(handle, Group::E,
                     [&](FileContext& ctx) { return copyReleaseInfo(ctx.header, releaseInfo); });
}

double KOVASYSMISVAL(void) { return sysmisValue(); }

// Written without any check, so the pointer must be valid.
void KOVAHOSTSYSMISVAL(double* value) { *value = sysmisValue(); }

void KOVALOWHIGHVAL(double* lowest, double* highest) {
  *lowest = lowestValue();
  *highest = highestValue();
}

}  // extern "C"
