// Exported value-label functions: setters (write mode, before the commit),
// queries (any mode) and the release of the arrays the queries hand out.
#include "dictionary/value_labels.h"
#include "core/api_guard.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace {

constexpr std::int16_t kShortLabelBuffer = 61;  // 60 characters and a NUL

// The single-value queries leave a terminated text and the copied length
// behind whatever the status.
template <class Query>
std::int16_t singleLabel(std::int16_t handle, char* label, std::int16_t bufferLength, std::int16_t* labelLength,
                         Query query) noexcept {
  // Stays 0 if withContext refuses the handle before the query runs, so the caller then gets an
  // empty text and length 0.
  std::int16_t copied = 0;
  std::int16_t rc = kova::withContext(handle, kova::Group::E,
                                      [&](kova::FileContext& ctx) { return query(ctx, &copied); });
  // The query must keep copied below bufferLength: with 61 bytes the NUL goes to index 60 at the
  // latest. With a length below 1 there is no room even for the NUL, and label is not touched
  // here.
  if (bufferLength >= 1) label[copied] = '\0';
  // The short forms pass null because they have no length to report.
  if (labelLength != nullptr) *labelLength = copied;
  return rc;
}

// Releases the arrays of a multi-pair query; the string form also releases
// each value text.
std::int16_t freeLabelArrays(void* values, char** stringValues, char** labels, std::int16_t count) noexcept {
  // Two null arrays with count 0 are what a query leaves when it hands out nothing, so releasing
  // them succeeds. Other calls with a count of 0 or less, or with one array missing, are refused
  // before anything is freed; count 0 with a values array, for example, gives RC_NOTHING_TO_FREE.
  if (count == 0 && values == nullptr && labels == nullptr) return RC_OK;
  if (count <= 0 || values == nullptr || labels == nullptr) return RC_NOTHING_TO_FREE;
  // The count must be the one the query returned. A smaller one leaks the remaining texts, a
  // larger one reads behind the arrays.
  for (std::int16_t i = 0; i < count; ++i) {
    kova::freeBlock(labels[i]);
    if (stringValues != nullptr) kova::freeBlock(stringValues[i]);
  }
  // Freed after the loop, because in the string form values is the same array as stringValues,
  // whose pointers the loop still reads.
  kova::freeBlock(values);
  kova::freeBlock(labels);
  return RC_OK;
}

}  // namespace

extern "C" {

int16_t KOVASETVARNVALUELABEL(int16_t handle, const char* varName, double value, const char* label) {
  return kova::withContext(handle, kova::Group::A, [&](kova::FileContext& ctx) {
    return kova::setNumericLabel(ctx.dict, varName, value, label);
  });
}

int16_t KOVASETVARCVALUELABEL(int16_t handle, const char* varName, const char* value, const char* label) {
  return kova::withContext(handle, kova::Group::A, [&](kova::FileContext& ctx) {
    return kova::setStringLabel(ctx.dict, varName, value, label);
  });
}

int16_t KOVASETVARNVALUELABELS(int16_t handle, const char* const* varNames, int16_t varCount, const double* values,
                               const char* const* labels, int16_t pairCount) {
  return kova::withContext(handle, kova::Group::A, [&](kova::FileContext& ctx) {
    return kova::setNumericLabels(ctx.dict, varNames, varCount, values, labels, pairCount);
  });
}

int16_t KOVASETVARCVALUELABELS(int16_t handle, const char* const* varNames, int16_t varCount,
                               const char* const* values, const char* const* labels, int16_t pairCount) {
  return kova::withContext(handle, kova::Group::A, [&](kova::FileContext& ctx) {
    return kova::setStringLabels(ctx.dict, varNames, varCount, values, labels, pairCount);
  });
}

// The buffer and its length go both to the query, which fills in the text, and to singleLabel,
// which terminates it, so the two must agree.
int16_t KOVAGETVARNVALUELABELLONG(int16_t handle, const char* varName, double value, char* label,
                                  int16_t bufferLength, int16_t* labelLength) {
  return singleLabel(handle, label, bufferLength, labelLength, [&](kova::FileContext& ctx, int16_t* copied) {
    return kova::queryNumericLabel(ctx.dict, varName, value, label, bufferLength, copied);
  });
}

// The caller gives no size, so label must have room for kShortLabelBuffer bytes.
int16_t KOVAGETVARNVALUELABEL(int16_t handle, const char* varName, double value, char* label) {
  return KOVAGETVARNVALUELABELLONG(handle, varName, value, label, kShortLabelBuffer, nullptr);
}

int16_t KOVAGETVARCVALUELABELLONG(int16_t handle, const char* varName, const char* value, char* label,
                                  int16_t bufferLength, int16_t* labelLength) {
  return singleLabel(handle, label, bufferLength, labelLength, [&](kova::FileContext& ctx, int16_t* copied) {
    return kova::queryStringLabel(ctx.dict, varName, value, label, bufferLength, copied);
  });
}

// Makes the same demand on the label buffer as the numeric short form.
int16_t KOVAGETVARCVALUELABEL(int16_t handle, const char* varName, const char* value, char* label) {
  return KOVAGETVARCVALUELABELLONG(handle, varName, value, label, kShortLabelBuffer, nullptr);
}

// The outputs are cleared before the handle is checked. After a bad handle they are null, null and
// 0, which the release function accepts with RC_OK.
int16_t KOVAGETVARNVALUELABELS(int16_t handle, const char* varName, double** values, char*** labels,
                               int16_t* count) {
  *values = nullptr;
  *labels = nullptr;
  *count = 0;
  return kova::withContext(handle, kova::Group::E, [&](kova::FileContext& ctx) {
    return kova::queryNumericLabels(ctx.dict, varName, values, labels, count);
  });
}

// Here each value is a text of its own, so the result must go to KOVAFREEVARCVALUELABELS and not
// to the numeric release function.
int16_t KOVAGETVARCVALUELABELS(int16_t handle, const char* varName, char*** values, char*** labels,
                               int16_t* count) {
  *values = nullptr;
  *labels = nullptr;
  *count = 0;
  return kova::withContext(handle, kova::Group::E, [&](kova::FileContext& ctx) {
    return kova::queryStringLabels(ctx.dict, varName, values, labels, count);
  });
}

// The null says that the values are plain doubles in one block, with no texts to release one by
// one. As no handle is needed, the arrays can be released after the file is closed.
int16_t KOVAFREEVARNVALUELABELS(double* values, char** labels, int16_t count) {
  return kova::noHandle([&] { return freeLabelArrays(values, nullptr, labels, count); });
}

// Passes values twice: as the block to free and as the list of texts to free before it.
int16_t KOVAFREEVARCVALUELABELS(char** values, char** labels, int16_t count) {
  return kova::noHandle([&] { return freeLabelArrays(values, values, labels, count); });
}

}  // extern "C"
