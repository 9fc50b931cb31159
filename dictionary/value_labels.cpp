// The shared label sets, the pending list and the merge between them.
#include "dictionary/value_labels.h"

#include <cstring>

#include "dictionary/var_names.h"
#include "core/byte_order.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {

std::int32_t typeClassOf(const VarEntry& var) noexcept { return var.varType != 0 ? kStringClass : kNumericClass; }

std::int16_t normalizeStringValue(const char* text, int width, LabelValue& out) noexcept {
  char field[kMaxLabelledWidth + 1];
  // The first copy checks the text against the variable's own width; the second widens the field
  // to 8 characters. Values given for variables of different widths thus end in the same form, and
  // 8-byte comparisons elsewhere suffice.
  if (copyPadded(field, text, width) != 0) return RC_STRING_TOO_LONG;
  copyPadded(reinterpret_cast<char*>(out.bytes), field, kMaxLabelledWidth);
  return RC_OK;
}

char* copyLabel(const char* label, bool* cut) noexcept {
  // The scan looks no further than label[60]. A label of exactly 60 characters stops at its NUL
  // with n = 60 and is kept whole; a longer one stops with n = 61, which marks it as cut.
  std::size_t n = 0;
  while (n <= static_cast<std::size_t>(kMaxValueLabel) && label[n] != '\0') ++n;
  *cut = n > static_cast<std::size_t>(kMaxValueLabel);
  return copyText(label, *cut ? kMaxValueLabel : n);
}

ValueLabelSet* findLabelSet(ValueLabelSet* head, std::int32_t slotIndex, std::int32_t typeClass) noexcept {
  for (ValueLabelSet* set = head; set != nullptr; set = set->next) {
    // A slot listed only in a set of the other class does not count, so the search goes on past
    // it.
    if (!sameTypeClass(set->typeClass, typeClass)) continue;
    for (const LabelMember* m = set->members; m != nullptr; m = m->next)
      if (m->slotIndex == slotIndex) return set;
  }
  return nullptr;
}

void releaseLabelSet(ValueLabelSet* set) noexcept {
  if (set == nullptr) return;
  // The texts go before the values block, because the pointer array itself may lie in that block.
  // A set given up while being built can still have a null array here.
  if (set->labels != nullptr)
    for (std::int32_t i = 0; i < set->pairCount; ++i) freeBlock(set->labels[i]);
  // An array inside the values block has no block of its own and goes with the values below.
  if (set->labelsInValues == 0) freeBlock(set->labels);
  freeBlock(set->values);
  for (LabelMember* m = set->members; m != nullptr;) {
    LabelMember* next = m->next;
    // firstMember is part of the set object and goes with it; the other members are objects of
    // their own.
    if (m != &set->firstMember) destroy(m);
    m = next;
  }
  destroy(set);
}

void releaseLabelSets(ValueLabelSet* head) noexcept {
  while (head != nullptr) {
    ValueLabelSet* next = head->next;
    releaseLabelSet(head);
    head = next;
  }
}

namespace {

// Whether set holds exactly the pending pairs (ascending), in order.
bool setEqualsPending(const ValueLabelSet& set, const PendingValueLabels& pending) noexcept {
  if (set.pairCount != pending.count) return false;
  for (std::int32_t i = 0; i < pending.count; ++i) {
    // This is stricter than compareLabelValues: 0 and -0 differ in their bytes, so lists that
    // differ only there do not share a set. The list must already be sorted, since position i is
    // compared with position i.
    if (std::memcmp(set.values[i].bytes, pending.values[i].bytes, 8) != 0) return false;
    if (std::strcmp(set.labels[i], pending.labels[i]) != 0) return false;
  }
  return true;
}

void appendSet(Dictionary& dict, ValueLabelSet* set) noexcept {
  ValueLabelSet** link = &dict.labelSets;
  while (*link != nullptr) link = &(*link)->next;
  *link = set;
}

// Index slot of a value: a multiplicative hash of its 8 bytes, 0 and -0
// alike, as they compare equal.
std::uint32_t pendingSlot(const LabelValue& value, std::int32_t typeClass) noexcept {
  std::uint64_t key;
  std::memcpy(&key, value.bytes, 8);
  if (typeClass == kNumericClass) {
    double d;
    std::memcpy(&d, value.bytes, 8);
    if (d == 0) key = 0;
  }
  // Small whole numbers stored as doubles differ only in their upper bits, and a multiplication
  // carries only upwards. Folding the upper bits down first lets them spread over the whole key.
  key ^= key >> 29;
  key *= 0x9E3779B97F4A7C15ull;
  static_assert(kPendingIndexSize == 1 << 13, "pendingSlot takes 13 bits");
  // The top 13 bits give a slot from 0 to 8191.
  return static_cast<std::uint32_t>(key >> (64 - 13));
}

// Linear probing that wraps from slot 8191 to 0. It ends because at most 5038 positions share 8192
// slots. The value must already stand at pos, and the caller makes sure that it is not indexed
// yet.
void indexPending(PendingValueLabels& pending, std::int32_t pos) noexcept {
  std::uint32_t slot = pendingSlot(pending.values[pos], pending.typeClass);
  while (pending.index[slot] != 0) slot = (slot + 1) & (kPendingIndexSize - 1);
  pending.index[slot] = static_cast<std::uint16_t>(pos + 1);
}

// Moves a value together with its label but leaves the index alone, so whoever swaps must rebuild
// the index afterwards.
void swapPairs(PendingValueLabels& p, std::int32_t i, std::int32_t j) noexcept {
  LabelValue v = p.values[i];
  p.values[i] = p.values[j];
  p.values[j] = v;
  char* l = p.labels[i];
  p.labels[i] = p.labels[j];
  p.labels[j] = l;
}

bool pendingLess(const PendingValueLabels& p, std::int32_t i, std::int32_t j) noexcept {
  return compareLabelValues(p.values[i], p.values[j], p.typeClass) < 0;
}

// Restores a heap with the greatest value on top within positions root to end - 1. The pair at
// root sinks by changing places with its greater child until no child exceeds it; pairs from end
// on are not touched.
void siftDown(PendingValueLabels& p, std::int32_t root, std::int32_t end) noexcept {
  for (;;) {
    std::int32_t child = 2 * root + 1;
    if (child >= end) return;
    if (child + 1 < end && pendingLess(p, child, child + 1)) ++child;
    if (!pendingLess(p, root, child)) return;
    swapPairs(p, root, child);
    root = child;
  }
}

void appendMember(ValueLabelSet& set, LabelMember* member) noexcept {
  LabelMember** link = &set.members;
  while (*link != nullptr) link = &(*link)->next;
  *link = member;
}

}  // namespace

int compareLabelValues(const LabelValue& a, const LabelValue& b, std::int32_t typeClass) noexcept {
  if (typeClass == kNumericClass) {
    double x, y;
    // The bytes are copied out because a byte array need not be aligned for a double.
    std::memcpy(&x, a.bytes, 8);
    std::memcpy(&y, b.bytes, 8);
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == y) return 0;
    // Unordered: a NaN sorts after every number and NaNs by their bytes, so
    // the list stays totally ordered and a repeated NaN replaces its label
    // instead of piling up.
    if (x == x) return -1;
    // Here a is a NaN, so it goes behind b when b is a number; two NaNs fall through to their
    // bytes.
    if (y == y) return 1;
    return std::memcmp(a.bytes, b.bytes, 8);
  }
  return std::memcmp(a.bytes, b.bytes, 8);
}

PendingValueLabels* createPendingLabels(const char* normName, std::int32_t typeClass) noexcept {
  PendingValueLabels* pending = create<PendingValueLabels>();
  if (pending == nullptr) return nullptr;
  pending->index = static_cast<std::uint16_t*>(allocZeroed(sizeof(std::uint16_t) * kPendingIndexSize));
  if (pending->index == nullptr) {
    destroy(pending);
    return nullptr;
  }
  pending->typeClass = typeClass;
  // Copies all 9 bytes, so normName must point to a full 9-byte buffer, not just to a shorter
  // text.
  std::memcpy(pending->variableName, normName, sizeof pending->variableName);
  return pending;
}

// Follows the same probe path as indexPending. Single entries are not taken out of the index, so
// the first free slot proves that the value is absent.
std::int32_t findPendingValue(const PendingValueLabels& pending, const LabelValue& value) noexcept {
  std::uint32_t slot = pendingSlot(value, pending.typeClass);
  for (std::uint16_t at; (at = pending.index[slot]) != 0; slot = (slot + 1) & (kPendingIndexSize - 1))
    if (compareLabelValues(pending.values[at - 1], value, pending.typeClass) == 0) return at - 1;
  return -1;
}

bool reservePending(PendingValueLabels& pending, std::int32_t need) noexcept {
  if (need <= pending.capacity) return true;
  if (need > kMaxLabelPairs) return false;
  // Doubling keeps the total copying linear in the number of pairs. With capacity 16, need 17
  // gives 32; with 4096, need 4097 gives 8192, which is then cut to 5038 and still covers every
  // need let through above.
  std::int32_t capacity = pending.capacity < 16 ? 16 : pending.capacity;
  while (capacity < need) capacity *= 2;
  if (capacity > kMaxLabelPairs) capacity = kMaxLabelPairs;
  const std::size_t n = static_cast<std::size_t>(capacity);
  LabelValue* values = allocArray<LabelValue>(n);
  char** labels = allocArray<char*>(n);
  // Both new blocks must exist before the old ones are given up; that is what leaves the list
  // unchanged on failure.
  if (values == nullptr || labels == nullptr) {
    freeBlock(values);
    freeBlock(labels);
    return false;
  }
  const std::size_t held = static_cast<std::size_t>(pending.count);
  // Before the first reservation the old pointers are null, and memcpy must not be given those
  // even for zero bytes.
  if (held != 0) {
    std::memcpy(values, pending.values, held * sizeof(LabelValue));
    std::memcpy(labels, pending.labels, held * sizeof(char*));
  }
  freeBlock(pending.values);
  freeBlock(pending.labels);
  pending.values = values;
  pending.labels = labels;
  pending.capacity = capacity;
  return true;
}

void appendPending(PendingValueLabels& pending, const LabelValue& value, char* label) noexcept {
  const std::int32_t pos = pending.count;
  // Comparing with the last pair is enough while the list is ascending. Values 1, 3, 2 clear the
  // flag at 2, and it stays clear until the list is sorted or emptied.
  if (pos > 0 && compareLabelValues(pending.values[pos - 1], value, pending.typeClass) > 0) pending.ascending = false;
  pending.values[pos] = value;
  pending.labels[pos] = label;
  pending.count = pos + 1;
  // Comes after the value is stored, since indexPending reads it from its position.
  indexPending(pending, pos);
}

void sortPending(PendingValueLabels& pending) noexcept {
  if (pending.ascending) return;
  // Heap sort: in place, no allocation, n log n; the values are distinct,
  // so stability does not matter.
  const std::int32_t n = pending.count;
  // Builds the heap from the last parent upwards; for n = 5 that is position 1, then 0.
  for (std::int32_t i = n / 2 - 1; i >= 0; --i) siftDown(pending, i, n);
  // Each round moves the greatest remaining pair to the end and repairs the shortened heap before
  // it.
  for (std::int32_t end = n - 1; end > 0; --end) {
    swapPairs(pending, 0, end);
    siftDown(pending, 0, end);
  }
  // The swaps made the stored positions stale. The index is rebuilt because the list can outlive a
  // merge that fails after sorting, and later lookups must still find its values.
  std::memset(pending.index, 0, sizeof(std::uint16_t) * kPendingIndexSize);
  for (std::int32_t i = 0; i < n; ++i) indexPending(pending, i);
  pending.ascending = true;
}

void releasePendingLabels(PendingValueLabels* pending) noexcept {
  if (pending == nullptr) return;
  // Frees only the labels counted in the list; a merge that has handed them to a set puts count to
  // 0 first.
  for (std::int32_t i = 0; i < pending->count; ++i) freeBlock(pending->labels[i]);
  freeBlock(pending->labels);
  freeBlock(pending->values);
  freeBlock(pending->index);
  destroy(pending);
}

bool detachVariable(Dictionary& dict, std::int32_t slotIndex, std::int32_t typeClass) noexcept {
  // Walks by the address of each link, so that a set or a member can be unhooked without
  // remembering its predecessor.
  for (ValueLabelSet** setLink = &dict.labelSets; *setLink != nullptr; setLink = &(*setLink)->next) {
    ValueLabelSet* set = *setLink;
    if (!sameTypeClass(set->typeClass, typeClass)) continue;
    for (LabelMember** link = &set->members; *link != nullptr; link = &(*link)->next) {
      if ((*link)->slotIndex != slotIndex) continue;
      LabelMember* gone = *link;
      *link = gone->next;
      if (gone != &set->firstMember) destroy(gone);
      // The emptied set is unhooked before it is released, so the list does not keep a pointer to
      // it. The return follows at once because the loop's links may have gone with the set.
      if (set->members == nullptr) {
        *setLink = set->next;
        releaseLabelSet(set);
      }
      return true;
    }
  }
  return false;
}

std::int16_t loadVariableLabels(Dictionary& dict, std::int32_t slotIndex, std::int32_t typeClass) noexcept {
  PendingValueLabels* pending = dict.pendingLabels;
  const ValueLabelSet* set = findLabelSet(dict.labelSets, slotIndex, typeClass);
  if (set == nullptr) return RC_W_NO_VALUE_LABELS;
  // Room for the whole set is made once, as appendPending itself does not check. A set with no
  // pairs passes through and gives RC_OK, not the warning.
  if (!reservePending(*pending, set->pairCount)) return RC_OUT_OF_MEMORY;
  for (std::int32_t i = 0; i < set->pairCount; ++i) {
    // The list gets its own texts, so editing or discarding it leaves the shared set and its other
    // members as they were.
    char* label = copyText(set->labels[i]);
    if (label == nullptr) {
      // Undoes the partial load, index included; the reserved blocks stay with the list.
      for (std::int32_t k = 0; k < pending->count; ++k) freeBlock(pending->labels[k]);
      pending->count = 0;
      pending->ascending = true;
      std::memset(pending->index, 0, sizeof(std::uint16_t) * kPendingIndexSize);
      return RC_OUT_OF_MEMORY;
    }
    appendPending(*pending, set->values[i], label);
  }
  return RC_OK;
}

void sortLabelValues(LabelValue* values, std::int32_t count, std::int32_t typeClass) noexcept {
  auto less = [typeClass](const LabelValue& a, const LabelValue& b) {
    if (typeClass == kNumericClass) {
      double x, y;
      std::memcpy(&x, a.bytes, 8);
      std::memcpy(&y, b.bytes, 8);
      // A NaN sorts after every number (NaNs by their bytes), the order the
      // single-pair setters keep, so the numbers around it still sort.
      if (x == x && y == y) return x < y;
      if (x == x) return true;
      if (y == y) return false;
      return std::memcmp(a.bytes, b.bytes, 8) < 0;
    }
    return std::memcmp(a.bytes, b.bytes, 8) < 0;
  };
  for (std::int32_t i = 1; i < count; ++i) {
    // A value not less than its predecessor stays put, so sorted input costs one comparison per
    // value. Otherwise the search below must stop by position i - 1. For 5, 7, 6 the 6 finds
    // position 1, the 7 moves up, and the result is 5, 6, 7.
    if (!less(values[i], values[i - 1])) continue;
    LabelValue v = values[i];
    std::int32_t pos = 0;
    while (!less(v, values[pos])) ++pos;  // first position greater than v
    std::memmove(&values[pos + 1], &values[pos], static_cast<std::size_t>(i - pos) * sizeof(LabelValue));
    values[pos] = v;
  }
}

std::int16_t mergePendingLabels(Dictionary& dict) noexcept {
  PendingValueLabels* pending = dict.pendingLabels;
  if (pending == nullptr) return RC_W_NO_VALUE_LABELS;
  const VarEntry* var = findVar(dict.vars, pending->variableName);
  if (var == nullptr) return RC_LABEL_SETS_INCONSISTENT;
  const std::int32_t cls = typeClassOf(*var);
  const std::int32_t slot = var->slotIndex;
  // Detaching comes before the search for an equal set, or an unedited list would match the
  // variable's own old set and join it twice. If an allocation fails later, the pairs are still in
  // the pending list and a repeated call can merge them.
  detachVariable(dict, slot, cls);
  sortPending(*pending);

  const std::int32_t count = pending->count;
  // An empty list leaves the variable detached and without labels.
  if (count > 0) {
    ValueLabelSet* equal = nullptr;
    for (ValueLabelSet* set = dict.labelSets; set != nullptr && equal == nullptr; set = set->next)
      if (sameTypeClass(set->typeClass, cls) && setEqualsPending(*set, *pending)) equal = set;

    LabelMember* member = create<LabelMember>();
    if (member == nullptr) return RC_OUT_OF_MEMORY;
    member->slotIndex = slot;
    if (equal != nullptr) {
      appendMember(*equal, member);
    } else {
      if (count > kMaxLabelPairs) {
        destroy(member);
        return RC_OUT_OF_MEMORY;
      }
      ValueLabelSet* set = create<ValueLabelSet>();
      if (set == nullptr) {
        destroy(member);
        return RC_OUT_OF_MEMORY;
      }
      // From here the set owns the member, so releasing the set on failure releases both.
      set->members = member;
      set->typeClass = cls;
      set->values = allocArray<LabelValue>(static_cast<std::size_t>(count));
      set->labels = allocArray<char*>(static_cast<std::size_t>(count));
      if (set->values == nullptr || set->labels == nullptr) {
        releaseLabelSet(set);  // pairCount is still 0: no labels to release
        return RC_OUT_OF_MEMORY;
      }
      // Nothing can fail from here on: the labels move from the list.
      set->pairCount = count;
      std::memcpy(set->values, pending->values, static_cast<std::size_t>(count) * sizeof(LabelValue));
      std::memcpy(set->labels, pending->labels, static_cast<std::size_t>(count) * sizeof(char*));
      // The label texts now belong to the set; with count at 0 the release below frees only the
      // list's own blocks.
      pending->count = 0;
      appendSet(dict, set);
    }
  }
  // When an equal set was joined, count is unchanged and the list's duplicate texts are freed
  // here.
  releasePendingLabels(pending);
  dict.pendingLabels = nullptr;
  return RC_OK;
}

}  // namespace kova
