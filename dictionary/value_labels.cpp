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
  if (copyPadded(field, text, width) != 0) return RC_STRING_TOO_LONG;
  copyPadded(reinterpret_cast<char*>(out.bytes), field, kMaxLabelledWidth);
  return RC_OK;
}

char* copyLabel(const char* label, bool* cut) noexcept {
  std::size_t n = 0;
  while (n <= static_cast<std::size_t>(kMaxValueLabel) && label[n] != '\0') ++n;
  *cut = n > static_cast<std::size_t>(kMaxValueLabel);
  return copyText(label, *cut ? kMaxValueLabel : n);
}

ValueLabelSet* findLabelSet(ValueLabelSet* head, std::int32_t slotIndex, std::int32_t typeClass) noexcept {
  for (ValueLabelSet* set = head; set != nullptr; set = set->next) {
    if (!sameTypeClass(set->typeClass, typeClass)) continue;
    for (const LabelMember* m = set->members; m != nullptr; m = m->next)
      if (m->slotIndex == slotIndex) return set;
  }
  return nullptr;
}

void releaseLabelSet(ValueLabelSet* set) noexcept {
  if (set == nullptr) return;
  if (set->labels != nullptr)
    for (std::int32_t i = 0; i < set->pairCount; ++i) freeBlock(set->labels[i]);
  freeBlock(set->labels);
  freeBlock(set->values);
  for (LabelMember* m = set->members; m != nullptr;) {
    LabelMember* next = m->next;
    destroy(m);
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

void releaseNodes(PendingLabelNode* node) noexcept {
  while (node != nullptr) {
    PendingLabelNode* next = node->next;
    freeBlock(node->label);
    destroy(node);
    node = next;
  }
}

// Whether set holds exactly the pending pairs, in order.
bool setEqualsPending(const ValueLabelSet& set, const PendingLabelNode* node, std::int32_t count) noexcept {
  if (set.pairCount != count) return false;
  for (std::int32_t i = 0; i < count; ++i, node = node->next) {
    if (std::memcmp(set.values[i].bytes, node->value.bytes, 8) != 0) return false;
    if (std::strcmp(set.labels[i], node->label) != 0) return false;
  }
  return true;
}

void appendSet(FileContext& ctx, ValueLabelSet* set) noexcept {
  ValueLabelSet** link = &ctx.dict.labelSets;
  while (*link != nullptr) link = &(*link)->next;
  *link = set;
}

void appendMember(ValueLabelSet& set, LabelMember* member) noexcept {
  LabelMember** link = &set.members;
  while (*link != nullptr) link = &(*link)->next;
  *link = member;
}

}  // namespace

void releasePendingLabels(PendingValueLabels* pending) noexcept {
  if (pending == nullptr) return;
  releaseNodes(pending->head);
  destroy(pending);
}

bool detachVariable(FileContext& ctx, std::int32_t slotIndex, std::int32_t typeClass) noexcept {
  for (ValueLabelSet** setLink = &ctx.dict.labelSets; *setLink != nullptr; setLink = &(*setLink)->next) {
    ValueLabelSet* set = *setLink;
    if (!sameTypeClass(set->typeClass, typeClass)) continue;
    for (LabelMember** link = &set->members; *link != nullptr; link = &(*link)->next) {
      if ((*link)->slotIndex != slotIndex) continue;
      LabelMember* gone = *link;
      *link = gone->next;
      destroy(gone);
      if (set->members == nullptr) {
        *setLink = set->next;
        releaseLabelSet(set);
      }
      return true;
    }
  }
  return false;
}

std::int16_t loadVariableLabels(FileContext& ctx, std::int32_t slotIndex, std::int32_t typeClass) noexcept {
  PendingValueLabels* pending = ctx.dict.pendingLabels;
  const ValueLabelSet* set = findLabelSet(ctx.dict.labelSets, slotIndex, typeClass);
  if (set == nullptr) return RC_W_NO_VALUE_LABELS;
  PendingLabelNode** tail = &pending->head;
  for (std::int32_t i = 0; i < set->pairCount; ++i) {
    PendingLabelNode* node = create<PendingLabelNode>();
    char* label = node != nullptr ? copyText(set->labels[i]) : nullptr;
    if (label == nullptr) {
      destroy(node);
      releaseNodes(pending->head);
      pending->head = nullptr;
      return RC_OUT_OF_MEMORY;
    }
    node->value = set->values[i];
    node->label = label;
    *tail = node;
    tail = &node->next;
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
    if (!less(values[i], values[i - 1])) continue;
    LabelValue v = values[i];
    std::int32_t pos = 0;
    while (!less(v, values[pos])) ++pos;  // first position greater than v
    std::memmove(&values[pos + 1], &values[pos], static_cast<std::size_t>(i - pos) * sizeof(LabelValue));
    values[pos] = v;
  }
}

std::int16_t mergePendingLabels(FileContext& ctx) noexcept {
  PendingValueLabels* pending = ctx.dict.pendingLabels;
  if (pending == nullptr) return RC_W_NO_VALUE_LABELS;
  const VarEntry* var = findVar(ctx.dict.vars, pending->variableName);
  if (var == nullptr) return RC_LABEL_SETS_INCONSISTENT;
  const std::int32_t cls = typeClassOf(*var);
  const std::int32_t slot = var->slotIndex;
  detachVariable(ctx, slot, cls);

  std::int32_t count = 0;
  for (const PendingLabelNode* n = pending->head; n != nullptr; n = n->next) ++count;

  if (count > 0) {
    ValueLabelSet* equal = nullptr;
    for (ValueLabelSet* set = ctx.dict.labelSets; set != nullptr && equal == nullptr; set = set->next)
      if (sameTypeClass(set->typeClass, cls) && setEqualsPending(*set, pending->head, count)) equal = set;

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
      set->members = member;
      set->typeClass = cls;
      set->values = allocArray<LabelValue>(static_cast<std::size_t>(count));
      set->labels = allocArray<char*>(static_cast<std::size_t>(count));
      if (set->values == nullptr || set->labels == nullptr) {
        releaseLabelSet(set);  // pairCount is still 0: no labels to release
        return RC_OUT_OF_MEMORY;
      }
      // Nothing can fail from here on: the labels move from the nodes.
      set->pairCount = count;
      std::int32_t i = 0;
      for (PendingLabelNode* n = pending->head; n != nullptr; n = n->next, ++i) {
        set->values[i] = n->value;
        set->labels[i] = n->label;
        n->label = nullptr;
      }
      appendSet(ctx, set);
    }
  }
  releasePendingLabels(pending);
  ctx.dict.pendingLabels = nullptr;
  return RC_OK;
}

}  // namespace kova
