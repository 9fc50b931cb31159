// Opening and closing files: KOVAOPENWRITE, KOVAOPENREAD, KOVAOPENAPPEND,
// KOVACLOSEWRITE, KOVACLOSEAPPEND, KOVACLOSEREAD.
#include <cstring>

#include "cases/case_writer.h"
#include "conversions/constants.h"
#include "format/byte_order.h"
#include "format/dictionary_reader.h"
#include "frame/api_guard.h"
#include "frame/time_stamp.h"
#include "platform/memory.h"

namespace kova {
namespace {

// Product text of new files, behind "@(#) KOVA DATA FILE " in the header.
constexpr const char kSystemText[] = "MS WINDOWS Release 7.5 KOVAIO16.DLL";
// Record 7/3 of a new file: release 7.5.0 and five values written as they are.
constexpr std::int32_t kNewIntInfo[8] = {7, 5, 0, 720, 1, 1, 2, 2};

std::int16_t openExisting(const char* fileName, std::int16_t* handle, bool append) noexcept {
  int slot = findFreeSlot();
  if (slot < 0) return RC_HANDLE_TABLE_FULL;
  File stream;
  if (!stream.open(fileName, append ? File::Access::Update : File::Access::Read))
    return RC_OPEN_FAILED;
  if (createContext(slot) != RC_OK) return RC_OUT_OF_MEMORY;  // stream closes itself
  FileContext& ctx = *contextAt(static_cast<std::int16_t>(slot));
  *handle = static_cast<std::int16_t>(slot);
  ctx.stream = static_cast<File&&>(stream);
  ctx.sysmisValue = sysmisValue();
  ctx.committed = 1;
  ctx.mode = kModeRead;
  std::int16_t rc = readDictionary(ctx, append);
  // The cases found are in the file; the count at close never goes below
  // them.
  if (rc == RC_OK) ctx.written.inFile = ctx.caseCount;
  return rc;
}

}  // namespace
}  // namespace kova

using namespace kova;

extern "C" {

int16_t KOVAOPENWRITE(const char* fileName, int16_t* handle) {
  return noHandle([&]() -> std::int16_t {
    int slot = findFreeSlot();
    if (slot < 0) return RC_HANDLE_TABLE_FULL;
    File stream;
    if (!stream.open(fileName, File::Access::Write)) return RC_OPEN_FAILED;
    if (createContext(slot) != RC_OK) return RC_OUT_OF_MEMORY;
    FileContext& ctx = *contextAt(static_cast<std::int16_t>(slot));
    *handle = static_cast<std::int16_t>(slot);
    ctx.stream = static_cast<File&&>(stream);
    ctx.intInfo = allocArray<std::int32_t>(8);
    ctx.floatInfo = allocArray<double>(3);
    if (ctx.intInfo == nullptr || ctx.floatInfo == nullptr) {
      closeContext(ctx);
      return RC_OUT_OF_MEMORY;
    }
    copyPadded(ctx.systemString, kSystemText, static_cast<int>(sizeof kSystemText - 1));
    makeTimeStamp(ctx.timeStamp);
    ctx.committed = 0;
    ctx.mode = kModeWrite;
    std::memcpy(ctx.intInfo, kNewIntInfo, sizeof kNewIntInfo);
    ctx.floatInfo[0] = sysmisValue();
    ctx.floatInfo[1] = highestValue();
    ctx.floatInfo[2] = lowestValue();
    return RC_OK;
  });
}

int16_t KOVAOPENREAD(const char* fileName, int16_t* handle) {
  return noHandle([&] { return openExisting(fileName, handle, false); });
}

int16_t KOVAOPENAPPEND(const char* fileName, int16_t* handle) {
  return noHandle([&] { return openExisting(fileName, handle, true); });
}

int16_t KOVACLOSEWRITE(int16_t handle) {
  return withContext(handle, Group::B, [](FileContext& ctx) -> std::int16_t {
    // After a failed write of case data the header counts only the cases
    // known to be wholly in the file.
    std::int32_t count = 0;
    std::int16_t rc = finishCaseData(ctx, &count);
    // The case count field of the header, at offset 80.
    if (!ctx.stream.seek(80, File::Whence::Set) || !ctx.stream.write(&count, 4) || !ctx.stream.flush())
      rc = RC_WRITE_FAILED;
    discardFile(ctx);
    return rc;
  });
}

int16_t KOVACLOSEAPPEND(int16_t handle) { return KOVACLOSEWRITE(handle); }

int16_t KOVACLOSEREAD(int16_t handle) {
  return withContext(handle, Group::C, [](FileContext& ctx) -> std::int16_t {
    closeContext(ctx);
    return RC_OK;
  });
}

}  // extern "C"
