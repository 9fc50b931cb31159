// VarEntry and VarTable: the variables of one dictionary.
//
// The table keeps every entry twice: in dictionary order (the chain through
// VarEntry::next from firstVar to lastVar), which is the order of the variable
// records and of the values in a case; and in 53 hash buckets keyed by name.
// The buckets own only their nodes; the dictionary-order chain owns the
// entries and each entry's label block. Lookups go through nameIndex, a block
// of kNameIndexSize chain heads linked through VarEntry::nameNext, which holds
// the first entry of each name only (a later entry of the same name, which a
// file may hold, is never found by name).
#ifndef KOVA_CORE_VARIABLES_H
#define KOVA_CORE_VARIABLES_H

#include <cstdint>

namespace kova {

constexpr int kBucketCount = 53;
constexpr int kNameIndexSize = 4096;  // 32768 bytes of chain heads
constexpr int kMaxCaseSlots = 8188;  // 65504 bytes per case

struct VarEntry {
  VarEntry* next = nullptr;       // next variable in dictionary order
  VarEntry* nameNext = nullptr;   // next entry in its nameIndex chain
  std::int32_t varType = 0;       // 0 numeric, 1..255 string width
  std::int32_t hasLabel = 0;      // 1 when label is set
  std::int32_t missingCode = 0;   // 0 none, 1..3 discrete, -2 range, -3 range + one
  std::uint32_t printFormat = 0;  // type << 16 | width << 8 | decimals
  std::uint32_t writeFormat = 0;
  std::int32_t slotIndex = 0;     // 1-based number of the first 8-byte slot
  std::int32_t labelLength = 0;   // characters in label
  char* label = nullptr;          // owned block: labelLength chars and a NUL, or null
  // Numeric: a double in the first 8 bytes of a cell. String: the value
  // blank-padded to varType characters and a NUL.
  unsigned char missingValues[3][9] = {};
  char name[9] = {};              // 1..8 characters, NUL-terminated
};

// Number of 8-byte slots a variable of this type takes.
inline std::int32_t slotCount(std::int32_t varType) noexcept {
  return varType == 0 ? 1 : (varType + 7) / 8;
}

struct BucketNode;

struct VarTable {
  VarEntry* firstVar = nullptr;
  VarEntry* lastVar = nullptr;
  BucketNode* nameBuckets[kBucketCount] = {};
  VarEntry** nameIndex = nullptr;  // block of kNameIndexSize heads, made by the first insert
};

// Slots taken by the variables of table: the case size, 0 when empty.
inline std::int32_t slotsInUse(const VarTable& table) noexcept {
  const VarEntry* last = table.lastVar;
  return last == nullptr ? 0 : last->slotIndex + slotCount(last->varType) - 1;
}

struct BucketNode {
  BucketNode* next = nullptr;
  VarEntry* entry = nullptr;
};


}  // namespace kova

#endif
