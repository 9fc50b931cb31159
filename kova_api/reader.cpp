// kova_reader_*: modern::Reader's dictionary handed out as UTF-8 texts with
// lengths, and its batches of cases into the caller's columns.
#include "modern/reader.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova.h"
#include "cases/zlib_layout.h"
#include "core/file_context.h"
#include "extensions/aux_records.h"
#include "extensions/zeb_data.h"
#include "kova_api/facade.h"
#include "platform/file.h"
#include "kovaio16.h"
#include "records/format_names.h"
#include "text/encoding_names.h"

using kova::capi::fail;
using kova::capi::fromStatus;
using kova::capi::run;
namespace modern = kova::modern;

// Owns everything a caller is handed. The getters return pointers into the dictionary or into
// these members, without copying, so those texts die with the reader. What is filled at the open
// must not be changed afterwards: growing one of these vectors could move its strings and leave
// callers with dangling pointers. batchTexts and starts are the exceptions, each replaced by the
// next call of its kind.
struct kova_reader : kova::capi::HandleBase {
  // Null after a failed open; the message and the warnings remain readable then.
  std::unique_ptr<modern::Reader> reader;
  std::vector<std::string> warnings;
  // Texts the dictionary does not hold as such, made once at the open so
  // that they stay valid until the close.
  std::vector<std::string> printNames, writeNames;
  // One list per multiple-response set, in the order of the set's names: the variable's index, or
  // -1 for a name that matches no variable.
  std::vector<std::vector<std::int32_t>> mrMembers;
  // The texts of the last batch, one per text-form column.
  std::vector<std::string> batchTexts;
  // Kept because kova_reader_zlib_blocks opens the file a second time.
  std::string path;
  std::optional<std::string> product;  // made at its first query
  // The offsets of the last kova_reader_scan_starts.
  std::vector<int64_t> starts;
};

namespace {

// Compares without regard to case. The casts matter: tolower is undefined for negative values
// other than EOF, which bytes above 127 would be where char is signed.
bool sameAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Lends s without copying, so s must live in the reader and never be a temporary. The text is
// NUL-terminated, but the length is what counts should it hold a NUL itself.
void give(const std::string& s, const char** out, std::size_t* n) {
  *out = s.c_str();
  *n = s.size();
}
// An absent text gives a null pointer with length 0, while a present but empty one gives a
// non-null pointer with length 0, so callers can tell them apart.
void giveOptional(const std::optional<std::string>& s, const char** out, std::size_t* n) {
  if (s) {
    give(*s, out, n);
  } else {
    *out = nullptr;
    *n = 0;
  }
}

// Like the other helpers it returns a status tested as a condition, which relies on KOVA_OK being
// zero.
kova_status opened(kova_reader* r) {
  if (!r->reader) return fail(*r, KOVA_E_STATE, "the reader has no open file");
  return KOVA_OK;
}

// Dereferences the reader unchecked, so opened() has to succeed first.
const modern::FileDictionary& dict(const kova_reader* r) { return r->reader->dictionary(); }

// Includes the check of opened(), so callers need not repeat it. The negative test precedes the
// cast, which would turn -1 into a huge index. *out is set only on success and points into the
// dictionary.
kova_status variable(kova_reader* r, std::int32_t var, const modern::Variable** out) {
  if (kova_status st = opened(r)) return st;
  const auto& vs = dict(r).variables;
  if (var < 0 || static_cast<std::size_t>(var) >= vs.size())
    return fail(*r, KOVA_E_RANGE, "no variable " + std::to_string(var) + " (the file has " +
                                      std::to_string(vs.size()) + ")");
  *out = &vs[static_cast<std::size_t>(var)];
  return KOVA_OK;
}

kova_status index(kova_reader* r, std::size_t i, std::size_t size, const char* what) {
  if (i >= size)
    return fail(*r, KOVA_E_RANGE, std::string("no ") + what + " " + std::to_string(i) + " (there are " +
                                      std::to_string(size) + ")");
  return KOVA_OK;
}

std::string formatText(const modern::Format& f) {
  return kova::formatName(kova::FormatFields{f.type, f.width, f.decimals});
}

}  // namespace

extern "C" {

// Once the reader is allocated it is handed out even if the open fails, so that the caller can
// fetch the message; such a reader must still be closed. *out is null only when the allocation
// itself failed.
KOVA_PUBLIC kova_status kova_reader_open(const char* path, size_t path_len, const char* encoding,
                                         size_t encoding_len, unsigned flags, kova_reader** out) {
  if (!out) return KOVA_E_MISUSE;
  *out = nullptr;
  // This allocation stands outside run(), so the non-throwing form is needed to keep
  // std::bad_alloc from crossing the C boundary.
  kova_reader* r = new (std::nothrow) kova_reader;
  if (!r) return KOVA_E_NOMEM;
  *out = r;
  const kova_status st = run(r, false, [&]() -> kova_status {
    if (!path) return fail(*r, KOVA_E_MISUSE, "no path");
    if (path_len == 0) return fail(*r, KOVA_E_RANGE, "an empty path");
    // The path is later passed on as a C string, which would end at the NUL and name a different
    // file.
    if (std::memchr(path, 0, path_len)) return fail(*r, KOVA_E_MISUSE, "the path holds a NUL byte");
    // Bits outside the mask are refused, so a new flag has to be added to it before callers can
    // use it.
    if ((flags & ~KOVA_READ_REPLACE_UNDECODABLE) != 0)
      return fail(*r, KOVA_E_MISUSE, "unknown flags " + std::to_string(flags));
    if (!encoding && encoding_len) return fail(*r, KOVA_E_MISUSE, "encoding: null text with a length");
    if (encoding_len > 64) return fail(*r, KOVA_E_RANGE, "encoding: a name over 64 bytes");
    const std::string file(path, path_len);
    r->path = file;
    modern::ReadOptions options;
    options.replaceUndecodable = (flags & KOVA_READ_REPLACE_UNDECODABLE) != 0;
    if (encoding_len) {
      const std::string name(encoding, encoding_len);
      // A name that is not known is no error: options.encoding stays unset and the caller learns
      // of it through a warning. A null encoding with length 0 asks for nothing and gives no
      // warning.
      if (kova::encodingByName(name))
        options.encoding = name;
      else
        r->warnings.push_back("unknown encoding '" + name + "': the file's own encoding is used");
    }
    modern::Status s;
    r->reader = modern::Reader::open(file, options, &s);
    if (!r->reader) {
      // A null reader whose status is still ok gets a failing status here; without it fromStatus
      // would return KOVA_OK with no file open.
      if (s.ok()) s = modern::Status{7, "out of memory"};
      // The path is put in front only if the message does not name it yet, to avoid showing it
      // twice.
      if (s.message.find(file) == std::string::npos) s.message = file + ": " + s.message;
      return fromStatus(*r, s);
    }
    const modern::FileDictionary& d = r->reader->dictionary();
    // A warning about the requested encoding, if there is one, comes ahead of those from the
    // dictionary.
    r->warnings.insert(r->warnings.end(), d.warnings.begin(), d.warnings.end());
    // One name per variable in dictionary order, so a variable's index also serves both name
    // lists.
    for (const modern::Variable& v : d.variables) {
      r->printNames.push_back(formatText(v.print));
      r->writeNames.push_back(formatText(v.write));
    }
    // Set members are stored by name, and callers want indexes. In a file with the variables
    // weight, comment, SEX, q1 and q2, a set of q1 and q2 becomes {3, 4}.
    for (const kova::MrSet& set : d.mrSets) {
      std::vector<std::int32_t> members;
      for (const std::string& name : set.variables) {
        std::int32_t found = -1;
        // The loop ends at the first hit, so the earliest variable wins whether its short or its
        // long name matched.
        for (std::size_t i = 0; i < d.variables.size() && found < 0; ++i)
          if (sameAscii(name, d.variables[i].shortName) || sameAscii(name, d.variables[i].name))
            found = static_cast<std::int32_t>(i);
        // A name without a match is kept as -1, not skipped, so that positions and counts agree
        // with the set's own list of names.
        members.push_back(found);
      }
      r->mrMembers.push_back(std::move(members));
    }
    return KOVA_OK;
  });
  // Runs after run() so that it also covers exceptions, which arrive here as a status. With failed
  // set, later calls through run() give KOVA_E_STATE, and dropping the reader releases what a
  // half-finished open had built.
  if (st != KOVA_OK) {
    r->failed = true;
    r->reader.reset();
  }
  return st;
}

// Accepts null, since delete does. All pointers obtained from this reader are invalid afterwards.
KOVA_PUBLIC kova_status kova_reader_close(kova_reader* r) {
  delete r;
  return KOVA_OK;
}

// Bypasses run(), which would refuse a failed reader and clear the message. Fetch the text before
// the next call on the reader: that call clears or replaces it, and on a failed reader puts the
// general "failed earlier" text in its place.
KOVA_PUBLIC const char* kova_reader_errmsg(const kova_reader* r) { return r ? r->message.c_str() : "no reader"; }

KOVA_PUBLIC size_t kova_reader_warning_count(const kova_reader* r) { return r ? r->warnings.size() : 0; }

// Works on a failed reader too, so a warning about the encoding is not lost when the open fails
// later on.
KOVA_PUBLIC const char* kova_reader_warning(const kova_reader* r, size_t i) {
  return r && i < r->warnings.size() ? r->warnings[i].c_str() : nullptr;
}

// Shows the order most getters follow: open file, null outputs, index, then the results. Nothing
// is written before all checks have passed, so a failing call leaves the outputs as they were. All
// outputs are required, even those the caller has no use for.
KOVA_PUBLIC kova_status kova_reader_file_info(kova_reader* r, int64_t* case_count, int32_t* variable_count,
                                              int* compression, int32_t* weight) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!case_count || !variable_count || !compression || !weight)
      return fail(*r, KOVA_E_MISUSE, "file info: a null output");
    const auto& d = dict(r);
    *case_count = d.caseCount;
    *variable_count = static_cast<std::int32_t>(d.variables.size());
    *compression = static_cast<int>(d.compression);
    *weight = d.weightVariable;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_file_label(kova_reader* r, const char** s, size_t* n) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!s || !n) return fail(*r, KOVA_E_MISUSE, "file label: a null output");
    // A file without a label succeeds with a null pointer; it is not an error.
    giveOptional(dict(r).fileLabel, s, n);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_creation(kova_reader* r, const char** date, size_t* date_len, const char** time,
                                             size_t* time_len) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!date || !date_len || !time || !time_len) return fail(*r, KOVA_E_MISUSE, "creation: a null output");
    give(dict(r).creationDate, date, date_len);
    give(dict(r).creationTime, time, time_len);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_encoding(kova_reader* r, const char** s, size_t* n) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!s || !n) return fail(*r, KOVA_E_MISUSE, "encoding: a null output");
    give(dict(r).encoding, s, n);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_document_count(kova_reader* r, size_t* count) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!count) return fail(*r, KOVA_E_MISUSE, "document count: a null output");
    *count = dict(r).documents.size();
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_document(kova_reader* r, size_t i, const char** s, size_t* n) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!s || !n) return fail(*r, KOVA_E_MISUSE, "document: a null output");
    if (kova_status st = index(r, i, dict(r).documents.size(), "document line")) return st;
    give(dict(r).documents[i], s, n);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_variable_sets(kova_reader* r, const char** s, size_t* n) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!s || !n) return fail(*r, KOVA_E_MISUSE, "variable sets: a null output");
    giveOptional(dict(r).variableSets, s, n);
    return KOVA_OK;
  });
}

namespace {
// -1 selects the attributes of the file itself. Other negative numbers, such as -2, go on to
// variable() and fail there as out of range.
kova_status attributes(kova_reader* r, std::int32_t var, const std::vector<kova::Attribute>** out) {
  if (kova_status st = opened(r)) return st;
  if (var == -1) {
    *out = &dict(r).fileAttributes;
    return KOVA_OK;
  }
  const modern::Variable* v;
  if (kova_status st = variable(r, var, &v)) return st;
  *out = &v->attributes;
  return KOVA_OK;
}
}  // namespace

KOVA_PUBLIC kova_status kova_reader_attribute_count(kova_reader* r, int32_t var, size_t* count) {
  return run(r, false, [&]() -> kova_status {
    const std::vector<kova::Attribute>* list;
    // The variable is checked before the output pointer, so a call wrong in both respects reports
    // the variable.
    if (kova_status st = attributes(r, var, &list)) return st;
    if (!count) return fail(*r, KOVA_E_MISUSE, "attribute count: a null output");
    *count = list->size();
    return KOVA_OK;
  });
}

// i picks the attribute and j one of its values. Each call also returns the number of values, so a
// caller starts with j = 0 and continues up to value_count: an attribute "Quelle" with "Waage A"
// and "Waage B" takes two calls, both giving the same name.
KOVA_PUBLIC kova_status kova_reader_attribute(kova_reader* r, int32_t var, size_t i, size_t j, const char** name,
                                              size_t* name_len, size_t* value_count, const char** value,
                                              size_t* value_len) {
  return run(r, false, [&]() -> kova_status {
    const std::vector<kova::Attribute>* list;
    if (kova_status st = attributes(r, var, &list)) return st;
    if (!name || !name_len || !value_count || !value || !value_len)
      return fail(*r, KOVA_E_MISUSE, "attribute: a null output");
    if (kova_status st = index(r, i, list->size(), "attribute")) return st;
    const kova::Attribute& a = (*list)[i];
    if (kova_status st = index(r, j, a.values.size(), "value of the attribute")) return st;
    give(a.name, name, name_len);
    *value_count = a.values.size();
    give(a.values[j], value, value_len);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_mr_set_count(kova_reader* r, size_t* count) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!count) return fail(*r, KOVA_E_MISUSE, "multiple-response set count: a null output");
    *count = dict(r).mrSets.size();
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_mr_set(kova_reader* r, size_t i, const char** name, size_t* name_len, int* kind,
                                           const char** counted, size_t* counted_len, const char** label,
                                           size_t* label_len, int* labels_from_counted, size_t* member_count) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!name || !name_len || !kind || !counted || !counted_len || !label || !label_len || !labels_from_counted ||
        !member_count)
      return fail(*r, KOVA_E_MISUSE, "multiple-response set: a null output");
    if (kova_status st = index(r, i, dict(r).mrSets.size(), "multiple-response set")) return st;
    // The counted value is handed out for both kinds of set, so kind has to be looked at first.
    // member_count is the exclusive limit for j in kova_reader_mr_set_member.
    const kova::MrSet& set = dict(r).mrSets[i];
    give(set.name, name, name_len);
    *kind = set.kind == kova::MrSetKind::MultipleDichotomy ? KOVA_MRSET_DICHOTOMY : KOVA_MRSET_CATEGORIES;
    give(set.countedValue, counted, counted_len);
    give(set.label, label, label_len);
    *labels_from_counted = set.labelsFromCountedValues ? 1 : 0;
    *member_count = set.variables.size();
    return KOVA_OK;
  });
}

// Answers from the indexes resolved at the open. The result can be -1 for an unmatched name;
// callers must test for it, because the attribute calls take -1 as the file and not as an error.
KOVA_PUBLIC kova_status kova_reader_mr_set_member(kova_reader* r, size_t i, size_t j, int32_t* var) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!var) return fail(*r, KOVA_E_MISUSE, "multiple-response member: a null output");
    if (kova_status st = index(r, i, r->mrMembers.size(), "multiple-response set")) return st;
    if (kova_status st = index(r, j, r->mrMembers[i].size(), "member")) return st;
    *var = r->mrMembers[i][j];
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_var_name(kova_reader* r, int32_t var, const char** name, size_t* name_len,
                                             const char** short_name, size_t* short_len, int32_t* width) {
  return run(r, false, [&]() -> kova_status {
    const modern::Variable* v;
    if (kova_status st = variable(r, var, &v)) return st;
    if (!name || !name_len || !short_name || !short_len || !width)
      return fail(*r, KOVA_E_MISUSE, "variable name: a null output");
    give(v->name, name, name_len);
    give(v->shortName, short_name, short_len);
    *width = v->width;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_var_label(kova_reader* r, int32_t var, const char** s, size_t* n) {
  return run(r, false, [&]() -> kova_status {
    const modern::Variable* v;
    if (kova_status st = variable(r, var, &v)) return st;
    if (!s || !n) return fail(*r, KOVA_E_MISUSE, "variable label: a null output");
    giveOptional(v->label, s, n);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_var_format(kova_reader* r, int32_t var, int which, int* type, int* width,
                                               int* decimals, const char** name, size_t* name_len) {
  return run(r, false, [&]() -> kova_status {
    const modern::Variable* v;
    if (kova_status st = variable(r, var, &v)) return st;
    if (which != 0 && which != 1) return fail(*r, KOVA_E_MISUSE, "format: which is " + std::to_string(which));
    if (!type || !width || !decimals || !name || !name_len) return fail(*r, KOVA_E_MISUSE, "format: a null output");
    // 0 chooses the print format and 1 the write format.
    const modern::Format& f = which == 0 ? v->print : v->write;
    *type = f.type;
    *width = f.width;
    *decimals = f.decimals;
    // The name comes from the lists made at the open: a text built here would be gone before the
    // caller could read it. variable() has already checked var, so the index fits.
    give((which == 0 ? r->printNames : r->writeNames)[static_cast<std::size_t>(var)], name, name_len);
    return KOVA_OK;
  });
}

// count covers single values only and leaves out the range. A variable with 999 and a range from
// 500 upwards gives count 1, has_range 1 and low 500. Without a range both bounds are 0, which
// could also be real bounds, so has_range decides.
KOVA_PUBLIC kova_status kova_reader_var_missing(kova_reader* r, int32_t var, size_t* count, int* has_range,
                                                double* low, double* high) {
  return run(r, false, [&]() -> kova_status {
    const modern::Variable* v;
    if (kova_status st = variable(r, var, &v)) return st;
    if (!count || !has_range || !low || !high) return fail(*r, KOVA_E_MISUSE, "missing values: a null output");
    const modern::MissingValues& m = v->missing;
    *count = v->numeric() ? m.numbers.size() : m.texts.size();
    *has_range = m.hasRange ? 1 : 0;
    *low = m.hasRange ? m.low : 0;
    *high = m.hasRange ? m.high : 0;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_var_missing_value(kova_reader* r, int32_t var, size_t i, double* number,
                                                      const char** text, size_t* text_len) {
  return run(r, false, [&]() -> kova_status {
    const modern::Variable* v;
    if (kova_status st = variable(r, var, &v)) return st;
    if (!number || !text || !text_len) return fail(*r, KOVA_E_MISUSE, "missing value: a null output");
    const modern::MissingValues& m = v->missing;
    // The limit is chosen by type just as in kova_reader_var_missing, so an index below that count
    // is valid here. The output that does not fit the type is set to 0 or null, not left alone.
    if (kova_status st = index(r, i, v->numeric() ? m.numbers.size() : m.texts.size(), "missing value")) return st;
    if (v->numeric()) {
      *number = m.numbers[i];
      *text = nullptr;
      *text_len = 0;
    } else {
      *number = 0;
      give(m.texts[i], text, text_len);
    }
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_value_label_count(kova_reader* r, int32_t var, size_t* count) {
  return run(r, false, [&]() -> kova_status {
    const modern::Variable* v;
    if (kova_status st = variable(r, var, &v)) return st;
    if (!count) return fail(*r, KOVA_E_MISUSE, "value label count: a null output");
    *count = v->valueLabels.size();
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_value_label(kova_reader* r, int32_t var, size_t i, double* number,
                                                const char** text, size_t* text_len, const char** label,
                                                size_t* label_len) {
  return run(r, false, [&]() -> kova_status {
    const modern::Variable* v;
    if (kova_status st = variable(r, var, &v)) return st;
    if (!number || !text || !text_len || !label || !label_len)
      return fail(*r, KOVA_E_MISUSE, "value label: a null output");
    if (kova_status st = index(r, i, v->valueLabels.size(), "value label")) return st;
    const modern::ValueLabel& vl = v->valueLabels[i];
    // The variable's type decides which half of the label's value is meaningful; the other half
    // gets a neutral value, so a caller never sees leftovers from an earlier call.
    if (v->numeric()) {
      *number = vl.number;
      *text = nullptr;
      *text_len = 0;
    } else {
      *number = 0;
      give(vl.text, text, text_len);
    }
    give(vl.label, label, label_len);
    return KOVA_OK;
  });
}

// The enums are passed on as their numeric values, so renumbering them in the reader would change
// what C callers receive.
KOVA_PUBLIC kova_status kova_reader_var_display(kova_reader* r, int32_t var, int* measure, int32_t* display_width,
                                                int* alignment, int* role) {
  return run(r, false, [&]() -> kova_status {
    const modern::Variable* v;
    if (kova_status st = variable(r, var, &v)) return st;
    if (!measure || !display_width || !alignment || !role) return fail(*r, KOVA_E_MISUSE, "display: a null output");
    *measure = static_cast<int>(v->measure);
    *display_width = v->displayWidth;
    *alignment = static_cast<int>(v->alignment);
    *role = static_cast<int>(v->role);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_seek(kova_reader* r, int64_t k) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    // Only negative numbers are refused here; what happens beyond the last case is left to the
    // reader's own seek.
    if (k < 0) return fail(*r, KOVA_E_RANGE, "seek to case " + std::to_string(k));
    return fromStatus(*r, r->reader->seek(k));
  });
}

KOVA_PUBLIC kova_status kova_reader_position(kova_reader* r, int64_t* k) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!k) return fail(*r, KOVA_E_MISUSE, "position: a null output");
    *k = r->reader->position();
    return KOVA_OK;
  });
}

// The offsets belong to the reader and hold until the next successful scan or the close; a caller
// who needs them longer must copy them.
KOVA_PUBLIC kova_status kova_reader_scan_starts(kova_reader* r, int64_t every, const int64_t** offsets,
                                                size_t* count, int64_t* case_count) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!offsets || !count || !case_count) return fail(*r, KOVA_E_MISUSE, "scan_starts: a null output");
    if (every < 1) return fail(*r, KOVA_E_RANGE, "scan_starts: every " + std::to_string(every) + " is below 1");
    std::vector<kova::CaseStart> found;
    std::int64_t n = 0;
    const modern::Status s = r->reader->scanCaseStarts(every, &found, &n);
    // Returns before starts is touched, so after a failed scan the offsets from an earlier one are
    // still valid.
    if (!s.ok()) return fromStatus(*r, s);
    // May move the storage, which ends the life of the pointer handed out by the previous scan.
    r->starts.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) r->starts[i] = found[i].offset;
    *offsets = r->starts.data();
    *count = r->starts.size();
    *case_count = n;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_start_at(kova_reader* r, int64_t offset, int64_t case_number) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    const modern::Status s = r->reader->startAt(offset, case_number);
    // In this call a bad-file status is answered as an argument out of range, because the offset
    // came from the caller. Without this line fromStatus would report the file as damaged.
    if (s.code == RC_BAD_FILE) return fail(*r, KOVA_E_RANGE, s.message);
    return fromStatus(*r, s);
  });
}

// Checks all columns and translates them into the reader's form before any case is read, so a bad
// column never leaves a batch half delivered. Each variable may appear in at most one column, in
// any order, and variables without a column are simply not asked for. Text columns are collected
// in strings owned by the reader, which the next batch replaces.
KOVA_PUBLIC kova_status kova_reader_read_columns(kova_reader* r, int64_t count, kova_column* columns,
                                                 size_t column_count, int64_t* got) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!got) return fail(*r, KOVA_E_MISUSE, "read: no place for the number of cases read");
    *got = 0;
    if (count < 0) return fail(*r, KOVA_E_RANGE, "read: a negative case count");
    if (!columns && column_count) return fail(*r, KOVA_E_MISUSE, "read: null columns with a count");
    const auto& vs = dict(r).variables;
    std::vector<modern::ColumnBuffer> cols(column_count);
    std::vector<bool> seen(vs.size(), false);
    // Sized once, before addresses of its elements are taken below; resizing it later would break
    // them. It also discards the previous batch's texts, even if one of the checks that follow
    // fails.
    r->batchTexts.assign(column_count, std::string());
    for (std::size_t k = 0; k < column_count; ++k) {
      kova_column& c = columns[k];
      if (c.variable < 0 || static_cast<std::size_t>(c.variable) >= vs.size())
        return fail(*r, KOVA_E_RANGE, "column " + std::to_string(k) + ": no variable " + std::to_string(c.variable));
      const modern::Variable& v = vs[static_cast<std::size_t>(c.variable)];
      if (seen[static_cast<std::size_t>(c.variable)])
        return fail(*r, KOVA_E_RANGE, "variable '" + v.name + "': two columns");
      seen[static_cast<std::size_t>(c.variable)] = true;
      modern::ColumnBuffer& b = cols[k];
      b.variable = c.variable;
      if (v.numeric()) {
        // With a count of 0 no number is stored, so a null buffer is accepted.
        if (!c.numbers && count) return fail(*r, KOVA_E_MISUSE, "variable '" + v.name + "': no numbers");
        b.numbers = c.numbers;
      } else if (c.fixed) {
        // The fixed form takes precedence: when a column supplies both a fixed buffer and offsets,
        // the offsets are ignored.
        if (c.fixed_width == 0) return fail(*r, KOVA_E_MISUSE, "variable '" + v.name + "': fixed width 0");
        b.fixed = c.fixed;
        b.fixedWidth = c.fixed_width;
      } else {
        if (!c.offsets) return fail(*r, KOVA_E_MISUSE, "variable '" + v.name + "': neither fixed nor offsets");
        // The reader gathers the text in this string; the caller learns its address only after the
        // read.
        b.text = &r->batchTexts[k];
        b.offsets = c.offsets;
      }
    }
    std::int64_t n = 0;
    // The status is not acted on at once: got and the text pointers are set first, so the caller
    // has the reader's count of cases even when the read ends in an error.
    const modern::Status s = r->reader->read(count, cols.data(), cols.size(), &n);
    *got = n;
    for (std::size_t k = 0; k < column_count; ++k)
      if (cols[k].text) {
        // Published only now, because the strings grow during the read and may move. Numeric and
        // fixed columns keep whatever their text fields held.
        columns[k].text = r->batchTexts[k].c_str();
        columns[k].text_size = r->batchTexts[k].size();
      }
    return fromStatus(*r, s);
  });
}

}  // extern "C"

// Stands outside the extern "C" block above, as do the functions after it, so C linkage depends on
// an earlier declaration that gives it.
KOVA_PUBLIC kova_status kova_reader_case_slots(kova_reader* r, int32_t* slots) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!slots) return fail(*r, KOVA_E_MISUSE, "case slots: a null output");
    *slots = dict(r).caseSlots;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_product(kova_reader* r, const char** s, size_t* n) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!s || !n) return fail(*r, KOVA_E_MISUSE, "product: a null output");
    // The text is built once and kept. Because it is an optional, an empty result counts as made
    // too and is not built again, and the pointer stays the same for later calls.
    if (!r->product) {
      std::string text;
      for (const char* p = r->reader->context().header.systemString; *p; ++p) {
        // The header text is handled as raw bytes here, without a conversion. Each byte above 127
        // becomes the three-byte UTF-8 replacement character, so the result is valid UTF-8 but may
        // be longer than the original.
        if (static_cast<unsigned char>(*p) < 0x80)
          text.push_back(*p);
        else
          text += "\xEF\xBF\xBD";
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // Stored only when complete, after the padding has been cut: a 40-character field holding 35
      // characters and 5 blanks gives 35. An exception on the way leaves the product unset, and
      // the next call tries again.
      r->product = std::move(text);
    }
    give(*r->product, s, n);
    return KOVA_OK;
  });
}

// Reads the block layout from the file anew, through a separate stream, so the position of the
// case reader is not disturbed. The file must therefore still be reachable under the path given at
// the open; a relative path fails if the working directory has changed. The outputs are zeroed
// before the work starts, so they hold 0 when a later step fails.
KOVA_PUBLIC kova_status kova_reader_zlib_blocks(kova_reader* r, int64_t* blocks, int32_t* block_size,
                                                int64_t* byte_code_bytes, int64_t* compressed_bytes) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!blocks || !block_size || !byte_code_bytes || !compressed_bytes)
      return fail(*r, KOVA_E_MISUSE, "zlib blocks: a null output");
    *blocks = 0;
    *block_size = 0;
    *byte_code_bytes = 0;
    *compressed_bytes = 0;
    const kova::FileContext& ctx = r->reader->context();
    // A file without zlib compression is no error: it has no blocks, and the zeros set above are
    // the answer.
    if (dict(r).compression != modern::Compression::Zlib) return KOVA_OK;
    kova::File f;
    if (!f.open(r->path.c_str(), kova::File::Access::Read))
      return fail(*r, KOVA_E_READ, r->path + ": cannot open it again for its zlib trailer");
    const std::int64_t size = kova::streamSize(f);
    if (size < 0) return fail(*r, KOVA_E_READ, r->path + ": cannot tell its size");
    // The open has checked the layout; what an append leaves (gaps between
    // blocks, bytes behind the trailer) is accepted as the open accepts it.
    kova::ZlibCheckOptions options;
    options.allowGaps = true;
    options.allowTrailingBytes = true;
    kova::ZlibLayout layout;
    // The trailer is interpreted with the file's own byte order and start of data, both taken from
    // the context of the open reader.
    kova::ZlibResult zr = kova::readZlibLayout(f, ctx.dataStart, size, ctx.header.swapBytes != 0, options, layout);
    if (!zr.ok()) return fail(*r, KOVA_E_BAD_FILE, r->path + ": zlib trailer: " + zr.message);
    std::int64_t packed = 0;
    // Adds up the blocks' compressed sizes in 64 bits. Gaps between blocks are not part of the
    // sum, so it can be smaller than the space the data takes up in the file.
    for (const kova::ZlibEntry& e : layout.trailer.entries) packed += e.compressedSize;
    *blocks = static_cast<std::int64_t>(layout.trailer.entries.size());
    *block_size = layout.trailer.blockSize;
    *byte_code_bytes = layout.dataEnd() - layout.dataStart;
    *compressed_bytes = packed;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_reader_auxiliary(kova_reader* r, int32_t* date_values, int32_t* zeb_bytes) {
  return run(r, false, [&]() -> kova_status {
    if (kova_status st = opened(r)) return st;
    if (!date_values || !zeb_bytes) return fail(*r, KOVA_E_MISUSE, "auxiliary: a null output");
    // -1 means that the file has no such record, which keeps it apart from a record that is
    // present with a count of 0.
    const kova::AuxRecords& aux = r->reader->context().aux;
    *date_values = aux.dateVars ? aux.dateVars->count : -1;
    *zeb_bytes = aux.zebData ? aux.zebData->total : -1;
    return KOVA_OK;
  });
}
