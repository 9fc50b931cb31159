// Exported functions that add, find and list variables: KOVASETVARNAME,
// KOVAGETVARHANDLE, KOVAGETVARNAMES, KOVAFREEVARNAMES,
// KOVAGETNUMBEROFVARIABLES, KOVAGETVARINFO.
#include <cstring>

#include "dictionary/var_names.h"
#include "core/api_guard.h"
#include "platform/memory.h"

namespace kova {
namespace {

constexpr std::uint32_t kDefaultNumericFormat = 0x00050802;  // type 5, width 8, 2 decimals
constexpr std::uint32_t kStringFormatType = 1;

std::uint32_t defaultFormat(std::int32_t varType) noexcept {
  if (varType == 0) return kDefaultNumericFormat;
  return (kStringFormatType << 16) | (static_cast<std::uint32_t>(varType) << 8);
}

// Slots used by the variables defined so far.
std::int32_t slotsInUse(const VarTable& table) noexcept {
  const VarEntry* last = table.lastVar;
  return last == nullptr ? 0 : last->slotIndex + slotCount(last->varType) - 1;
}

std::int32_t countVars(const VarTable& table) noexcept {
  std::int32_t n = 0;
  for (const VarEntry* v = table.firstVar; v != nullptr; v = v->next) ++n;
  return n;
}

// Builds fresh copies of every name (9 bytes each) and the low 16 bits of
// every type, in dictionary order. On failure every block made here is
// released and the outputs are 0 and null.
std::int16_t buildNameArrays(const VarTable& table, std::int16_t* count, char*** names,
                             std::int16_t** types) noexcept {
  *count = 0;
  *names = nullptr;
  *types = nullptr;
  std::int32_t n = countVars(table);
  if (n == 0) return RC_BAD_FILE;
  // The case-size limit keeps n at 8188 or less, so it fits the count.
  OwnedBlock<char*> nameArray(allocArray<char*>(static_cast<std::size_t>(n)));
  OwnedBlock<std::int16_t> typeArray(allocArray<std::int16_t>(static_cast<std::size_t>(n)));
  if (!nameArray || !typeArray) return RC_OUT_OF_MEMORY;
  std::int32_t i = 0;
  for (const VarEntry* v = table.firstVar; v != nullptr; v = v->next, ++i) {
    char* copy = static_cast<char*>(allocBlock(sizeof v->name));
    if (copy == nullptr) {
      for (std::int32_t j = 0; j < i; ++j) freeBlock(nameArray.get()[j]);
      return RC_OUT_OF_MEMORY;
    }
    std::memcpy(copy, v->name, sizeof v->name);
    copy[sizeof v->name - 1] = '\0';
    nameArray.get()[i] = copy;
    typeArray.get()[i] = static_cast<std::int16_t>(v->varType);
  }
  *count = static_cast<std::int16_t>(n);
  *names = nameArray.release();
  *types = typeArray.release();
  return RC_OK;
}

}  // namespace
}  // namespace kova

using namespace kova;

extern "C" {

int16_t KOVASETVARNAME(int16_t handle, const char* varName, int16_t varType) {
  return withContext(handle, Group::A, [&](FileContext& ctx) -> std::int16_t {
    if (varType < 0 || varType > 255) return RC_BAD_VAR_TYPE;
    char name[9] = {};
    if (normalizeVarName(varName, name) != RC_OK) return RC_BAD_VAR_NAME;
    if (!checkVarName(name, std::strlen(name))) return RC_BAD_VAR_NAME;
    if (findVar(ctx.dict.vars, name) != nullptr) return RC_VAR_NAME_TAKEN;
    std::int32_t used = slotsInUse(ctx.dict.vars);
    if ((used + slotCount(varType)) * 8 > static_cast<std::int32_t>(kMaxBlock))
      return RC_OUT_OF_MEMORY;
    VarEntry* v = create<VarEntry>();
    if (v == nullptr) return RC_OUT_OF_MEMORY;
    v->varType = varType;
    v->printFormat = defaultFormat(varType);
    v->writeFormat = v->printFormat;
    v->slotIndex = used + 1;
    std::memcpy(v->name, name, sizeof name);
    // Entered into the hash before it joins the chain, so a failure leaves
    // the dictionary as it was.
    if (addVarToTable(ctx.dict.vars, v) != RC_OK) {
      destroy(v);
      return RC_OUT_OF_MEMORY;
    }
    if (ctx.dict.vars.firstVar == nullptr) ctx.dict.vars.firstVar = v;
    if (ctx.dict.vars.lastVar != nullptr) ctx.dict.vars.lastVar->next = v;
    ctx.dict.vars.lastVar = v;
    return RC_OK;
  });
}

int16_t KOVAGETVARHANDLE(int16_t handle, const char* varName, VarHandle* varHandle) {
  return withContext(handle, Group::D, [&](FileContext& ctx) -> std::int16_t {
    VarEntry* v = nullptr;
    std::int16_t rc = lookupVar(ctx, varName, &v);
    if (rc != RC_OK) return rc;
    VarHandle h;
    std::uint32_t slot = static_cast<std::uint32_t>(v->slotIndex);
    h.bytes[0] = static_cast<unsigned char>(slot);
    h.bytes[1] = static_cast<unsigned char>(slot >> 8);
    h.bytes[2] = static_cast<unsigned char>(slot >> 16);
    h.bytes[3] = static_cast<unsigned char>(slot >> 24);
    h.bytes[4] = static_cast<unsigned char>(v->writeFormat >> 16);
    h.bytes[5] = static_cast<unsigned char>(v->writeFormat >> 8);
    h.bytes[6] = static_cast<unsigned char>(v->writeFormat);
    h.bytes[7] = static_cast<unsigned char>(v->varType);
    *varHandle = h;
    return RC_OK;
  });
}

int16_t KOVAGETVARNAMES(int16_t handle, int16_t* count, char*** varNames, int16_t** varTypes) {
  *count = 0;
  *varNames = nullptr;
  *varTypes = nullptr;
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    return buildNameArrays(ctx.dict.vars, count, varNames, varTypes);
  });
}

int16_t KOVAFREEVARNAMES(char** varNames, int16_t* varTypes, int16_t count) {
  return noHandle([&] { return freeVarNameArrays(varNames, varTypes, count); });
}

int16_t KOVAGETNUMBEROFVARIABLES(int16_t handle, int16_t* count) {
  *count = 0;
  return withContext(handle, Group::D, [&](FileContext& ctx) -> std::int16_t {
    std::int32_t n = countVars(ctx.dict.vars);
    *count = static_cast<std::int16_t>(n);
    return n == 0 ? RC_BAD_FILE : RC_OK;
  });
}

int16_t KOVAGETVARINFO(int16_t handle, int16_t index, char* varName, int16_t* varType) {
  varName[0] = '\0';
  *varType = 0;
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    if (ctx.dict.nameArrays.count == 0) {
      std::int16_t rc =
          buildNameArrays(ctx.dict.vars, &ctx.dict.nameArrays.count, &ctx.dict.nameArrays.names, &ctx.dict.nameArrays.types);
      if (rc != RC_OK) return rc;
    }
    if (index < 0 || index >= ctx.dict.nameArrays.count) return RC_NO_SUCH_VARIABLE;
    std::strcpy(varName, ctx.dict.nameArrays.names[index]);
    *varType = ctx.dict.nameArrays.types[index];
    return RC_OK;
  });
}

}  // extern "C"
