// Variable names and the variable table.
#include "dictionary/var_names.h"

#include <cstdio>
#include <cstring>

#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/codepage.h"
#include "platform/memory.h"

namespace kova {
namespace {

// Words that may not be variable names; compared after uppercasing.
constexpr const char* kReservedWords[] = {"ALL", "AND", "BY",  "EQ",  "GE", "GT",  "LE",
                                          "LT",  "NE",  "NOT", "OR",  "TO", "WITH"};

// Letters that follow "V<position>" in generated names: A..Z, then AA..ZZ.
constexpr const char kSuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kSuffixCount = 26 + 26 * 26;  // 702

enum class CharClass { Letter, Digit, Sign, Joiner, Forbidden };

CharClass classifyAscii(unsigned char b) noexcept {
  if (b >= 'A' && b <= 'Z') return CharClass::Letter;
  if (b >= '0' && b <= '9') return CharClass::Digit;
  if (b == '@' || b == '#' || b == '$') return CharClass::Sign;
  if (b == '_' || b == '.') return CharClass::Joiner;
  return CharClass::Forbidden;
}

bool isReservedWord(const char* name, std::size_t n) noexcept {
  for (const char* word : kReservedWords)
    if (std::strlen(word) == n && std::memcmp(word, name, n) == 0) return true;
  return false;
}

// Writes the generated name for position k and suffix number i (-1: none)
// into out; false when it would be longer than 8 characters.
bool generatedName(long k, int i, char out[9]) noexcept {
  char suffix[3] = {};
  if (i >= 26) {
    suffix[0] = kSuffixAlphabet[i / 26 - 1];
    suffix[1] = kSuffixAlphabet[i % 26];
  } else if (i >= 0) {
    suffix[0] = kSuffixAlphabet[i];
  }
  char text[32];
  int n = std::snprintf(text, sizeof text, "V%ld%s", k, suffix);
  if (n < 1 || n > 8) return false;
  std::memcpy(out, text, static_cast<std::size_t>(n) + 1);
  return true;
}

// Whether name is borne by an entry already in the hash or by any entry of
// the chain from `later` on (under the name it was read with).
bool nameTaken(const VarTable& table, const VarEntry* later, const char* name) noexcept {
  if (findVar(table, name) != nullptr) return true;
  for (const VarEntry* v = later; v != nullptr; v = v->next)
    if (std::strcmp(v->name, name) == 0) return true;
  return false;
}

}  // namespace

std::int16_t normalizeVarName(const char* name, char out[9]) noexcept {
  out[0] = '\0';
  if (name == nullptr) return RC_BAD_VAR_NAME;
  std::size_t n = 0;
  while (n < 8 && name[n] != '\0' && name[n] != ' ') {
    out[n] = name[n];
    ++n;
  }
  upperBuffer(out, n);
  out[n] = '\0';
  if (n == 0) return RC_BAD_VAR_NAME;
  const char* rest = name + n;
  if (*rest == '\0') return RC_OK;
  if (*rest != ' ') return RC_BAD_VAR_NAME;
  while (*rest == ' ') ++rest;
  return *rest == '\0' ? RC_OK : RC_BAD_VAR_NAME;
}

bool checkVarName(const char* name, std::size_t n) noexcept {
  while (n > 0 && name[n - 1] == ' ') --n;
  if (n < 1 || n > 8) return false;
  bool first = true;
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(name[i]);
    const CharClass c = b > 0x7F ? (upperByte(b) == b ? CharClass::Letter : CharClass::Forbidden)
                                 : classifyAscii(b);
    if (c == CharClass::Forbidden) return false;
    // A name may start with a letter or "@" only ("#" and "$" are refused).
    if (first && c != CharClass::Letter && b != '@') return false;
    first = false;
    ++i;
  }
  return !isReservedWord(name, n);
}

namespace {
std::uint32_t fullNameHash(const char* name) noexcept {
  std::uint32_t h = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    std::int32_t b = static_cast<signed char>(*p);
    h = h * 16u + static_cast<std::uint32_t>(b);
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h = h ^ (g >> 24) ^ g;
  }
  return h;
}

// Chain head of name in the index. The multiplier spreads the low bits,
// which for names of 8 characters carry only the last few.
VarEntry*& indexHead(const VarTable& table, const char* name) noexcept {
  return table.nameIndex[(fullNameHash(name) * 2654435761u) >> (32 - 12)];
}
static_assert(kNameIndexSize == 1 << 12, "indexHead takes 12 bits");
static_assert(sizeof(VarEntry*) * kNameIndexSize <= kMaxBlock, "the index is one block");
}  // namespace

int hashVarName(const char* name) noexcept { return static_cast<int>(fullNameHash(name) % kBucketCount); }

VarEntry* findVar(const VarTable& table, const char* name) noexcept {
  if (table.nameIndex != nullptr) {
    for (VarEntry* v = indexHead(table, name); v != nullptr; v = v->nameNext)
      if (std::strcmp(v->name, name) == 0) return v;
    return nullptr;
  }
  for (BucketNode* node = table.nameBuckets[hashVarName(name)]; node != nullptr; node = node->next)
    if (std::strcmp(node->entry->name, name) == 0) return node->entry;
  return nullptr;
}

std::int16_t addVarToTable(VarTable& table, VarEntry* entry) noexcept {
  if (table.nameIndex == nullptr) {
    table.nameIndex = static_cast<VarEntry**>(allocZeroed(sizeof(VarEntry*) * kNameIndexSize));
    if (table.nameIndex == nullptr) return RC_OUT_OF_MEMORY;
  }
  BucketNode* node = create<BucketNode>();
  if (node == nullptr) return RC_OUT_OF_MEMORY;
  node->entry = entry;
  BucketNode*& bucket = table.nameBuckets[hashVarName(entry->name)];
  node->next = bucket;
  bucket = node;
  // Only the first entry of a name is indexed (an entry entered again, as
  // after a failed repair, is already there under its name).
  VarEntry*& head = indexHead(table, entry->name);
  for (VarEntry* v = head; v != nullptr; v = v->nameNext)
    if (std::strcmp(v->name, entry->name) == 0) return RC_OK;
  entry->nameNext = head;
  head = entry;
  return RC_OK;
}

// A name read from a file is kept only when it obeys the rules as it stands:
// checkVarName looks at the name up to its first NUL and forgives trailing
// blanks, so a field such as "AB \0..." would pass as "AB" and yet keep the
// blank, and no lookup (which trims) could ever find it.
namespace {
bool usableReadName(const char* name) noexcept {
  std::size_t n = std::strlen(name);
  if (n > 0 && name[n - 1] == ' ') return false;
  for (std::size_t i = n; i < 8; ++i)
    if (name[i] != '\0') return false;
  return checkVarName(name, n);
}
}  // namespace

std::int16_t repairReadNames(VarTable& table) noexcept {
  long k = 0;
  for (VarEntry* v = table.firstVar; v != nullptr; v = v->next) {
    ++k;
    if (!usableReadName(v->name)) {
      char candidate[9] = {};  // zero-filled: all 9 bytes are copied into the entry
      if (!generatedName(k, -1, candidate)) return RC_BAD_FILE;
      int i = 0;
      while (nameTaken(table, v->next, candidate)) {
        if (i >= kSuffixCount || !generatedName(k, i, candidate)) return RC_BAD_FILE;
        ++i;
      }
      std::memcpy(v->name, candidate, sizeof v->name);
    }
    std::int16_t rc = addVarToTable(table, v);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

std::int16_t lookupVar(const VarTable& table, const char* name, VarEntry** out) noexcept {
  char normalized[9];
  std::int16_t rc = normalizeVarName(name, normalized);
  if (rc != RC_OK) return rc;
  VarEntry* v = findVar(table, normalized);
  if (v == nullptr) return RC_NO_SUCH_VARIABLE;
  *out = v;
  return RC_OK;
}

void releaseVarTable(VarTable& table) noexcept {
  for (BucketNode*& head : table.nameBuckets) {
    while (head != nullptr) {
      BucketNode* next = head->next;
      destroy(head);
      head = next;
    }
  }
  freeBlock(table.nameIndex);
  table.nameIndex = nullptr;
  VarEntry* v = table.firstVar;
  while (v != nullptr) {
    VarEntry* next = v->next;
    freeBlock(v->label);
    destroy(v);
    v = next;
  }
  table.firstVar = nullptr;
  table.lastVar = nullptr;
}

std::int16_t freeVarNameArrays(char** names, std::int16_t* types, std::int16_t count) noexcept {
  if (count == 0 && names == nullptr && types == nullptr) return RC_OK;
  if (count <= 0 || names == nullptr || types == nullptr) return RC_NOTHING_TO_FREE;
  for (std::int16_t i = 0; i < count; ++i) freeBlock(names[i]);
  freeBlock(names);
  freeBlock(types);
  return RC_OK;
}

}  // namespace kova
