// kova_writer_*: a dictionary gathered into a modern::FileDictionary, then
// modern::Writer for the file and its cases.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kova.h"
#include "kova_api/facade.h"
#include "modern/writer.h"
#include "records/format_names.h"

using kova::capi::fail;
using kova::capi::fromStatus;
using kova::capi::run;
using kova::capi::textArg;
using kova::capi::validUtf8;
namespace modern = kova::modern;

// Builds a data file in two phases around one handle. Setters first gather variables, labels,
// attributes and options in dict and options. Creating the modern::Writer ends that phase:
// before() then refuses further dictionary changes, while committed() starts to let cases through.
// Cases arrive as whole column batches or one at a time through numbers and texts, and both ways
// end in writeBatch, which keeps the count and marks the handle failed when a write fails. Opening
// for append creates the writer at once and so skips the first phase.
struct kova_writer : kova::capi::HandleBase {
  std::string path;
  // Filled only before the writer exists. Once it does, the code reads variables from
  // writer->dictionary() instead, because after an append open this member is still empty.
  modern::FileDictionary dict;
  modern::WriteOptions options;
  std::unique_ptr<modern::Writer> writer;  // set by the commit
  // Counts the rows written through this handle, so it starts at 0 for an appended file too.
  std::int64_t cases = 0;
  // The case being built by the per-case setters.
  std::vector<double> numbers;
  // Runs parallel to numbers: both have one slot per variable, indexed by variable number. A
  // numeric variable leaves its slot here unused, and a string variable leaves its slot in numbers
  // unused.
  std::vector<std::string> texts;
};

namespace {

// Limit in bytes, not characters, so a name in multi-byte UTF-8 reaches it with fewer than 64
// characters.
constexpr std::size_t kMaxName = 64;

// Checks a text argument and stores it as a std::string.
kova_status text(kova_writer* w, const char* s, std::size_t n, const char* what, std::string* out) {
  if (!textArg(s, n)) return fail(*w, KOVA_E_MISUSE, std::string(what) + ": null text with a length");
  if (!validUtf8(s, n)) return fail(*w, KOVA_E_ENCODING, std::string(what) + ": not valid UTF-8");
  // Assigning from a null pointer is undefined even for length 0, so a null text becomes the empty
  // literal.
  out->assign(s ? s : "", n);
  return KOVA_OK;
}

// Tests the length before the bytes, so an empty name is reported as out of range and never
// reaches text().
kova_status name(kova_writer* w, const char* s, std::size_t n, const char* what, std::string* out) {
  if (n == 0 || n > kMaxName)
    return fail(*w, KOVA_E_RANGE, std::string(what) + ": a name of " + std::to_string(n) + " bytes (1..64)");
  return text(w, s, n, what, out);
}

// Guards the dictionary phase: the presence of writer is the only mark that the commit has
// happened.
kova_status before(kova_writer* w) {
  if (w->writer) return fail(*w, KOVA_E_STATE, "the dictionary is committed already");
  return KOVA_OK;
}

// The variable var before the commit, or the status why not.
kova_status variable(kova_writer* w, std::int32_t var, modern::Variable** out) {
  // This form, used throughout, returns early on any nonzero status and so relies on KOVA_OK being
  // 0.
  if (kova_status st = before(w)) return st;
  // The sign is tested first, because the cast would turn -1 into a huge index. The pointer handed
  // out goes into a vector that grows with each added variable, so it must not be kept beyond the
  // current call.
  if (var < 0 || static_cast<std::size_t>(var) >= w->dict.variables.size())
    return fail(*w, KOVA_E_RANGE, "no variable " + std::to_string(var) + " (the dictionary has " +
                                      std::to_string(w->dict.variables.size()) + ")");
  *out = &w->dict.variables[static_cast<std::size_t>(var)];
  return KOVA_OK;
}

std::string varWhat(const modern::Variable& v) { return "variable '" + v.name + "'"; }

// Repeated names collect into one attribute: adding "a" with "x" and then "a" with "y" leaves a
// single entry "a" holding x, y in that order. Names are compared exactly, and entries keep the
// order in which they first appeared.
void addAttribute(std::vector<kova::Attribute>& list, std::string name, std::string value) {
  for (auto& a : list)
    if (a.name == name) {
      a.values.push_back(std::move(value));
      return;
    }
  list.push_back(kova::Attribute{std::move(name), {std::move(value)}});
}

// The counterpart of before(): it must come first in every case function, since those dereference
// writer straight afterwards.
kova_status committed(kova_writer* w) {
  if (!w->writer) return fail(*w, KOVA_E_STATE, "the dictionary is not committed yet");
  return KOVA_OK;
}

// Writes through the modern writer; a failure fails the writer for good.
kova_status writeBatch(kova_writer* w, std::int64_t count, const modern::ColumnBuffer* cols, std::size_t n) {
  // The count rises only after a successful write, so a failed batch adds nothing to the total,
  // and the failed flag later keeps kova_writer_close from finishing the file.
  const modern::Status s = w->writer->write(count, cols, n);
  if (!s.ok()) {
    w->failed = true;
    return fromStatus(*w, s);
  }
  w->cases += count;
  return KOVA_OK;
}

// Needs writer to be set, as the slots are sized from its dictionary. It runs after the writer is
// created and after each written case, so values do not carry over from one case to the next.
void resetCase(kova_writer* w) {
  const auto& vs = w->writer->dictionary().variables;
  // This is the lowest finite double. A numeric variable that gets no value before
  // kova_writer_commit_case is written with it, and a string variable with an empty text.
  w->numbers.assign(vs.size(), -1.7976931348623157e308);
  w->texts.assign(vs.size(), std::string());
}

}  // namespace

extern "C" {

KOVA_PUBLIC kova_status kova_writer_open(const char* path, size_t path_len, kova_writer** out) {
  // Without out there is no handle to hold a message, so only the bare status comes back.
  if (!out) return KOVA_E_MISUSE;
  *out = nullptr;
  kova_writer* w = new (std::nothrow) kova_writer;
  // The caller's pointer was nulled just before, so it stays null here. From the next line on it
  // holds the handle even if the path is refused, which lets the caller read the message and
  // obliges it to close the handle.
  if (!w) return KOVA_E_NOMEM;
  *out = w;
  return run(w, false, [&]() -> kova_status {
    // The comma expression sets the flag first and then yields the status from fail, so a handle
    // with a bad path is marked as failed.
    if (!path) return w->failed = true, fail(*w, KOVA_E_MISUSE, "no path");
    if (path_len == 0) return w->failed = true, fail(*w, KOVA_E_RANGE, "an empty path");
    // The path comes with a length, so it could contain a zero byte, and a C string made from it
    // would end there and name another file.
    if (std::memchr(path, 0, path_len))
      return w->failed = true, fail(*w, KOVA_E_MISUSE, "the path holds a NUL byte");
    w->path.assign(path, path_len);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_open_append(const char* path, size_t path_len, kova_writer** out) {
  // On failure the caller may still own a handle, as with a plain open, and must close it.
  const kova_status st = kova_writer_open(path, path_len, out);
  if (st != KOVA_OK) return st;
  kova_writer* w = *out;
  return run(w, false, [&]() -> kova_status {
    modern::Status s;
    // Creating the writer here puts the handle in the committed state at once: the dictionary,
    // encoding and compression setters are refused, and the options passed are the defaults.
    w->writer = modern::Writer::append(w->path, w->options, &s);
    if (!w->writer) {
      w->failed = true;
      // A null writer with an ok status would otherwise be passed on as if nothing had failed.
      if (s.ok()) s = modern::Status{7, "out of memory"};
      // The path is put in front only when the message does not contain it yet, so it is not
      // repeated.
      if (s.message.find(w->path) == std::string::npos) s.message = w->path + ": " + s.message;
      return fromStatus(*w, s);
    }
    resetCase(w);
    return KOVA_OK;
  });
}

// Accepts null as nothing to do. The handle is freed whatever the status, so a message about a
// failed close cannot be fetched with kova_writer_errmsg afterwards.
KOVA_PUBLIC kova_status kova_writer_close(kova_writer* w) {
  if (!w) return KOVA_OK;
  // The status is kept in a local because the handle is deleted before the return.
  kova_status st = run(w, true, [&]() -> kova_status {
    if (!w->writer || w->failed) return KOVA_OK;  // the destructor removes the file
    return fromStatus(*w, w->writer->close());
  });
  delete w;  // a writer not closed removes its file
  return st;
}

// The pointer leads into the handle's own string, so it holds only until the message changes or
// the handle is closed. Copy the text to keep it longer.
KOVA_PUBLIC const char* kova_writer_errmsg(const kova_writer* w) { return w ? w->message.c_str() : "no writer"; }

KOVA_PUBLIC kova_status kova_writer_set_encoding(kova_writer* w, const char* s, size_t n) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    if (n == 0 || n > kMaxName) return fail(*w, KOVA_E_RANGE, "encoding: a name of 1..64 bytes");
    // Writes straight into the options; text() leaves them alone on failure, so a refused name
    // keeps the previous encoding.
    return text(w, s, n, "encoding", &w->options.encoding);
  });
}

KOVA_PUBLIC kova_status kova_writer_set_compression(kova_writer* w, int compression, int zlib_level) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    // The range test needs the three constants to be consecutive, and the cast below needs
    // modern::Compression to use the same numbers.
    if (compression < KOVA_COMPRESSION_NONE || compression > KOVA_COMPRESSION_ZLIB)
      return fail(*w, KOVA_E_MISUSE, "compression " + std::to_string(compression) + " is none of the three");
    // Checked for every kind of compression, so a caller that does not use zlib must still pass a
    // level from 0 to 9.
    if (zlib_level < 0 || zlib_level > 9)
      return fail(*w, KOVA_E_MISUSE, "zlib level " + std::to_string(zlib_level) + " outside 0..9");
    w->options.compression = static_cast<modern::Compression>(compression);
    w->options.zlibLevel = zlib_level;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_file_label(kova_writer* w, const char* s, size_t n) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    // Null removes the label, whatever n says, while a non-null text of length 0 stores a label
    // that is present but empty.
    if (!s) {
      w->dict.fileLabel.reset();
      return KOVA_OK;
    }
    std::string t;
    if (kova_status st = text(w, s, n, "file label", &t)) return st;
    w->dict.fileLabel = std::move(t);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_add_document(kova_writer* w, const char* s, size_t n) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    std::string t;
    if (kova_status st = text(w, s, n, "document line", &t)) return st;
    // Each call appends one line, so the document keeps the order of the calls.
    w->dict.documents.push_back(std::move(t));
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_add_file_attribute(kova_writer* w, const char* name_s, size_t name_len,
                                                       const char* value, size_t value_len) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    std::string nm, v;
    if (kova_status st = name(w, name_s, name_len, "file attribute", &nm)) return st;
    if (kova_status st = text(w, value, value_len, "file attribute value", &v)) return st;
    // A second value under the same name extends the existing attribute instead of replacing it.
    addAttribute(w->dict.fileAttributes, std::move(nm), std::move(v));
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_variable_sets(kova_writer* w, const char* s, size_t n) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    // Null clears the sets, and an empty text stores an empty value, as with the file label.
    if (!s) {
      w->dict.variableSets.reset();
      return KOVA_OK;
    }
    std::string t;
    if (kova_status st = text(w, s, n, "variable sets", &t)) return st;
    w->dict.variableSets = std::move(t);
    return KOVA_OK;
  });
}

// Members are given as variable indexes but stored by name, so the variables must be added before
// the set that lists them. The set is built in a local and appended at the end, so a bad member
// leaves the dictionary unchanged.
KOVA_PUBLIC kova_status kova_writer_add_mr_set(kova_writer* w, const char* name_s, size_t name_len, int kind,
                                               const char* counted, size_t counted_len, const char* label,
                                               size_t label_len, int labels_from_counted, const int32_t* vars,
                                               size_t var_count) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    kova::MrSet set;
    if (kova_status st = name(w, name_s, name_len, "multiple-response set", &set.name)) return st;
    if (kind != KOVA_MRSET_CATEGORIES && kind != KOVA_MRSET_DICHOTOMY)
      return fail(*w, KOVA_E_MISUSE, "multiple-response set '" + set.name + "': kind " + std::to_string(kind));
    if (!vars && var_count) return fail(*w, KOVA_E_MISUSE, "multiple-response set '" + set.name + "': no members");
    set.kind = kind == KOVA_MRSET_DICHOTOMY ? kova::MrSetKind::MultipleDichotomy : kova::MrSetKind::MultipleCategory;
    // The counted value and the label flag are read only for a dichotomy set; for a category set
    // both arguments are ignored.
    if (set.kind == kova::MrSetKind::MultipleDichotomy) {
      if (kova_status st = text(w, counted, counted_len, "counted value", &set.countedValue)) return st;
      set.labelsFromCountedValues = labels_from_counted != 0;
    }
    if (kova_status st = text(w, label, label_len, "multiple-response set label", &set.label)) return st;
    for (std::size_t k = 0; k < var_count; ++k) {
      if (vars[k] < 0 || static_cast<std::size_t>(vars[k]) >= w->dict.variables.size())
        return fail(*w, KOVA_E_RANGE, "multiple-response set '" + set.name + "': no variable " +
                                          std::to_string(vars[k]));
      set.variables.push_back(w->dict.variables[static_cast<std::size_t>(vars[k])].name);
    }
    w->dict.mrSets.push_back(std::move(set));
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_weight(kova_writer* w, int32_t var) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    // Any negative index means no weight and is stored as -1, so -5 and -1 have the same effect.
    w->dict.weightVariable = var < 0 ? -1 : var;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_add_variable(kova_writer* w, const char* name_s, size_t name_len, int32_t width,
                                                 int32_t* index) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    modern::Variable v;
    if (kova_status st = name(w, name_s, name_len, "variable name", &v.name)) return st;
    // Width 0 makes a numeric variable, and 1 to 32767 a string of that many bytes. The upper
    // bound is the largest int16, which keeps the cast below exact.
    if (width < 0 || width > 32767)
      return fail(*w, KOVA_E_RANGE, varWhat(v) + ": width " + std::to_string(width) + " outside 0..32767");
    v.width = width;
    // A string takes its formats and display width from its own width: width 8 gives format type
    // 1, width 8, no decimals, for both print and write. A numeric variable keeps the defaults of
    // modern::Variable.
    if (width > 0) {
      const std::int16_t fw = static_cast<std::int16_t>(width);
      v.print = modern::Format{1, fw, 0};
      v.write = v.print;
      v.alignment = modern::Alignment::Left;
      v.displayWidth = width;
    }
    // Keeps every index within int32, the type the other functions take.
    if (w->dict.variables.size() >= static_cast<std::size_t>(INT32_MAX))
      return fail(*w, KOVA_E_RANGE, "too many variables");
    w->dict.variables.push_back(std::move(v));
    // The index is the position just filled, so the first variable gets 0. A null index pointer is
    // allowed for callers that count for themselves.
    if (index) *index = static_cast<std::int32_t>(w->dict.variables.size() - 1);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_label(kova_writer* w, int32_t var, const char* s, size_t n) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    if (!s) {
      v->label.reset();
      return KOVA_OK;
    }
    std::string t;
    if (kova_status st = text(w, s, n, "variable label", &t)) return st;
    v->label = std::move(t);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_format(kova_writer* w, int32_t var, int which, int type, int width,
                                               int decimals) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    // 0 selects the print format and 1 the write format, and each call changes just one of them.
    if (which != 0 && which != 1) return fail(*w, KOVA_E_MISUSE, "format: which is " + std::to_string(which));
    // The bounds also make the narrowing casts to int16 below lossless.
    if (type < 0 || type > 255 || width < 0 || width > 32767 || decimals < 0 || decimals > 255)
      return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": format codes out of range");
    modern::Format f{static_cast<std::int16_t>(type), static_cast<std::int16_t>(width),
                     static_cast<std::int16_t>(decimals)};
    (which == 0 ? v->print : v->write) = f;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_format_name(kova_writer* w, int32_t var, int which, const char* s, size_t n) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    if (which != 0 && which != 1) return fail(*w, KOVA_E_MISUSE, "format: which is " + std::to_string(which));
    std::string t, err;
    if (kova_status st = text(w, s, n, "format name", &t)) return st;
    kova::FormatFields f;
    // The last argument tells the parser whether the name is meant for the print format.
    if (!kova::parseFormatName(t, &f, &err, which == 0))
      return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": " + err);
    const bool stringFormat = f.type == 1 || f.type == 2;
    // Types 1 and 2 are the string formats here. Both sides must agree: type 1 on a variable of
    // width 0 compares true with false and is refused, as is type 5 on a string of width 8.
    if (stringFormat != (v->width > 0))
      return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": format '" + t + "' is not for this type");
    (which == 0 ? v->print : v->write) = modern::Format{f.type, f.width, f.decimals};
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_missing_numbers(kova_writer* w, int32_t var, const double* values,
                                                        size_t count, int has_range, double low, double high) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    if (!values && count) return fail(*w, KOVA_E_MISUSE, "missing values: null values with a count");
    if (v->width > 0) return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": numeric missing values for a string");
    // A range leaves room for one single value beside it; without a range up to three are allowed.
    if (count > (has_range ? 1u : 3u))
      return fail(*w, KOVA_E_RANGE, varWhat(*v) + ": " + std::to_string(count) + " missing values");
    // Written as a negated comparison so that a NaN bound, for which low <= high is false, is
    // refused too. Equal bounds pass.
    if (has_range && !(low <= high)) return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": missing range reversed");
    modern::MissingValues m;
    m.numbers.assign(values, values + count);
    m.hasRange = has_range != 0;
    if (m.hasRange) {
      m.low = low;
      m.high = high;
    }
    // Replaces the whole earlier definition, so a call with count 0 and no range clears it.
    v->missing = std::move(m);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_missing_texts(kova_writer* w, int32_t var, const char* const* texts,
                                                      const size_t* lens, size_t count) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    if ((!texts || !lens) && count) return fail(*w, KOVA_E_MISUSE, "missing values: null texts with a count");
    if (v->width == 0) return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": missing texts for a number");
    if (count > 3) return fail(*w, KOVA_E_RANGE, varWhat(*v) + ": " + std::to_string(count) + " missing values");
    // Collected in a local first: if the third text is invalid, the variable keeps the missing
    // values it had before.
    modern::MissingValues m;
    for (std::size_t k = 0; k < count; ++k) {
      std::string t;
      if (kova_status st = text(w, texts[k], lens[k], "missing value", &t)) return st;
      m.texts.push_back(std::move(t));
    }
    v->missing = std::move(m);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_add_value_label_number(kova_writer* w, int32_t var, double value,
                                                           const char* label, size_t label_len) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    if (v->width > 0) return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": a numeric value label for a string");
    modern::ValueLabel vl;
    vl.number = value;
    if (kova_status st = text(w, label, label_len, "value label", &vl.label)) return st;
    // Labels are appended without a search for an equal value, so a repeated value gives a second
    // entry.
    v->valueLabels.push_back(std::move(vl));
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_add_value_label_text(kova_writer* w, int32_t var, const char* value,
                                                         size_t value_len, const char* label, size_t label_len) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    if (v->width == 0) return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": a text value label for a number");
    // The limit counts bytes: at width 8 a value of 8 bytes passes and one of 9 is refused.
    // Shorter values are stored as given, without padding.
    if (value_len > static_cast<std::size_t>(v->width))
      return fail(*w, KOVA_E_VALUE, varWhat(*v) + ": a labelled value of " + std::to_string(value_len) +
                                        " bytes for width " + std::to_string(v->width));
    modern::ValueLabel vl;
    if (kova_status st = text(w, value, value_len, "labelled value", &vl.text)) return st;
    if (kova_status st = text(w, label, label_len, "value label", &vl.label)) return st;
    v->valueLabels.push_back(std::move(vl));
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_display(kova_writer* w, int32_t var, int measure, int32_t display_width,
                                                int alignment) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    // All three settings are checked before the first is stored, so a refused call changes none of
    // them. The casts rely on the public constants matching the modern enums.
    if (measure < KOVA_MEASURE_UNKNOWN || measure > KOVA_MEASURE_SCALE || alignment < KOVA_ALIGN_LEFT ||
        alignment > KOVA_ALIGN_CENTER || display_width < 0 || display_width > 32767)
      return fail(*w, KOVA_E_MISUSE, varWhat(*v) + ": display parameters out of range");
    v->measure = static_cast<modern::Measure>(measure);
    v->displayWidth = display_width;
    v->alignment = static_cast<modern::Alignment>(alignment);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_role(kova_writer* w, int32_t var, int role) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    // Valid roles form one consecutive range from input to split, and the cast below relies on
    // equal numbering in kova::VariableRole.
    if (role < KOVA_ROLE_INPUT || role > KOVA_ROLE_SPLIT)
      return fail(*w, KOVA_E_MISUSE, varWhat(*v) + ": role " + std::to_string(role));
    v->role = static_cast<kova::VariableRole>(role);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_add_attribute(kova_writer* w, int32_t var, const char* name_s, size_t name_len,
                                                  const char* value, size_t value_len) {
  return run(w, false, [&]() -> kova_status {
    modern::Variable* v;
    if (kova_status st = variable(w, var, &v)) return st;
    std::string nm, val;
    if (kova_status st = name(w, name_s, name_len, "attribute", &nm)) return st;
    if (kova_status st = text(w, value, value_len, "attribute value", &val)) return st;
    // Works as for file attributes, but on the variable's own list, so the same name on two
    // variables stays separate.
    addAttribute(v->attributes, std::move(nm), std::move(val));
    return KOVA_OK;
  });
}

// Turns the gathered dictionary into a writer and opens the case phase. A failed create marks the
// handle as failed.
KOVA_PUBLIC kova_status kova_writer_commit(kova_writer* w) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = before(w)) return st;
    modern::Status s;
    w->writer = modern::Writer::create(w->path, w->dict, w->options, &s);
    if (!w->writer) {
      w->failed = true;
      if (s.ok()) s = modern::Status{7, "out of memory"};
      return fromStatus(*w, s);
    }
    // Must follow the creation of the writer, whose dictionary gives the number of slots.
    resetCase(w);
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_write_columns(kova_writer* w, int64_t count, const kova_column* columns,
                                                  size_t column_count) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = committed(w)) return st;
    if (count < 0) return fail(*w, KOVA_E_RANGE, "a negative case count");
    if (!columns && column_count) return fail(*w, KOVA_E_MISUSE, "null columns with a count");
    const auto& vs = w->writer->dictionary().variables;
    // Together with the seen flags this makes the batch cover each variable exactly once, in any
    // order. With three variables, columns for 2, 0, 1 pass, while 0, 1, 1 stops at the third
    // column.
    if (column_count != vs.size())
      return fail(*w, KOVA_E_RANGE, std::to_string(column_count) + " columns for " + std::to_string(vs.size()) +
                                        " variables");
    std::vector<modern::ColumnBuffer> cols(column_count);
    // Sized up front and never grown, because the column buffers keep pointers to these strings
    // until the write.
    std::vector<std::string> holders(column_count);
    std::vector<bool> seen(vs.size(), false);
    for (std::size_t k = 0; k < column_count; ++k) {
      const kova_column& c = columns[k];
      if (c.variable < 0 || static_cast<std::size_t>(c.variable) >= vs.size())
        return fail(*w, KOVA_E_RANGE, "column " + std::to_string(k) + ": no variable " + std::to_string(c.variable));
      const auto& v = vs[static_cast<std::size_t>(c.variable)];
      if (seen[static_cast<std::size_t>(c.variable)])
        return fail(*w, KOVA_E_RANGE, varWhat(v) + ": two columns");
      seen[static_cast<std::size_t>(c.variable)] = true;
      modern::ColumnBuffer& b = cols[k];
      b.variable = c.variable;
      if (v.numeric()) {
        // A null pointer is accepted for an empty batch, as there are no rows to read.
        if (!c.numbers && count) return fail(*w, KOVA_E_MISUSE, varWhat(v) + ": no numbers");
        // Numbers and fixed-width values are passed by pointer, without a copy here, so the
        // caller's arrays must stay valid during the call.
        b.numbers = c.numbers;
      } else if (c.fixed) {
        if (c.fixed_width == 0) return fail(*w, KOVA_E_MISUSE, varWhat(v) + ": fixed width 0");
        b.fixed = c.fixed;
        b.fixedWidth = c.fixed_width;
      } else {
        if (!c.offsets || (!c.text && count))
          return fail(*w, KOVA_E_MISUSE, varWhat(v) + ": neither fixed values nor text and offsets");
        // The modern writer takes the text as a std::string; offsets index it.
        for (std::int64_t i = 0; i < count; ++i)
          if (c.offsets[i] < 0 || c.offsets[i + 1] < c.offsets[i])
            return fail(*w, KOVA_E_MISUSE, varWhat(v) + ": offsets decrease at row " + std::to_string(i));
        // The copy starts at the beginning of the text even if the first offset is above 0, so the
        // offsets can be used unchanged.
        if (count) holders[k].assign(c.text, static_cast<std::size_t>(c.offsets[count]));
        b.text = &holders[k];
        b.offsets = c.offsets;
      }
    }
    // Reached only when every column has passed, so a refused batch writes no rows.
    return writeBatch(w, count, cols.data(), cols.size());
  });
}

KOVA_PUBLIC kova_status kova_writer_set_number(kova_writer* w, int32_t var, double value) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = committed(w)) return st;
    if (var < 0 || static_cast<std::size_t>(var) >= w->numbers.size())
      return fail(*w, KOVA_E_RANGE, "no variable " + std::to_string(var));
    const auto& v = w->writer->dictionary().variables[static_cast<std::size_t>(var)];
    if (!v.numeric()) return fail(*w, KOVA_E_VALUE, varWhat(v) + ": a number for a string");
    // Only stored here; nothing is written until kova_writer_commit_case, and a second call for
    // the same variable overwrites the first.
    w->numbers[static_cast<std::size_t>(var)] = value;
    return KOVA_OK;
  });
}

KOVA_PUBLIC kova_status kova_writer_set_text(kova_writer* w, int32_t var, const char* s, size_t n) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = committed(w)) return st;
    if (var < 0 || static_cast<std::size_t>(var) >= w->texts.size())
      return fail(*w, KOVA_E_RANGE, "no variable " + std::to_string(var));
    const auto& v = w->writer->dictionary().variables[static_cast<std::size_t>(var)];
    if (v.numeric()) return fail(*w, KOVA_E_VALUE, varWhat(v) + ": a text for a number");
    std::string t;
    if (kova_status st = text(w, s, n, "value", &t)) return st;
    // The text is copied into the handle, so the caller may release its buffer once the call
    // returns.
    w->texts[static_cast<std::size_t>(var)] = std::move(t);
    return KOVA_OK;
  });
}

// Writes the pending case as a batch of one row, with columns that point straight at the slots in
// numbers and texts.
KOVA_PUBLIC kova_status kova_writer_commit_case(kova_writer* w) {
  return run(w, false, [&]() -> kova_status {
    if (kova_status st = committed(w)) return st;
    const auto& vs = w->writer->dictionary().variables;
    std::vector<modern::ColumnBuffer> cols(vs.size());
    // Two offsets per variable, allocated at once so that the pointers taken below stay valid.
    // Variable 3 uses slots 6 and 7: with a text of 5 bytes they hold 0 and 5.
    std::vector<std::int64_t> offsets(2 * vs.size());
    for (std::size_t k = 0; k < vs.size(); ++k) {
      cols[k].variable = static_cast<std::int32_t>(k);
      if (vs[k].numeric()) {
        cols[k].numbers = &w->numbers[k];
      } else {
        offsets[2 * k] = 0;
        offsets[2 * k + 1] = static_cast<std::int64_t>(w->texts[k].size());
        cols[k].text = &w->texts[k];
        cols[k].offsets = &offsets[2 * k];
      }
    }
    const kova_status st = writeBatch(w, 1, cols.data(), cols.size());
    // The slots are cleared only after a successful write, ready for the next case.
    if (st == KOVA_OK) resetCase(w);
    return st;
  });
}

// Includes rows from both column batches and single cases, but not a case still being built. The
// handle is const, so misuse gives a status without a message.
KOVA_PUBLIC kova_status kova_writer_case_count(const kova_writer* w, int64_t* count) {
  if (!w || !count) return KOVA_E_MISUSE;
  *count = w->cases;
  return KOVA_OK;
}

}  // extern "C"
