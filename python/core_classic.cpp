// kovaio16._core over the classic C interface (kovaio16.h).
//
// The Python package talks to files only through this module. Its interface
// is shaped after modern::Reader and modern::Writer, so that a build over
// those replaces this one file:
//
//   Reader(path: bytes, encoding: str | None)
//     .dictionary() -> dict      the raw dictionary (keys below)
//     .position() -> int         the next case to read, 0-based
//     .seek(k)                   makes case k the next one
//     .read(count, columns) -> (got, [ndarray])
//                                up to count cases of the variables at the
//                                given indices: float64 (system-missing as
//                                NaN) or S<width> (blank-padded bytes)
//     .close()
//   Writer(path: bytes, dictionary: dict, compression: int)
//     .text_encoding             the encoding texts must be handed in
//     .write([ndarray])          one float64 or S<n> array per variable,
//                                all of one length, any stride (NaN:
//                                system-missing)
//     .close()                   finishes the file
//     .discard()                 closes and removes it
//   Error (an OSError)           the library refused: its status and message
//   number_texts(ndarray) -> list[str]   shortest round-trip texts
//
// Dictionary keys: text_encoding (the encoding of every bytes text handed
// out), encoding (the file's), file_label, creation_date, creation_time,
// compression (0 none, 1 byte code, 2 zlib), case_count (-1 unknown),
// estimated_cases, weight (variable index or -1), file_attributes,
// documents, variable_sets, mr_sets, variables: a list of dicts with name,
// short_name, width, label, print and write ((type, width, decimals)),
// missing_numbers, missing_texts, missing_range ((low, high) with -inf/inf
// for LOWEST/HIGHEST, or None), value_labels ([(value, label)]), measure
// (0 unknown, 1 nominal, 2 ordinal, 3 scale), display_width, alignment (0
// left, 1 right, 2 center), role (0 input, 1 target, 2 both, 3 none, 4
// partition, 5 split), attributes ([(name, [values])]).
//
// The classic interface knows 8-byte names, strings up to 255 bytes, no
// display parameters, roles, attributes or documents, and writes files
// without an encoding record (character code 2, windows-1252). A dictionary
// asking for more is refused with a ValueError naming what cannot be stored.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kovaio16.h"

namespace py = pybind11;

namespace {

// The classic interface expects one call at a time. The case loops run
// without the interpreter lock, so every call into the library holds this
// lock (recursive: a failed constructor closes what it opened).
std::recursive_mutex& libraryLock() {
  // A function-local static is built on first use, with thread-safe initialisation, and is then
  // shared by every Reader and Writer in the process.
  static std::recursive_mutex m;
  return m;
}
using Guard = std::lock_guard<std::recursive_mutex>;

// One row of the table that turns a library return code into words: the number, the constant's
// name and the sentence shown to the user.
struct StatusText {
  int code;
  const char* name;
  const char* text;
};

// Searched from the top by statusMessage, so the order of rows is free but a code should appear
// once: the first match wins. A code without a row is still reported, by its number.
const StatusText kStatusTexts[] = {
    {1, "RC_OPEN_FAILED", "the file cannot be opened or created, or another open holds it"},
    {2, "RC_WRITE_FAILED", "a write to the file (or the positioning before it) failed"},
    {3, "RC_READ_FAILED", "a read or positioning failed, or the data ends inside a case"},
    {4, "RC_HANDLE_TABLE_FULL", "all 20 handles are in use"},
    {5, "RC_BAD_HANDLE", "the handle is not 0..19 or names no open file"},
    {6, "RC_BAD_FILE", "not a valid system file"},
    {7, "RC_OUT_OF_MEMORY", "an allocation failed, or a block would exceed 65504 bytes"},
    {10, "RC_BAD_VAR_NAME", "a variable name is empty or breaks the naming rules"},
    {11, "RC_NO_VARIABLES_DEFINED", "the dictionary holds no variable"},
    {12, "RC_NO_SUCH_VARIABLE", "no such variable"},
    {13, "RC_VAR_NAME_TAKEN", "a variable of that name exists already"},
    {14, "RC_NEEDS_NUMERIC", "the operation needs a numeric variable"},
    {15, "RC_NEEDS_STRING", "the operation needs a string variable"},
    {16, "RC_NEEDS_SHORT_STRING", "the operation needs a string variable of width 8 or less"},
    {17, "RC_BAD_VAR_TYPE", "a variable type outside 0..255"},
    {18, "RC_BAD_MISSING_SPEC", "a bad missing-value code or count, or a reversed range"},
    {19, "RC_BAD_COMPRESSION_SWITCH", "a compression switch other than 0 and 1"},
    {20, "RC_BAD_PRINT_FORMAT", "a print format not valid for the variable"},
    {21, "RC_BAD_WRITE_FORMAT", "a write format not valid for the variable"},
    {27, "RC_LABEL_VALUE_REPEATED", "a value given twice in one call"},
    {28, "RC_BAD_WEIGHT_VAR", "the stored weight variable is no numeric variable of the file"},
    {33, "RC_VAR_RECORD_MISSING", "the record after the file header is not a variable record"},
    {41, "RC_INT_INFO_MISSING", "the file carries no machine integer information"},
    {45, "RC_BAD_DATE_INFO", "a malformed date-variable list"},
    {46, "RC_TERMINATOR_MISSING", "the dictionary records do not end with the terminator"},
    {47, "RC_STRING_TOO_LONG", "a string value is longer than the variable's width"},
    {51, "RC_LABEL_SETS_INCONSISTENT", "the value labels being collected belong to no variable"},
    {53, "RC_CASE_DATA_CORRUPT", "compressed case data inconsistent, or a case cannot be located"},
    {54, "RC_SPOOL_FILE_FAILED", "the temporary spool file of the ZEB data failed"},
};

// Code 12 gives "no such variable (RC_NO_SUCH_VARIABLE)"; code 9 has no row and gives "status 9".
std::string statusMessage(int code) {
  for (const StatusText& s : kStatusTexts) {
    if (s.code == code) return std::string(s.text) + " (" + s.name + ")";
  }
  return "status " + std::to_string(code);
}

bool validUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the length of the sequence: 110xxxxx means 2, 1110xxxx means 3, 11110xxx
    // means 4. For example 0xC3 >> 5 is 6, so two bytes are expected. A stray continuation byte
    // such as 0x80 matches none of the patterns and yields 0, which rejects the text.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length test comes before the inner loop, so a sequence cut off at the end of the text is
    // rejected without reading past it.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// Messages carry names and texts in the file's encoding; Python wants
// UTF-8. A message that is not UTF-8 is taken as Latin-1 (the C1 controls
// as \xHH).
std::string messageText(const std::string& s) {
  if (validUtf8(s)) return s;
  std::string out;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      // Four characters such as \x85 and the terminating NUL.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      // Two-byte UTF-8 for 0xA0 to 0xFF: 0xE9 becomes 0xC0 | 3 = 0xC3 followed by 0x80 | 0x29 =
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A failure of the library: becomes kovaio16._core.Error (an OSError).
struct LibraryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Raises Error with "what: explanation (NAME)". The whole message goes through messageText because
// what often holds a path or variable name in another encoding, while Python decodes exception
// texts as UTF-8.
[[noreturn]] void fail(const std::string& what, int code) {
  throw LibraryError(messageText(what + ": " + statusMessage(code)));
}

// A dictionary the classic interface cannot store: becomes ValueError.
[[noreturn]] void refuse(const std::string& what) { throw py::value_error(messageText(what)); }

// Texts from the file are handed to Python as undecoded bytes; the caller decodes them with the
// dictionary's text_encoding entry.
py::bytes toBytes(const std::string& s) { return py::bytes(s.data(), s.size()); }

// Strips the blank padding of fixed-width texts. A text of blanks alone, or n == 0, gives an empty
// string.
std::string rtrim(const char* s, std::size_t n) {
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s, n);
}

// The encoding of a file without an encoding record, from the character
// code of its machine integer information.
std::string encodingFromCharacterCode(int code) {
  switch (code) {
    case 2:
    case 3:
    case 1252:
      return "windows-1252";
    case 65001:
      return "UTF-8";
    case 20127:
      return "US-ASCII";
    case 28591:
      return "ISO-8859-1";
    default:
      // 1251 becomes "windows-1251", while a code outside that range such as 932 becomes "cp932".
      // Codes below 2 fall through to windows-1252.
      if (code >= 1250 && code <= 1258) return "windows-" + std::to_string(code);
      if (code > 3) return "cp" + std::to_string(code);
      return "windows-1252";
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares the bit pattern rather than the number, so exactly one double counts as system-missing
// and NaN does not match. memcpy reads the bits without breaking the aliasing rules.
bool isSysmis(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bits == 0xFFEFFFFFFFFFFFFFull;
}

// Place of one variable in the case image, the flat record exchanged with the library for a whole
// case. Width 0 means numeric, otherwise it is the string's length in bytes. Values start on
// 8-byte boundaries: a numeric, a string of width 10 and another numeric lie at offsets 0, 8 and
// 24. Reader and Writer both rely on this arithmetic, so it has to stay the same in load() and
// define().
struct VarLayout {
  std::string name;
  int width = 0;
  std::size_t offset = 0;  // byte offset in the case image
};

// Owns one library handle from construction to close(). The constructor opens the file and load()
// builds the dictionary and the layout once; afterwards seek() and read() move through the cases,
// with position_ following the library's own place in the file. dictionary() and position() use
// stored members, so they keep working after close().
class Reader {
 public:
  Reader(const py::bytes& path, const py::object& encoding) {
    Guard guard(libraryLock());
    std::string p = path;
    int16_t h = -1;
    int16_t rc = KOVAOPENREAD(p.c_str(), &h);
    if (rc != RC_OK) fail("cannot open " + p + " for reading", rc);
    handle_ = h;
    path_ = p;
    if (!encoding.is_none()) overrideEncoding_ = encoding.cast<std::string>();
    // No destructor runs for an object whose constructor throws, so the open handle has to be
    // closed here before the exception travels on.
    try {
      load();
    } catch (...) {
      close();
      throw;
    }
  }
  ~Reader() { close(); }

  // May be called repeatedly: the handle is set to -1, so a second call, or the destructor after
  // an explicit close, does nothing.
  void close() {
    Guard guard(libraryLock());
    if (handle_ >= 0) KOVACLOSEREAD(handle_);
    handle_ = -1;
  }

  // Returns a new reference to the stored dict, not a copy: changes made by the caller show up in
  // later calls.
  py::dict dictionary() const { return dict_; }
  int64_t position() const { return position_; }

  void seek(int64_t k) {
    check();
    if (k < 0) throw py::value_error("a case number is 0 or more");
    // The library takes a 32-bit case number. A request for 3000000000 is cut to 2147483647 before
    // the call, and that cut value is also what position_ records.
    if (k > INT32_MAX) k = INT32_MAX;
    Guard guard(libraryLock());
    int16_t rc = KOVASEEKNEXTCASE(handle_, static_cast<int32_t>(k));
    if (rc != RC_OK) fail(path_ + ": cannot seek to case " + std::to_string(k), rc);
    // Reached after a successful seek only, so a failed one leaves position_ as it was.
    position_ = k;
  }

  // Works in three phases: check the request and create the NumPy arrays, fill them without the
  // interpreter lock, then report errors and trim. Columns may come in any order and may repeat,
  // since each entry of the request gets its own array.
  py::tuple read(int64_t count, const std::vector<int>& columns) {
    check();
    if (zlib_)
      throw LibraryError(path_ + ": zlib-compressed case data cannot be read by this build "
                         "(classic interface)");
    if (count < 0) count = 0;
    const std::size_t n = static_cast<std::size_t>(count);
    std::vector<const VarLayout*> vars;
    for (int c : columns) {
      if (c < 0 || static_cast<std::size_t>(c) >= layout_.size())
        throw py::index_error("no variable " + std::to_string(c));
      // Pointers into layout_ stay valid because the vector is not changed once load() has
      // finished.
      vars.push_back(&layout_[static_cast<std::size_t>(c)]);
    }
    std::vector<py::array> arrays;
    std::vector<char*> out;
    for (const VarLayout* v : vars) {
      if (v->width == 0) {
        arrays.push_back(py::array_t<double>(static_cast<py::ssize_t>(n)));
      } else {
        // A dtype such as "S10" stores elements back to back, width bytes apiece, which the offset
        // computation in the copy loop relies on.
        std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(n)};
        arrays.push_back(py::array(py::dtype("S" + std::to_string(v->width)), shape));
      }
      // Taken while the interpreter lock is still held. Growth of the arrays vector moves the
      // py::array handles but not the NumPy buffers, so earlier pointers remain good.
      out.push_back(static_cast<char*>(arrays.back().mutable_data()));
    }
    std::size_t got = 0;
    int16_t rc = RC_OK;
    {
      // The order of these two objects matters. They are destroyed in reverse, so the library lock
      // is given up before this thread waits for the interpreter lock. The other way round, a
      // thread inside close() could hold the interpreter lock while waiting for the library lock,
      // and neither would get on. No Python object may be touched within this block, which is why
      // errors are carried out in rc.
      py::gil_scoped_release release;
      Guard guard(libraryLock());
      // The library delivers whole cases, so one buffer of full case size is reused for each and
      // the requested variables are picked out of it.
      std::vector<char> image(caseSize_);
      for (; got < n; ++got) {
        rc = KOVAWHOLECASEIN(handle_, image.data());
        if (rc != RC_OK) break;
        for (std::size_t j = 0; j < vars.size(); ++j) {
          const VarLayout& v = *vars[j];
          const char* src = image.data() + v.offset;
          if (v.width == 0) {
            double d;
            std::memcpy(&d, src, 8);
            if (isSysmis(d)) d = std::numeric_limits<double>::quiet_NaN();
            std::memcpy(out[j] + got * 8, &d, 8);
          } else {
            // Copies exactly the declared width, trailing blanks included. The filler up to the
            // next 8-byte boundary is left behind: a string of width 10 takes 10 of its 16 bytes.
            std::memcpy(out[j] + got * static_cast<std::size_t>(v.width), src,
                        static_cast<std::size_t>(v.width));
          }
        }
      }
    }
    // Advanced before the error check so that the message names the case that failed: starting at
    // 100 with 5 cases read, it says case 105.
    position_ += static_cast<int64_t>(got);
    // Running out of data is a normal result: the caller sees a got smaller than count, or 0 at
    // the end of the file.
    if (rc != RC_OK && rc != RC_W_END_OF_DATA)
      fail(path_ + ": cannot read case " + std::to_string(position_), rc);
    py::list result;
    for (py::array& a : arrays) {
      // After a short read the filled part is copied, because a plain slice would keep the whole
      // buffer alive: with count 100000 and 3 cases left, the result holds 3 elements.
      if (got < n) {
        py::object sliced = a[py::slice(0, static_cast<py::ssize_t>(got), 1)];
        result.append(sliced.attr("copy")());
      } else {
        result.append(a);
      }
    }
    return py::make_tuple(static_cast<int64_t>(got), result);
  }

 private:
  void check() const {
    if (handle_ < 0) throw LibraryError(path_ + ": the reader is closed");
  }

  // Fills layout_, caseSize_, zlib_ and dict_ from the open handle. The list of variables comes
  // first, since the weight lookup and the per-variable loop both walk layout_. Many of the
  // queries are optional: where one fails, the default set before it or None goes into the
  // dictionary, while a failure to get the names or the case size aborts the open.
  void load() {
    int16_t count = 0;
    char** names = nullptr;
    int16_t* types = nullptr;
    int16_t rc = KOVAGETVARNAMES(handle_, &count, &names, &types);
    if (rc != RC_OK) fail(path_ + ": cannot list the variables", rc);
    std::size_t offset = 0;
    for (int i = 0; i < count; ++i) {
      VarLayout v;
      v.name = names[i];
      v.width = types[i];
      v.offset = offset;
      // Rounds strings up to whole 8-byte slots: width 8 takes 8 bytes, width 10 takes 16, width
      // 255 takes 256.
      offset += v.width == 0 ? 8 : static_cast<std::size_t>((v.width + 7) / 8) * 8;
      layout_.push_back(v);
    }
    // The arrays belong to the library's allocator and go back through its own function; the names
    // were copied into layout_ above.
    KOVAFREEVARNAMES(names, types, count);
    int32_t caseSize = 0;
    rc = KOVAGETCASESIZE(handle_, &caseSize);
    if (rc != RC_OK) fail(path_ + ": cannot take the case size", rc);
    caseSize_ = static_cast<std::size_t>(caseSize);

    int16_t info[8] = {0};
    int charCode = 2;
    // The field is a signed 16-bit number, so 65001 arrives as -535; the unsigned cast restores
    // it. Without this information the code stays 2, which means windows-1252.
    if (KOVAGETRELEASEINFO(handle_, info) == RC_OK) charCode = static_cast<uint16_t>(info[7]);
    std::string fileEncoding = encodingFromCharacterCode(charCode);
    dict_["encoding"] = fileEncoding;
    // An override changes how the caller is told to decode the bytes. The bytes themselves are not
    // converted, and the encoding entry keeps the file's own.
    dict_["text_encoding"] = overrideEncoding_.empty() ? fileEncoding : overrideEncoding_;

    char id[65] = {0};
    KOVAGETIDSTRING(handle_, id);
    std::string label = rtrim(id, std::strlen(id));
    dict_["file_label"] = label.empty() ? py::object(py::none()) : py::object(toBytes(label));
    char date[10] = {0}, time[9] = {0};
    KOVAGETTIMESTAMP(handle_, date, time);
    dict_["creation_date"] = std::string(date);
    dict_["creation_time"] = std::string(time);
    int16_t compression = 0;
    KOVAGETCOMPRESSION(handle_, &compression);
    // A zlib file can still be opened and its dictionary inspected; read() is where it is turned
    // down.
    zlib_ = compression == 2;
    dict_["compression"] = zlib_ ? 2 : compression != 0 ? 1 : 0;
    int32_t cases = 0;
    KOVAGETNUMBEROFCASES(handle_, &cases);
    dict_["case_count"] = static_cast<int64_t>(cases);
    int32_t estimated = 0;
    if (KOVAGETESTIMATEDNOFCASES(handle_, &estimated) != RC_OK) estimated = -1;
    dict_["estimated_cases"] = static_cast<int64_t>(estimated);

    char weight[9] = {0};
    // The library names the weight variable while the dictionary refers to it by index; -1 stands
    // for no weight or a name not found in the layout.
    int weightIndex = -1;
    if (KOVAGETCASEWEIGHTVAR(handle_, weight) == RC_OK) {
      for (std::size_t i = 0; i < layout_.size(); ++i)
        if (layout_[i].name == weight) weightIndex = static_cast<int>(i);
    }
    dict_["weight"] = weightIndex;
    dict_["file_attributes"] = py::list();
    dict_["documents"] = py::list();
    char* text = nullptr;
    if (KOVAGETVARIABLESETS(handle_, &text) == RC_OK && text) {
      // The text is copied into a Python bytes object before the library's buffer is released on
      // the next line.
      dict_["variable_sets"] = toBytes(text);
      KOVAFREEVARIABLESETS(text);
    } else {
      dict_["variable_sets"] = py::none();
    }
    text = nullptr;
    if (KOVAGETMULTRESPDEFS(handle_, &text) == RC_OK && text) {
      dict_["mr_sets"] = toBytes(text);
      KOVAFREEMULTRESPDEFS(text);
    } else {
      dict_["mr_sets"] = py::none();
    }

    double lowest = 0, highest = 0;
    KOVALOWHIGHVAL(&lowest, &highest);
    // Translates the library's two marker values for open range ends into -inf and inf; define()
    // does the reverse when writing.
    auto end = [&](double v) { return v == lowest ? -kInf : v == highest ? kInf : v; };

    py::list variables;
    for (const VarLayout& v : layout_) {
      const char* name = v.name.c_str();
      py::dict d;
      d["name"] = toBytes(v.name);
      d["short_name"] = toBytes(v.name);
      d["width"] = v.width;
      // Room for 256 bytes, the longest label define() accepts, and a NUL.
      char buf[257] = {0};
      int16_t len = 0;
      rc = KOVAGETVARLABELLONG(handle_, name, buf, sizeof buf, &len);
      d["label"] = rc == RC_OK ? py::object(toBytes(std::string(buf, static_cast<std::size_t>(len))))
                               : py::object(py::none());
      int16_t t = 0, dec = 0, w = 0;
      KOVAGETVARPRINTFORMAT(handle_, name, &t, &dec, &w);
      // The library hands out type, decimals, width, whereas the dictionary's tuple is (type,
      // width, decimals), hence the changed order.
      d["print"] = py::make_tuple(t, w, dec);
      // Saved here because the next call overwrites w with the write format's width; the print
      // width later serves as display_width.
      int16_t pw = w;
      KOVAGETVARWRITEFORMAT(handle_, name, &t, &dec, &w);
      d["write"] = py::make_tuple(t, w, dec);
      py::list missingNumbers, missingTexts;
      py::object range = py::none();
      if (v.width == 0) {
        int16_t code = 0;
        double m[3] = {0, 0, 0};
        KOVAGETVARNMISSINGVALUES(handle_, name, &code, &m[0], &m[1], &m[2]);
        // A positive code is the number of single values, 1 to 3. -2 means a range in m[0] and
        // m[1], and -3 the same range with one further value in m[2]. With 0 the lists stay empty
        // and the range stays None.
        if (code > 0) {
          for (int k = 0; k < code; ++k) missingNumbers.append(m[k]);
        } else if (code == -2 || code == -3) {
          range = py::make_tuple(end(m[0]), end(m[1]));
          if (code == -3) missingNumbers.append(m[2]);
        }
      } else if (v.width <= 8) {
        int16_t n = 0;
        char m[3][9] = {{0}};
        KOVAGETVARCMISSINGVALUES(handle_, name, &n, m[0], m[1], m[2]);
        for (int k = 0; k < n; ++k) missingTexts.append(toBytes(rtrim(m[k], std::strlen(m[k]))));
      }
      d["missing_numbers"] = missingNumbers;
      d["missing_texts"] = missingTexts;
      d["missing_range"] = range;
      py::list labels;
      int16_t n = 0;
      char** texts = nullptr;
      // Numeric and short string variables use separate query and release functions that must be
      // paired. The arrays are released only after a successful query.
      if (v.width == 0) {
        double* values = nullptr;
        if (KOVAGETVARNVALUELABELS(handle_, name, &values, &texts, &n) == RC_OK) {
          for (int k = 0; k < n; ++k) labels.append(py::make_tuple(values[k], toBytes(texts[k])));
          KOVAFREEVARNVALUELABELS(values, texts, n);
        }
      } else if (v.width <= 8) {
        char** values = nullptr;
        if (KOVAGETVARCVALUELABELS(handle_, name, &values, &texts, &n) == RC_OK) {
          for (int k = 0; k < n; ++k)
            labels.append(py::make_tuple(toBytes(rtrim(values[k], std::strlen(values[k]))),
                                         toBytes(texts[k])));
          KOVAFREEVARCVALUELABELS(values, texts, n);
        }
      }
      d["value_labels"] = labels;
      // The classic interface has no source for these entries, so fixed defaults are given:
      // right-aligned numbers, left-aligned strings, zero for the rest. They are the same values
      // define() accepts, so they do not stop a dictionary from a Reader being passed to a Writer.
      d["measure"] = 0;
      d["display_width"] = static_cast<int>(pw);
      d["alignment"] = v.width == 0 ? 1 : 0;
      d["role"] = 0;
      d["attributes"] = py::list();
      variables.append(d);
    }
    dict_["variables"] = variables;
  }

  // -1 means closed; check() tests for it before the handle is used for seeking or reading.
  int16_t handle_ = -1;
  std::string path_;
  // Empty when the caller gave no encoding.
  std::string overrideEncoding_;
  std::vector<VarLayout> layout_;
  std::size_t caseSize_ = 0;
  int64_t position_ = 0;
  bool zlib_ = false;
  py::dict dict_;
};

// Reads an optional key of a dictionary given from Python.
template <typename T>
T get(const py::dict& d, const char* key, T fallback) {
  if (!d.contains(key)) return fallback;
  py::object o = d[key];
  // None counts as a missing key. A value of the wrong type is not replaced by the fallback: the
  // cast throws.
  if (o.is_none()) return fallback;
  return o.cast<T>();
}

// Tells whether a key asks for something to be stored. A missing key, None and an empty list or
// tuple do not, so {"documents": []} is accepted by the Writer; an empty text does count as
// present.
bool present(const py::dict& d, const char* key) {
  if (!d.contains(key)) return false;
  py::object o = d[key];
  if (o.is_none()) return false;
  if (py::isinstance<py::list>(o) || py::isinstance<py::tuple>(o)) return py::len(o) > 0;
  return true;
}

// Creates a file in two stages. The constructor defines and commits the whole dictionary; after
// that write() may be called repeatedly to append cases, until close() finishes the file. A Writer
// destroyed without close() discards its file, so an abandoned or failed export leaves nothing
// behind. A non-empty path_ marks a file that is still to be removed, and committed_ tells
// discard() how the handle has to be closed.
class Writer {
 public:
  Writer(const py::bytes& path, const py::dict& dict, int compression) {
    Guard guard(libraryLock());
    path_ = path;
    if (compression == 2)
      refuse("zlib compression cannot be written by this build (classic interface): use "
             "\"bytecode\" or \"none\"");
    if (compression != 0 && compression != 1) refuse("compression must be 0, 1 or 2");
    std::string enc = get<std::string>(dict, "encoding", "windows-1252");
    if (enc != "windows-1252")
      refuse("encoding " + enc + " cannot be written by this build (classic interface: "
             "windows-1252 only)");
    for (const char* key : {"file_attributes", "documents"})
      if (present(dict, key))
        refuse(std::string(key) + " cannot be stored by this build (classic interface)");
    // The checks up to here run before the file is created, so a dictionary refused by them leaves
    // an existing file at that path untouched. Refusals inside define() come after creation and
    // end in discard().
    py::list variables = dict["variables"];
    if (py::len(variables) == 0) refuse("a file needs at least one variable");
    int16_t h = -1;
    int16_t rc = KOVAOPENWRITE(path_.c_str(), &h);
    if (rc != RC_OK) fail("cannot create " + path_, rc);
    handle_ = h;
    // The destructor does not run when a constructor throws, so the half-made file is closed and
    // removed here.
    try {
      define(dict, variables, compression);
    } catch (...) {
      discard();
      throw;
    }
  }
  // Does nothing after close(), which has reset both the handle and path_.
  ~Writer() { discard(); }

  std::string textEncoding() const { return "windows-1252"; }

  // Validates every column while the interpreter lock is held, then assembles and writes the cases
  // without it. Nothing is written unless the whole set of columns passes.
  void write(const std::vector<py::array>& columns) {
    check();
    if (columns.size() != layout_.size())
      throw py::value_error("one column per variable: " + std::to_string(layout_.size()) +
                            " expected, " + std::to_string(columns.size()) + " given");
    std::size_t n = 0;
    std::vector<const char*> in;
    std::vector<std::size_t> itemsize;
    std::vector<std::ptrdiff_t> stride;  // columns may be views into a 2-D block
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const py::array& a = columns[j];
      const VarLayout& v = layout_[j];
      if (a.ndim() != 1) throw py::value_error(v.name + ": a one-dimensional array is needed");
      // The first column sets the number of cases and the others must match it.
      if (j == 0) n = static_cast<std::size_t>(a.shape(0));
      if (static_cast<std::size_t>(a.shape(0)) != n)
        throw py::value_error(v.name + ": the columns differ in length");
      char kind = a.dtype().kind();
      if (v.width == 0 && !(kind == 'f' && a.itemsize() == 8))
        throw py::value_error(v.name + ": a numeric variable takes float64 values");
      if (v.width > 0 && kind != 'S')
        throw py::value_error(v.name + ": a string variable takes bytes values");
      // Narrower items are fine, because the copy loop pads them with blanks: S8 data fits a
      // variable of width 10, S12 data does not.
      if (v.width > 0 && a.itemsize() > v.width)
        throw py::value_error(v.name + ": values wider than the variable");
      in.push_back(static_cast<const char*>(a.data()));
      itemsize.push_back(static_cast<std::size_t>(a.itemsize()));
      // Strides are in bytes and signed. In a column of a row-ordered float64 block with 5
      // columns, neighbouring values lie 40 bytes apart, and a reversed view has a negative
      // stride.
      stride.push_back(static_cast<std::ptrdiff_t>(a.strides(0)));
    }
    int16_t rc = RC_OK;
    {
      // As in Reader::read, the library lock is released before the interpreter lock is taken
      // back, and a failure is raised after the block.
      py::gil_scoped_release release;
      Guard guard(libraryLock());
      std::vector<char> image(caseSize_);
      const double sysmis = KOVASYSMISVAL();
      // Stops at the first case the library rejects; cases before it have already been handed
      // over.
      for (std::size_t i = 0; i < n && rc == RC_OK; ++i) {
        for (std::size_t j = 0; j < layout_.size(); ++j) {
          const VarLayout& v = layout_[j];
          char* dst = image.data() + v.offset;
          if (v.width == 0) {
            double d;
            // memcpy rather than a double pointer, since a view may place values at unaligned
            // addresses.
            std::memcpy(&d, in[j] + static_cast<std::ptrdiff_t>(i) * stride[j], 8);
            if (std::isnan(d)) d = sysmis;
            std::memcpy(dst, &d, 8);
          } else {
            const char* src = in[j] + static_cast<std::ptrdiff_t>(i) * stride[j];
            // NumPy fills short items with NULs, but an item of full length has no terminator, so
            // the search is bounded by the item size. For b"ab" in an S5 column and a variable of
            // width 10, len is 2 and the remaining 14 bytes of the two slots become blanks.
            std::size_t len = strnlen(src, itemsize[j]);
            std::size_t slots = static_cast<std::size_t>((v.width + 7) / 8) * 8;
            std::memcpy(dst, src, len);
            // Padding covers the slots completely, which also overwrites what the previous case
            // left in the reused image.
            std::memset(dst + len, ' ', slots - len);
          }
        }
        rc = KOVAWHOLECASEOUT(handle_, image.data());
      }
    }
    if (rc != RC_OK) fail(path_ + ": cannot write the cases", rc);
  }

  // Unlike Reader::close, a second call raises Error, because check() finds the handle gone.
  void close() {
    check();
    Guard guard(libraryLock());
    int16_t rc = KOVACLOSEWRITE(handle_);
    // Handle and path are cleared before any exception, so neither a later discard() nor the
    // destructor closes the handle twice or removes a finished file. If finishing fails, the
    // incomplete file is removed here instead.
    handle_ = -1;
    std::string path = path_;
    path_.clear();
    if (rc != RC_OK) {
      std::remove(path.c_str());
      fail(path + ": cannot finish the file", rc);
    }
  }

  // Closes the file and removes it.
  void discard() {
    Guard guard(libraryLock());
    if (handle_ >= 0 && !committed_) {
      // Only a committed handle can be closed: commit what was defined (with
      // a placeholder variable when there is none), so that the handle's
      // slot is released; the file is removed below.
      KOVASETVARNAME(handle_, "DISCARD", 0);
      KOVASETCOMPRESSION(handle_, 0);
      int16_t rc = KOVACOMMITHEADER(handle_);
      committed_ = rc == RC_OK;
      if (!committed_ && rc != RC_NO_VARIABLES_DEFINED && rc != RC_OUT_OF_MEMORY)
        handle_ = -1;  // the failed commit closed the file and released the handle
    }
    if (handle_ >= 0 && committed_) KOVACLOSEWRITE(handle_);
    // The path alone is reason enough to remove the file: after a failed commit the handle may
    // already be -1 while the file is still on disk. After a successful close() both conditions
    // are false and the finished file stays.
    if (handle_ >= 0 || !path_.empty()) std::remove(path_.c_str());
    handle_ = -1;
    path_.clear();
  }

 private:
  void check() const {
    if (handle_ < 0) throw LibraryError("the writer is closed");
  }

  // Sorts the result of a setter. Codes that blame the dictionary's content become ValueError, and
  // so do negative codes, so that nothing but RC_OK lets the definition go on. The remaining
  // positive codes are failures of the library and become Error.
  void call(int16_t rc, const std::string& what) {
    if (rc == RC_OK) return;
    if (rc == RC_BAD_VAR_NAME || rc == RC_VAR_NAME_TAKEN || rc == RC_BAD_PRINT_FORMAT ||
        rc == RC_BAD_WRITE_FORMAT || rc == RC_BAD_MISSING_SPEC || rc == RC_STRING_TOO_LONG ||
        rc == RC_NEEDS_NUMERIC || rc == RC_LABEL_VALUE_REPEATED)
      refuse(what + ": " + statusMessage(rc));
    if (rc < 0) refuse(what + ": " + statusMessage(rc));
    fail(what, rc);
  }

  // Builds the library's dictionary and commits it. A variable is created before its formats,
  // labels and missing values, since those calls refer to it by name; the weight follows once all
  // variables exist, and the commit comes last. What the classic interface has no place for is
  // refused, not dropped.
  void define(const py::dict& dict, const py::list& variables, int compression) {
    double lowest = 0, highest = 0;
    KOVALOWHIGHVAL(&lowest, &highest);
    std::size_t offset = 0;
    for (py::handle item : variables) {
      py::dict d = py::reinterpret_borrow<py::dict>(item);
      VarLayout v;
      v.name = d["name"].cast<std::string>();
      v.width = get<int>(d, "width", 0);
      const std::string& n = v.name;
      if (n.size() > 8) refuse(n + ": names longer than 8 bytes cannot be stored by this build");
      // Catches ASCII letters early. Accented letters that the library would change are found
      // after the loop, by reading the names back.
      for (char c : n)
        if (c >= 'a' && c <= 'z') refuse(n + ": lower-case names cannot be stored by this build");
      if (v.width < 0 || v.width > 255)
        refuse(n + ": strings wider than 255 bytes cannot be stored by this build");
      int16_t rc = KOVASETVARNAME(handle_, n.c_str(), static_cast<int16_t>(v.width));
      // Here the code means that the case outgrew the largest block: 8188 slots of 8 bytes are
      // 65504 bytes.
      if (rc == RC_OUT_OF_MEMORY) refuse(n + ": the case would exceed 8188 slots");
      call(rc, n);
      v.offset = offset;
      offset += v.width == 0 ? 8 : static_cast<std::size_t>((v.width + 7) / 8) * 8;
      if (present(d, "attributes")) refuse(n + ": attributes cannot be stored by this build");
      if (get<int>(d, "measure", 0) != 0) refuse(n + ": measure cannot be stored by this build");
      if (get<int>(d, "role", 0) != 0) refuse(n + ": role cannot be stored by this build");
      if (present(d, "label")) {
        std::string label = d["label"].cast<std::string>();
        if (label.size() > 256) refuse(n + ": labels longer than 256 bytes cannot be stored");
        call(KOVASETVARLABEL(handle_, n.c_str(), label.c_str()), n + ": label");
      }
      // The display width has to equal the print width, or this default if no print format is
      // given: 8 for numbers, the string's width otherwise. With print (type, 10, 2), a
      // display_width of 10 passes and 12 is refused.
      int pw = v.width == 0 ? 8 : v.width;
      if (present(d, "print")) {
        py::tuple f = d["print"];
        pw = f[1].cast<int>();
        // The library expects type, decimals, width, so elements 2 and 1 of the tuple change
        // places.
        call(KOVASETVARPRINTFORMAT(handle_, n.c_str(), f[0].cast<int16_t>(), f[2].cast<int16_t>(),
                                   f[1].cast<int16_t>()),
             n + ": print format");
      }
      if (present(d, "write")) {
        py::tuple f = d["write"];
        call(KOVASETVARWRITEFORMAT(handle_, n.c_str(), f[0].cast<int16_t>(), f[2].cast<int16_t>(),
                                   f[1].cast<int16_t>()),
             n + ": write format");
      }
      if (get<int>(d, "display_width", pw) != pw)
        refuse(n + ": a display width other than the format's cannot be stored by this build");
      if (get<int>(d, "alignment", v.width == 0 ? 1 : 0) != (v.width == 0 ? 1 : 0))
        refuse(n + ": alignment cannot be stored by this build");
      std::vector<double> numbers = get<std::vector<double>>(d, "missing_numbers", {});
      std::vector<std::string> texts = get<std::vector<std::string>>(d, "missing_texts", {});
      if (v.width == 0 && !texts.empty()) refuse(n + ": a numeric variable takes numeric missing values");
      if (v.width > 0 && (!numbers.empty() || present(d, "missing_range")))
        refuse(n + ": a string variable takes text missing values and no range");
      if (present(d, "missing_range")) {
        py::tuple r = d["missing_range"];
        double lo = r[0].cast<double>(), hi = r[1].cast<double>();
        // The reverse of the translation in Reader::load: infinite ends become the library's own
        // lowest and highest values.
        if (lo == -kInf) lo = lowest;
        if (hi == kInf) hi = highest;
        if (numbers.size() > 1) refuse(n + ": a range takes at most one further missing value");
        // -2 announces a range alone, -3 a range and one further value; the last argument is a
        // filler in the first case.
        call(KOVASETVARNMISSINGVALUES(handle_, n.c_str(), numbers.empty() ? -2 : -3, lo, hi,
                                      numbers.empty() ? 0.0 : numbers[0]),
             n + ": missing values");
      } else if (!numbers.empty()) {
        if (numbers.size() > 3) refuse(n + ": at most three missing values");
        // The call takes three values, so the list is padded with zeros. Its size is then 3 in
        // every case, which is why the count passed below comes from the Python list: [9.0] is
        // sent as count 1 with 9, 0, 0.
        numbers.resize(3, 0.0);
        call(KOVASETVARNMISSINGVALUES(handle_, n.c_str(), static_cast<int16_t>(py::len(d["missing_numbers"])),
                                      numbers[0], numbers[1], numbers[2]),
             n + ": missing values");
      } else if (!texts.empty()) {
        if (v.width > 8) refuse(n + ": missing values of strings wider than 8 cannot be stored by this build");
        if (texts.size() > 3) refuse(n + ": at most three missing values");
        // Remembers the real count before the list is padded to three with empty strings.
        std::size_t k = texts.size();
        texts.resize(3);
        call(KOVASETVARCMISSINGVALUES(handle_, n.c_str(), static_cast<int16_t>(k), texts[0].c_str(),
                                      texts[1].c_str(), texts[2].c_str()),
             n + ": missing values");
      }
      if (present(d, "value_labels")) {
        if (v.width > 8) refuse(n + ": value labels of strings wider than 8 cannot be stored by this build");
        // The py::list conversion also accepts a tuple of pairs.
        for (py::handle pair : py::list(d["value_labels"])) {
          py::tuple p = py::reinterpret_borrow<py::object>(pair);
          std::string label = p[1].cast<std::string>();
          if (label.empty()) refuse(n + ": an empty value label cannot be stored");
          if (label.size() > 60) refuse(n + ": value label \"" + label + "\" is longer than 60 bytes");
          if (v.width == 0)
            call(KOVASETVARNVALUELABEL(handle_, n.c_str(), p[0].cast<double>(), label.c_str()),
                 n + ": value label");
          else
            call(KOVASETVARCVALUELABEL(handle_, n.c_str(), p[0].cast<std::string>().c_str(),
                                       label.c_str()),
                 n + ": value label");
        }
      }
      // Appended in creation order, which the name comparison below and the case image in write()
      // depend on.
      layout_.push_back(v);
    }
    // The library upper-cases names (in windows-1252): a name it would
    // change cannot be kept exactly.
    {
      int16_t count = 0;
      char** names = nullptr;
      int16_t* types = nullptr;
      int16_t rc = KOVAGETVARNAMES(handle_, &count, &names, &types);
      if (rc != RC_OK) fail(path_ + ": cannot list the variables", rc);
      // The message is built while the library's arrays are still valid, and refuse() is called
      // after they are released, because it throws and would skip the release.
      std::string changed;
      for (int i = 0; i < count && changed.empty(); ++i)
        if (layout_[static_cast<std::size_t>(i)].name != names[i])
          changed = layout_[static_cast<std::size_t>(i)].name + ": this build would store the name as " +
                    names[i] + " (the classic interface keeps upper-case names only)";
      KOVAFREEVARNAMES(names, types, count);
      if (!changed.empty()) refuse(changed);
    }
    if (present(dict, "file_label")) {
      std::string label = dict["file_label"].cast<std::string>();
      if (label.size() > 64) refuse("the file label is longer than 64 bytes");
      call(KOVASETIDSTRING(handle_, label.c_str()), "file label");
    }
    // The dictionary gives an index, the library wants the name. A negative index or a missing key
    // means no weight.
    int weight = get<int>(dict, "weight", -1);
    if (weight >= 0) {
      if (static_cast<std::size_t>(weight) >= layout_.size()) refuse("weight: no such variable");
      call(KOVASETCASEWEIGHTVAR(handle_, layout_[static_cast<std::size_t>(weight)].name.c_str()),
           "weight " + layout_[static_cast<std::size_t>(weight)].name);
    }
    if (present(dict, "variable_sets")) {
      std::string t = dict["variable_sets"].cast<std::string>();
      call(KOVASETVARIABLESETS(handle_, t.c_str()), "variable sets");
    }
    if (present(dict, "mr_sets")) {
      std::string t = dict["mr_sets"].cast<std::string>();
      call(KOVASETMULTRESPDEFS(handle_, t.c_str()), "multiple-response sets");
    }
    call(KOVASETCOMPRESSION(handle_, static_cast<int16_t>(compression)), "compression");
    // Ends the definition. On failure the constructor's handler still calls discard(), which
    // removes the file whether or not the handle survived.
    int16_t rc = KOVACOMMITHEADER(handle_);
    if (rc != RC_OK) {
      if (rc == RC_WRITE_FAILED || rc == RC_LABEL_SETS_INCONSISTENT || rc == RC_SPOOL_FILE_FAILED)
        handle_ = -1;  // the library has closed the file and released the handle
      fail(path_ + ": cannot write the dictionary", rc);
    }
    // From here on discard() can close the handle directly, without committing a placeholder
    // dictionary first.
    committed_ = true;
    int32_t caseSize = 0;
    KOVAGETCASESIZE(handle_, &caseSize);
    // The library's figure sizes the image buffer in write(), into which the offsets computed
    // above point.
    caseSize_ = static_cast<std::size_t>(caseSize);
  }

  int16_t handle_ = -1;
  bool committed_ = false;
  std::string path_;
  std::vector<VarLayout> layout_;
  std::size_t caseSize_ = 0;
};

// The array type converts other numeric input to contiguous doubles first, so the plain pointer
// walk is valid.
py::list numberTexts(py::array_t<double, py::array::c_style | py::array::forcecast> values) {
  py::list out;
  const double* p = values.data();
  char buf[64];
  for (py::ssize_t i = 0; i < values.size(); ++i) {
    // Without a precision argument, to_chars yields the shortest text that reads back as the same
    // double, 0.1 as "0.1" for instance. Such a text has at most 24 characters, so the buffer
    // suffices.
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, p[i]);
    out.append(py::str(buf, static_cast<std::size_t>(r.ptr - buf)));
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "kovaio16 binding over the classic C interface";
  // Static storage lets the translator below use the object without a capture, as it has to be a
  // plain function. Deriving from OSError means that Python code catching OSError also catches
  // library failures.
  static py::exception<LibraryError> error(m, "Error", PyExc_OSError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Exceptions of other types pass through the handler, so pybind11 goes on to its remaining
      // translators; py::value_error reaches Python as ValueError that way.
      if (p) std::rethrow_exception(p);
    } catch (const LibraryError& e) {
      error(e.what());
    }
  });
  m.attr("BACKEND") = "classic";
  py::class_<Reader>(m, "Reader")
      .def(py::init<const py::bytes&, const py::object&>(), py::arg("path"),
           py::arg("encoding") = py::none())
      .def("dictionary", &Reader::dictionary)
      .def("position", &Reader::position)
      .def("seek", &Reader::seek)
      .def("read", &Reader::read, py::arg("count"), py::arg("columns"))
      .def("close", &Reader::close);
  py::class_<Writer>(m, "Writer")
      .def(py::init<const py::bytes&, const py::dict&, int>(), py::arg("path"),
           py::arg("dictionary"), py::arg("compression"))
      .def_property_readonly("text_encoding", &Writer::textEncoding)
      .def("write", &Writer::write)
      .def("close", &Writer::close)
      .def("discard", &Writer::discard);
  m.def("number_texts", &numberTexts);
  // The encoding a Writer will use for a requested one (None: the default);
  // a ValueError when this build cannot write it.
  m.def("writer_encoding", [](const py::object& requested) -> std::string {
    // Repeats the encoding rule of the Writer constructor, so that a caller can ask before a file
    // is created; the two have to be changed together.
    if (requested.is_none()) return "windows-1252";
    std::string e = requested.cast<std::string>();
    if (e != "windows-1252")
      refuse("encoding " + e + " cannot be written by this build (classic interface: "
             "windows-1252 only)");
    return e;
  });
}
