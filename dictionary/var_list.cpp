#include "dictionary/var_list.h"

#include <cstring>

#include "core/file_context.h"
#include "dictionary/var_names.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

constexpr std::uint32_t kDefaultNumericFormat = 0x00050802;  // type 5, width 8, 2 decimals
constexpr std::uint32_t kStringFormatType = 1;

std::uint32_t defaultFormat(std::int32_t varType) noexcept {
  if (varType == 0) return kDefaultNumericFormat;
  return (kStringFormatType << 16) | (static_cast<std::uint32_t>(varType) << 8);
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

std::int16_t addVariable(Dictionary& dict, const char* varName, std::int16_t varType) noexcept {
  if (varType < 0 || varType > 255) return RC_BAD_VAR_TYPE;
  char name[9] = {};
  if (normalizeVarName(varName, name) != RC_OK) return RC_BAD_VAR_NAME;
  if (!checkVarName(name, std::strlen(name))) return RC_BAD_VAR_NAME;
  if (findVar(dict.vars, name) != nullptr) return RC_VAR_NAME_TAKEN;
  std::int32_t used = slotsInUse(dict.vars);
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
  if (addVarToTable(dict.vars, v) != RC_OK) {
    destroy(v);
    return RC_OUT_OF_MEMORY;
  }
  if (dict.vars.firstVar == nullptr) dict.vars.firstVar = v;
  if (dict.vars.lastVar != nullptr) dict.vars.lastVar->next = v;
  dict.vars.lastVar = v;
  return RC_OK;
}

std::int16_t countVariables(const VarTable& table) noexcept {
  return static_cast<std::int16_t>(countVars(table));
}

std::int16_t copyVarNames(const VarTable& table, std::int16_t* count, char*** names,
                          std::int16_t** types) noexcept {
  return buildNameArrays(table, count, names, types);
}

}  // namespace kova
