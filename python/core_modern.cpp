// kovaio16._core over modern::Reader and modern::Writer.
//
// The Python package talks to files only through this module:
//
//   Reader(path: bytes, encoding: str | None)
//     .dictionary() -> dict      the raw dictionary (keys below)
//     .position() -> int         the next case to read, 0-based
//     .seek(k)                   makes case k the next one
//     .read(count, columns, block=False) -> (got, [ndarray])
//                                up to count cases of the variables at the
//                                given indices: float64 (system-missing as
//                                NaN) or object arrays of str (trailing
//                                blanks removed; one str per distinct value);
//                                with block, the arrays of each kind are the
//                                rows, in order, of one 2-D array (.base)
//     .close()
//   Writer(path: bytes, dictionary: dict, compression: int, zlib_level=1,
//          zlib_threads=1,      (these two for compression 2 only)
//          threads=0)           (compressions 0 and 1: WriteOptions::threads)
//     .text_encoding             the encoding texts are handed in (UTF-8)
//     .write([ndarray])          one float64 or S<n> (UTF-8, NUL- or
//                                blank-padded) array per variable, all of
//                                one length, any stride (NaN: system-missing)
//     .close()                   finishes the file
//     .discard()                 removes the unfinished file
//   Error (an OSError)           the library refused: its status and message
//   number_texts(ndarray) -> list[str]   shortest round-trip texts
//   scan_starts(reader, every) -> (int64 ndarray, case_count)
//                                where cases 0, every, ... start (offsets of
//                                modern::Reader::scanCaseStarts)
//   start_at(reader, offset, case_number)  the next case read is that one
//   run_encoder(dictionary, compression) -> Writer   without a file: write()
//                                encodes into a run (Writer::runEncoder)
//   run_writer(path, dictionary, compression, zlib_threads) -> Writer
//                                a new file for runs (zlib on that many threads)
//   take_run(encoder) -> (bytes, cases)   the run so far, padded
//   write_run(writer, buffer, cases)      a run behind the writer's cases
//   writer_encoding(name | None) -> str  the file encoding a Writer uses
//
// Dictionary keys: text_encoding (the encoding of every bytes text: UTF-8),
// encoding (the file's), file_label, creation_date, creation_time,
// compression (0 none, 1 byte code, 2 zlib), case_count (-1 unknown),
// estimated_cases, weight (variable index or -1), file_attributes,
// documents, variable_sets, mr_sets (the 7/7 text, then the 7/19 text),
// variables: a list of dicts with name, short_name, width, label, print and
// write ((type, width, decimals)), missing_numbers, missing_texts,
// missing_range ((low, high) with -inf/inf for LOWEST/HIGHEST, or None),
// value_labels ([(value, label)]), measure (0 unknown, 1 nominal, 2
// ordinal, 3 scale), display_width, alignment (0 left, 1 right, 2 center),
// role (0 input, 1 target, 2 both, 3 none, 4 partition, 5 split),
// attributes ([(name, [values])]). A Writer takes the same keys (those it
// does not find keep the model's defaults); encoding names the file's
// encoding (default UTF-8).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kovaio16.h"
#include "modern/reader.h"
#include "modern/writer.h"
#include "records/mr_sets.h"
#include "text/text_codec.h"

namespace py = pybind11;
namespace km = kova::modern;

namespace {

struct StatusText {
  int code;
  const char* name;
  const char* text;
};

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
    {49, "RC_BUFFER_TOO_SMALL", "a value is longer than its buffer"},
    {52, "RC_APPEND_INCOMPATIBLE", "the file cannot be appended to on this machine"},
    {53, "RC_CASE_DATA_CORRUPT", "compressed case data inconsistent, or a case cannot be located"},
    {54, "RC_SPOOL_FILE_FAILED", "the temporary spool file of the ZEB data failed"},
};


// "WHAT (RC_NAME)" of a status.
std::string statusMessage(int code) {
  for (const StatusText& s : kStatusTexts) {
    if (s.code == code) return std::string(s.text) + " (" + s.name + ")";
  }
  return "status " + std::to_string(code);
}

// A failure of the library: becomes kovaio16._core.Error (an OSError).
struct LibraryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string statusText(const km::Status& s) { return s.message + ": " + statusMessage(s.code); }

[[noreturn]] void fail(const km::Status& s) { throw LibraryError(statusText(s)); }

// Whether a failed create refused the dictionary (a name, text or value
// that cannot be stored) rather than failed on the file or memory.
bool refusal(int code) {
  return code != RC_OPEN_FAILED && code != RC_WRITE_FAILED && code != RC_READ_FAILED &&
         code != RC_OUT_OF_MEMORY && code != RC_SPOOL_FILE_FAILED;
}

py::bytes toBytes(const std::string& s) { return py::bytes(s.data(), s.size()); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isSysmis(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bits == 0xFFEFFFFFFFFFFFFFull;
}

py::list attributeList(const std::vector<kova::Attribute>& attributes) {
  py::list out;
  for (const kova::Attribute& a : attributes) {
    py::list values;
    for (const std::string& v : a.values) values.append(toBytes(v));
    out.append(py::make_tuple(toBytes(a.name), values));
  }
  return out;
}

std::vector<kova::Attribute> attributesFrom(const py::handle& o) {
  std::vector<kova::Attribute> out;
  for (py::handle item : o) {
    py::tuple t = py::reinterpret_borrow<py::object>(item);
    kova::Attribute a;
    a.name = t[0].cast<std::string>();
    for (py::handle v : py::iterable(t[1])) a.values.push_back(v.cast<std::string>());
    out.push_back(std::move(a));
  }
  return out;
}

// The text of the sets of one record (its head of four 32-bit fields
// removed), or empty.
std::string mrSetText(const std::vector<kova::MrSet>& sets, std::int32_t subtype) {
  std::string out, error;
  if (!kova::emitMrSets(sets, subtype, false, out, &error) || out.size() < 16) return "";
  return out.substr(16);
}

// Cases read at once when strings are among the columns (at most, and at
// least when narrow ones make their fixed slots of a run exceed
// kFixedRunBytes).
constexpr std::int64_t kStringRun = 16384;
constexpr std::int64_t kMinStringRun = 256;
constexpr std::size_t kFixedRunBytes = 256 * 1024;
// The most threads a zlib writer is given (each holds two blocks).
constexpr int kMaxZlibThreads = 256;
// The most threads a Writer builds and encodes cases on (WriteOptions).
constexpr int kMaxWriteThreads = 64;
// The widest fixed slot a string column is read into (bytes).
constexpr std::size_t kFixedLimit = 256;

// A value that does not decode, from the structured form of the reader's
// failure: a UnicodeDecodeError over the value's stored bytes whose reason
// names the variable and the 0-based case.
[[noreturn]] void decodeFailure(const km::Status& s, const km::FileDictionary& fd, const std::string& encoding) {
  const km::Status::Undecodable& u = s.undecodable;
  const std::string& name = fd.variables.at(static_cast<std::size_t>(u.variable)).name;
  const std::int64_t start = std::clamp<std::int64_t>(u.byteOffset, 0, static_cast<std::int64_t>(u.value.size()));
  const std::int64_t end = std::min<std::int64_t>(start + 1, static_cast<std::int64_t>(u.value.size()));
  std::string reason = "variable " + name + ", case " + std::to_string(u.caseNumber) + ": bytes that are no " +
                       encoding + " text";
  py::object error = py::module_::import("builtins")
                         .attr("UnicodeDecodeError")(encoding, toBytes(u.value), start, end, reason);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// One str per distinct value of a column: an open-addressing table over the
// values' UTF-8 bytes. Values of up to 16 bytes are compared as two words;
// longer ones with the UTF-8 form each str keeps (its own characters when it
// is ASCII). It stops taking new values at kLimit entries, so that a column
// of all different texts costs no more than a bounded table.
class StrCache {
 public:
  StrCache() : slots_(kInitial) {}
  ~StrCache() {
    for (const Slot& e : slots_) Py_XDECREF(e.str);
  }
  StrCache(const StrCache&) = delete;
  StrCache& operator=(const StrCache&) = delete;

  // A new reference to the str of p[0..n), or null with a Python error set;
  // avail >= n bytes may be read at p.
  PyObject* get(const char* p, std::size_t n, std::size_t avail) {
    std::uint64_t k0 = 0, k1 = 0;
    if (avail >= 16) {
      std::memcpy(&k0, p, 8);
      std::memcpy(&k1, p + 8, 8);
    } else {
      char buf[16] = {};
      std::memcpy(buf, p, std::min<std::size_t>(avail, 16));
      std::memcpy(&k0, buf, 8);
      std::memcpy(&k1, buf + 8, 8);
    }
    if (n < 16) {  // only the value's bytes count
      k0 &= keep(n);
      k1 &= n > 8 ? keep(n - 8) : 0;
    }
    std::uint64_t h = (k0 ^ (n * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 32) ^ k1) * 0xC4CEB9FE1A85EC53ull;
    for (std::size_t i = 16; i < n; i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p + i, std::min<std::size_t>(8, n - i));
      h = (h ^ w ^ (h >> 29)) * 0xFF51AFD7ED558CCDull;
    }
    const std::uint32_t top = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = index(top);; i = (i + 1) & mask) {
      Slot& e = slots_[i];
      if (e.str == nullptr) return insert(e, p, n, top, k0, k1);
      if (e.hash == top && e.size == n && e.k0 == k0 && e.k1 == k1 &&
          (n <= 16 || std::memcmp(PyUnicode_AsUTF8(e.str) + 16, p + 16, n - 16) == 0)) {
        Py_INCREF(e.str);
        return e.str;
      }
    }
  }

 private:
  struct Slot {  // 32 bytes
    std::uint64_t k0 = 0, k1 = 0;  // the first 16 bytes, zero-padded
    std::uint32_t hash = 0;        // the top half
    std::uint32_t size = 0;
    PyObject* str = nullptr;       // its UTF-8 form is kept for values over 16 bytes
  };
  static constexpr std::size_t kInitial = 1024;  // a power of two

  // The mask of a word's first n (0..8) bytes in memory, on either byte order.
  static std::uint64_t keep(std::size_t n) noexcept {
    static const auto masks = [] {
      std::array<std::uint64_t, 9> m{};
      for (std::size_t k = 0; k <= 8; ++k) {
        unsigned char bytes[8] = {};
        std::memset(bytes, 0xFF, k);
        std::memcpy(&m[k], bytes, 8);
      }
      return m;
    }();
    return masks[std::min<std::size_t>(n, 8)];
  }
  static constexpr std::size_t kLimit = 1 << 16;

  PyObject* insert(Slot& e, const char* p, std::size_t n, std::uint32_t top, std::uint64_t k0, std::uint64_t k1) {
    PyObject* str = make(p, n);
    if (str == nullptr || used_ >= kLimit || n > UINT32_MAX) return str;
    if (n > 16 && PyUnicode_AsUTF8(str) == nullptr) {  // no memory for the UTF-8 form: not kept
      PyErr_Clear();
      return str;
    }
    e = Slot{k0, k1, top, static_cast<std::uint32_t>(n), str};
    Py_INCREF(str);
    if (++used_ * 4 > slots_.size()) grow();  // at most a quarter in use: short probes
    return str;
  }

  static PyObject* make(const char* p, std::size_t n) {
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    if (any < 0x80) {  // ASCII: no decoding
      PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
      if (str != nullptr) std::memcpy(PyUnicode_DATA(str), p, n);
      return str;
    }
    return PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), "strict");
  }

  // The top bits of the product pick the slot: they depend on every bit.
  std::size_t index(std::uint32_t top) const noexcept { return static_cast<std::size_t>(top >> shift_); }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    --shift_;
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& e : old) {
      if (e.str == nullptr) continue;
      std::size_t i = index(e.hash);
      while (slots_[i].str != nullptr) i = (i + 1) & mask;
      slots_[i] = e;
    }
  }

  std::vector<Slot> slots_;
  unsigned shift_ = 32 - 10;  // 32 - log2 of the table's size (kInitial)
  std::size_t used_ = 0;
};

// One str per distinct value of a column read into fixed slots of a width
// that is a multiple of 8: the slot's blank-padded bytes are the key (equal
// slots are equal values), so a lookup hashes and compares whole words and
// trims nothing; only a value met for the first time is trimmed and made
// into a str. The uses of a value the table holds are counted beside it and
// added to its reference count by settle(), once per value instead of once
// per case. It stops taking new values at a bounded number of entries, and
// when it is full and most lookups miss (a column of nearly all different
// texts) it stops looking values up at all.
class SlotCache {
 public:
  explicit SlotCache(std::size_t width)
      : words_(width / 8), limit_(std::min<std::size_t>(kMaxEntries, kMaxKeyBytes / width)) {
    resize(kInitialSlots);
  }
  ~SlotCache() {
    settle();
    for (const Slot& e : slots_) Py_XDECREF(e.str);
  }
  SlotCache(const SlotCache&) = delete;
  SlotCache& operator=(const SlotCache&) = delete;

  // The str of the slot at p (width bytes, UTF-8, blank-padded) for one
  // cell of an object array, or null with a Python error set. The cell's
  // reference is either new or counted for settle().
  PyObject* get(const char* p) {
    if (bypass_) return make(p);
    std::uint64_t first;
    std::memcpy(&first, p, 8);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = index(hash(first, p)); ; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.str == nullptr) return miss(i, p, first);
      if (slot.first == first &&
          (words_ == 1 || std::memcmp(&rest_[i * (words_ - 1)], p + 8, 8 * (words_ - 1)) == 0)) {
        ++uses_[i];
        return slot.str;
      }
    }
  }

  // Adds the uses counted so far to their strs' reference counts: due
  // before any array holding them is seen or dropped.
  void settle() noexcept {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (uses_[i] == 0) continue;
      Py_SET_REFCNT(slots_[i].str, Py_REFCNT(slots_[i].str) + uses_[i]);
      uses_[i] = 0;
    }
  }

 private:
  struct Slot {
    std::uint64_t first = 0;  // the key's first word
    PyObject* str = nullptr;  // null: empty
  };
  static constexpr std::size_t kInitialSlots = 1024;  // a power of two
  static constexpr std::size_t kMaxEntries = 1 << 16;
  static constexpr std::size_t kMaxKeyBytes = 2 << 20;
  // Slots per entry at least: a sparse table makes a second probe rare, so
  // that the branch of the probe loop is foreseen and lookups of successive
  // cases overlap; past kSparseSlots slots, half of them may be in use.
  static constexpr std::size_t kSpread = 8;
  static constexpr std::size_t kSparseSlots = 16384;
  // Lookups, once the table is full, after which it is given up when more
  // than half of them missed.
  static constexpr std::size_t kProbation = 16384;

  std::uint64_t hash(std::uint64_t first, const char* p) const noexcept {
    std::uint64_t h = first * 0x9E3779B97F4A7C15ull;
    for (std::size_t k = 1; k < words_; ++k) {
      std::uint64_t w;
      std::memcpy(&w, p + 8 * k, 8);
      h = (h ^ (h >> 29) ^ w) * 0xBF58476D1CE4E5B9ull;
    }
    return h;
  }
  // The top bits pick the slot: they depend on every bit of the key.
  std::size_t index(std::uint64_t h) const noexcept { return static_cast<std::size_t>(h >> shift_); }

  PyObject* miss(std::size_t i, const char* p, std::uint64_t first) {
    PyObject* str = make(p);
    if (str == nullptr) return nullptr;
    if (used_ >= limit_) {
      ++missesWhenFull_;
      if (++lookupsWhenFull_ == kProbation) {
        bypass_ = missesWhenFull_ * 2 > kProbation;
        lookupsWhenFull_ = missesWhenFull_ = 0;
      }
      return str;
    }
    slots_[i] = Slot{first, str};
    if (words_ > 1) std::memcpy(&rest_[i * (words_ - 1)], p + 8, 8 * (words_ - 1));
    Py_INCREF(str);  // the table's own
    if (++used_ * (slots_.size() < kSparseSlots ? kSpread : 2) > slots_.size()) grow();
    return str;
  }

  // A new str of the slot's bytes without their trailing blanks.
  PyObject* make(const char* p) const {
    std::size_t n = words_ * 8;
    while (n > 0 && p[n - 1] == ' ') --n;
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    if (any < 0x80) {  // ASCII: no decoding
      PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
      if (str != nullptr) std::memcpy(PyUnicode_DATA(str), p, n);
      return str;
    }
    return PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), "strict");
  }

  void resize(std::size_t size) {
    slots_.assign(size, Slot{});
    uses_.assign(size, 0);
    rest_.assign(size * (words_ - 1), 0);
  }

  // Doubles the table (no uses are pending: settled first).
  void grow() {
    settle();
    std::vector<Slot> old = std::move(slots_);
    std::vector<std::uint64_t> oldRest = std::move(rest_);
    resize(old.size() * 2);
    --shift_;
    const std::size_t mask = slots_.size() - 1;
    char key[kFixedLimit];
    for (std::size_t k = 0; k < old.size(); ++k) {
      if (old[k].str == nullptr) continue;
      std::memcpy(key, &old[k].first, 8);
      if (words_ > 1) std::memcpy(key + 8, &oldRest[k * (words_ - 1)], 8 * (words_ - 1));
      std::size_t i = index(hash(old[k].first, key));
      while (slots_[i].str != nullptr) i = (i + 1) & mask;
      slots_[i] = old[k];
      if (words_ > 1) std::memcpy(&rest_[i * (words_ - 1)], key + 8, 8 * (words_ - 1));
    }
  }

  const std::size_t words_;
  const std::size_t limit_;
  std::vector<Slot> slots_;
  std::vector<Py_ssize_t> uses_;     // per slot, not yet in its str's reference count
  std::vector<std::uint64_t> rest_;  // per slot, the key's words after the first
  unsigned shift_ = 64 - 10;         // 64 - log2 of the table's size (kInitialSlots)
  std::size_t used_ = 0;
  std::size_t lookupsWhenFull_ = 0, missesWhenFull_ = 0;
  bool bypass_ = false;
};

class Reader {
 public:
  Reader(const py::bytes& path, const py::object& encoding) {
    path_ = path;
    km::ReadOptions options;
    if (!encoding.is_none()) options.encoding = encoding.cast<std::string>();
    km::Status status;
    reader_ = km::Reader::open(path_, options, &status);
    if (!reader_) {
      if (status.message.find("encoding") != std::string::npos && !options.encoding.empty() &&
          status.code != RC_OPEN_FAILED)
        throw py::value_error("unknown encoding '" + options.encoding + "': " + status.message);
      fail(status);
    }
    const km::FileDictionary& fd = reader_->dictionary();
    encoding_ = options.encoding.empty() ? fd.encoding : options.encoding;
    load(fd);
  }

  void close() { reader_.reset(); }
  py::dict dictionary() const { return dict_; }
  std::int64_t position() const { return reader_ ? reader_->position() : 0; }

  void seek(std::int64_t k) {
    check();
    if (k < 0) throw py::value_error("a case number is 0 or more");
    km::Status s = reader_->seek(k);
    if (!s.ok()) fail(s);
  }

  py::tuple read(std::int64_t count, const std::vector<int>& columns, bool block) {
    check();
    const km::FileDictionary& fd = reader_->dictionary();
    if (count < 0) count = 0;
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t nc = columns.size();
    std::vector<km::ColumnBuffer> buffers(nc);
    std::vector<py::array> out(nc);
    std::vector<std::string> texts(nc);
    std::vector<std::vector<std::int64_t>> offsets(nc);
    std::vector<std::unique_ptr<StrCache>> caches(nc);       // text and offsets
    std::vector<std::unique_ptr<SlotCache>> slotCaches(nc);  // fixed slots
    // Narrow strings come blank-padded in fixed slots (room for their UTF-8
    // form, rounded up to whole words), wider ones as text and offsets.
    std::vector<std::vector<char>> fixed(nc);
    std::vector<std::size_t> fixedWidth(nc, 0);
    const bool sameBytes = encoding_ == "UTF-8";
    bool strings = false;
    py::ssize_t kinds[2] = {0, 0};  // numeric, string columns
    for (int c : columns) {
      if (c < 0 || static_cast<std::size_t>(c) >= fd.variables.size())
        throw py::index_error("no variable " + std::to_string(c));
      ++kinds[fd.variables[static_cast<std::size_t>(c)].numeric() ? 0 : 1];
    }
    // With block, the columns of each kind are the rows of one 2-D array.
    const py::ssize_t rows = static_cast<py::ssize_t>(n);
    py::array bases[2];
    if (block && kinds[0] > 0) bases[0] = py::array_t<double>(std::vector<py::ssize_t>{kinds[0], rows});
    if (block && kinds[1] > 0) bases[1] = py::array(py::dtype("O"), std::vector<py::ssize_t>{kinds[1], rows});
    py::ssize_t next[2] = {0, 0};
    for (std::size_t j = 0; j < nc; ++j) {
      int c = columns[j];
      buffers[j].variable = c;
      const int kind = fd.variables[static_cast<std::size_t>(c)].numeric() ? 0 : 1;
      if (block) {
        out[j] = py::array(bases[kind][py::int_(next[kind]++)]);
      } else if (kind == 0) {
        out[j] = py::array_t<double>(static_cast<py::ssize_t>(n));
      } else {
        out[j] = py::array(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
      }
      if (kind == 1) {
        strings = true;
        const std::size_t w = static_cast<std::size_t>(fd.variables[static_cast<std::size_t>(c)].width);
        const std::size_t room = sameBytes ? w : kova::TextDecoder::maxDecodedSize(w);
        if (room <= kFixedLimit) {
          fixedWidth[j] = (std::max<std::size_t>(room, 1) + 7) / 8 * 8;
          slotCaches[j] = std::make_unique<SlotCache>(fixedWidth[j]);
        } else {
          caches[j] = std::make_unique<StrCache>();
        }
      }
    }
    // The uses the tables counted are in the strs' reference counts before
    // the arrays can be seen or dropped, however read() ends (this is
    // destroyed before them).
    struct Settle {
      std::vector<std::unique_ptr<SlotCache>>& caches;
      ~Settle() {
        for (auto& c : caches)
          if (c) c->settle();
      }
    } settle{slotCaches};
    // Strings come in runs of cases, each turned into str objects while the
    // next run's text arena reuses the same memory; numbers go straight to
    // their arrays. A run of fixed slots stays small enough to be still in
    // the cache when its strs are made.
    std::size_t slotBytes = 0;
    for (std::size_t w : fixedWidth) slotBytes += w;
    const std::int64_t run =
        !strings ? std::max<std::int64_t>(count, 1)
                 : std::clamp<std::int64_t>(static_cast<std::int64_t>(kFixedRunBytes / std::max<std::size_t>(slotBytes, 1)),
                                            kMinStringRun, kStringRun);
    std::int64_t got = 0;
    km::Status s;
    while (got < count && s.ok()) {
      const std::int64_t want = std::min(run, count - got);
      std::int64_t part = 0;
      {
        py::gil_scoped_release release;
        for (std::size_t j = 0; j < nc; ++j) {
          km::ColumnBuffer& b = buffers[j];
          if (fixedWidth[j] != 0) {
            fixed[j].resize(static_cast<std::size_t>(want) * fixedWidth[j]);
            b.fixed = fixed[j].data();
            b.fixedWidth = fixedWidth[j];
          } else if (caches[j]) {
            texts[j].clear();
            offsets[j].resize(static_cast<std::size_t>(want) + 1);
            b.text = &texts[j];
            b.offsets = offsets[j].data();
          } else {
            b.numbers = static_cast<double*>(out[j].mutable_data()) + got;
          }
        }
        if (nc > 0) {
          s = reader_->read(want, buffers.data(), nc, &part);
        } else if (!fd.variables.empty()) {
          // No column chosen: the cases are still counted.
          km::ColumnBuffer none;
          none.variable = 0;
          std::vector<double> scratch;
          std::string text;
          std::vector<std::int64_t> offs;
          if (fd.variables[0].numeric()) {
            scratch.resize(static_cast<std::size_t>(want));
            none.numbers = scratch.data();
          } else {
            offs.resize(static_cast<std::size_t>(want) + 1);
            none.text = &text;
            none.offsets = offs.data();
          }
          s = reader_->read(want, &none, 1, &part);
        }
        for (std::size_t j = 0; j < nc; ++j) {
          if (caches[j] || slotCaches[j]) continue;
          double* p = buffers[j].numbers;
          for (std::int64_t i = 0; i < part; ++i)
            if (isSysmis(p[i])) p[i] = kNaN;
        }
      }
      for (std::size_t j = 0; j < nc; ++j) {
        if (!slotCaches[j]) continue;
        // The new array's slots are null (numpy zero-fills an object array
        // made without data): written without being read first, so that
        // each page of it is faulted in once.
        PyObject** slots = reinterpret_cast<PyObject**>(out[j].mutable_data()) + got;
        SlotCache& cache = *slotCaches[j];
        const std::size_t fw = fixedWidth[j];
        const char* p = fixed[j].data();
        for (std::int64_t i = 0; i < part; ++i, p += fw) {
          PyObject* str = cache.get(p);
          if (str == nullptr) throw py::error_already_set();
          slots[i] = str;
        }
      }
      for (std::size_t j = 0; j < nc; ++j) {
        if (!caches[j]) continue;
        PyObject** slots = reinterpret_cast<PyObject**>(out[j].mutable_data()) + got;
        StrCache& cache = *caches[j];
        const char* text = texts[j].data();
        const std::size_t size = texts[j].size();
        const std::int64_t* off = offsets[j].data();
        for (std::int64_t i = 0; i < part; ++i) {
          const char* p = text + off[i];
          const std::size_t len = static_cast<std::size_t>(off[i + 1] - off[i]);
          PyObject* str = cache.get(p, len, static_cast<std::size_t>(text + size - p));
          if (str == nullptr) throw py::error_already_set();
          slots[i] = str;
        }
      }
      got += part;
      if (part < want) break;
    }
    for (auto& c : slotCaches)
      if (c) c->settle();
    if (!s.ok()) {
      if (s.undecodable.variable >= 0) decodeFailure(s, fd, encoding_);
      fail(s);
    }
    py::list arrays;
    for (std::size_t j = 0; j < nc; ++j) {
      if (static_cast<std::size_t>(got) < n && block) {
        out[j] = py::array(out[j][py::slice(0, static_cast<py::ssize_t>(got), 1)]);  // a view
      } else if (static_cast<std::size_t>(got) < n) {
        if (caches[j] || slotCaches[j])  // a copy, without the unfilled slots
          out[j] = py::array(out[j][py::slice(0, static_cast<py::ssize_t>(got), 1)].attr("copy")());
        else
          out[j].resize({static_cast<py::ssize_t>(got)});
      }
      arrays.append(out[j]);
    }
    return py::make_tuple(got, arrays);
  }

  // The open reader (for the functions of case ranges below).
  km::Reader& core() {
    check();
    return *reader_;
  }

 private:
  void check() const {
    if (!reader_) throw LibraryError("the reader is closed");
  }

  void load(const km::FileDictionary& fd) {
    auto opt = [](const std::optional<std::string>& s) -> py::object {
      return s ? py::object(toBytes(*s)) : py::object(py::none());
    };
    dict_["text_encoding"] = "UTF-8";
    dict_["encoding"] = encoding_;
    dict_["file_label"] = opt(fd.fileLabel);
    dict_["creation_date"] = fd.creationDate;
    dict_["creation_time"] = fd.creationTime;
    dict_["compression"] = static_cast<int>(fd.compression);
    dict_["case_count"] = fd.caseCount;
    dict_["estimated_cases"] = -1;
    dict_["weight"] = fd.weightVariable;
    dict_["file_attributes"] = attributeList(fd.fileAttributes);
    py::list documents;
    for (const std::string& d : fd.documents) documents.append(toBytes(d));
    dict_["documents"] = documents;
    dict_["variable_sets"] = opt(fd.variableSets);
    std::string mr = mrSetText(fd.mrSets, 7) + mrSetText(fd.mrSets, 19);
    dict_["mr_sets"] = mr.empty() ? py::object(py::none()) : py::object(toBytes(mr));
    py::list variables;
    for (const km::Variable& v : fd.variables) {
      py::dict d;
      d["name"] = toBytes(v.name);
      d["short_name"] = toBytes(v.shortName);
      d["width"] = v.width;
      d["label"] = opt(v.label);
      d["print"] = py::make_tuple(v.print.type, v.print.width, v.print.decimals);
      d["write"] = py::make_tuple(v.write.type, v.write.width, v.write.decimals);
      py::list mn, mt;
      for (double x : v.missing.numbers) mn.append(x);
      for (const std::string& t : v.missing.texts) mt.append(toBytes(t));
      d["missing_numbers"] = mn;
      d["missing_texts"] = mt;
      d["missing_range"] = v.missing.hasRange ? py::object(py::make_tuple(v.missing.low, v.missing.high))
                                              : py::object(py::none());
      py::list labels;
      for (const km::ValueLabel& l : v.valueLabels)
        labels.append(v.numeric() ? py::make_tuple(l.number, toBytes(l.label))
                                  : py::make_tuple(toBytes(l.text), toBytes(l.label)));
      d["value_labels"] = labels;
      d["measure"] = static_cast<int>(v.measure);
      d["display_width"] = v.displayWidth;
      d["alignment"] = static_cast<int>(v.alignment);
      d["role"] = static_cast<int>(v.role);
      d["attributes"] = attributeList(v.attributes);
      variables.append(d);
    }
    dict_["variables"] = variables;
  }

  std::string path_;
  std::string encoding_;
  std::unique_ptr<km::Reader> reader_;
  py::dict dict_;
};

// Reads an optional key of a dictionary given from Python.
template <typename T>
T get(const py::dict& d, const char* key, T fallback) {
  if (!d.contains(key)) return fallback;
  py::object o = d[key];
  if (o.is_none()) return fallback;
  return o.cast<T>();
}

bool present(const py::dict& d, const char* key) {
  if (!d.contains(key)) return false;
  py::object o = d[key];
  return !o.is_none();
}

km::Format formatFrom(const py::dict& d, const char* key, const km::Format& fallback) {
  if (!present(d, key)) return fallback;
  py::tuple f = d[key];
  km::Format out;
  out.type = f[0].cast<std::int16_t>();
  out.width = f[1].cast<std::int16_t>();
  out.decimals = f[2].cast<std::int16_t>();
  return out;
}

km::FileDictionary dictionaryFrom(const py::dict& dict) {
  km::FileDictionary fd;
  py::list variables = dict["variables"];
  if (py::len(variables) == 0) throw py::value_error("a file needs at least one variable");
  for (py::handle item : variables) {
    py::dict d = py::reinterpret_borrow<py::dict>(item);
    km::Variable v;
    v.name = d["name"].cast<std::string>();
    v.width = get<int>(d, "width", 0);
    if (v.width < 0 || v.width > 32767) throw py::value_error(v.name + ": width must be 0..32767");
    if (present(d, "label")) v.label = d["label"].cast<std::string>();
    km::Format def;
    if (!v.numeric()) def = km::Format{1, static_cast<std::int16_t>(v.width), 0};
    v.print = formatFrom(d, "print", def);
    v.write = formatFrom(d, "write", v.print);
    v.missing.numbers = get<std::vector<double>>(d, "missing_numbers", {});
    v.missing.texts = get<std::vector<std::string>>(d, "missing_texts", {});
    if (present(d, "missing_range")) {
      py::tuple r = d["missing_range"];
      v.missing.hasRange = true;
      v.missing.low = r[0].cast<double>();
      v.missing.high = r[1].cast<double>();
    }
    if (present(d, "value_labels")) {
      for (py::handle pair : py::iterable(d["value_labels"])) {
        py::tuple p = py::reinterpret_borrow<py::object>(pair);
        km::ValueLabel l;
        if (v.numeric())
          l.number = p[0].cast<double>();
        else
          l.text = p[0].cast<std::string>();
        l.label = p[1].cast<std::string>();
        v.valueLabels.push_back(std::move(l));
      }
    }
    // Display parameters not given keep the model's defaults, which the
    // writer replaces by its defaults for the type.
    const km::Variable fresh;
    v.measure = static_cast<km::Measure>(get<int>(d, "measure", static_cast<int>(fresh.measure)));
    v.displayWidth = get<int>(d, "display_width", fresh.displayWidth);
    v.alignment = static_cast<km::Alignment>(get<int>(d, "alignment", static_cast<int>(fresh.alignment)));
    v.role = static_cast<kova::VariableRole>(get<int>(d, "role", 0));
    if (present(d, "attributes")) v.attributes = attributesFrom(d["attributes"]);
    fd.variables.push_back(std::move(v));
  }
  if (present(dict, "file_label")) fd.fileLabel = dict["file_label"].cast<std::string>();
  fd.weightVariable = get<int>(dict, "weight", -1);
  if (present(dict, "variable_sets")) fd.variableSets = dict["variable_sets"].cast<std::string>();
  if (present(dict, "mr_sets")) {
    std::string text = dict["mr_sets"].cast<std::string>();
    std::vector<std::string> warnings;
    fd.mrSets = kova::parseMrSets(text, warnings);
    if (!warnings.empty()) throw py::value_error("multiple-response sets: " + warnings.front());
  }
  if (present(dict, "documents")) fd.documents = get<std::vector<std::string>>(dict, "documents", {});
  if (present(dict, "file_attributes")) fd.fileAttributes = attributesFrom(dict["file_attributes"]);
  return fd;
}

class Writer {
 public:
  Writer(const py::bytes& path, const py::dict& dict, int compression, int zlibLevel, int zlibThreads, int threads) {
    path_ = path;
    if (compression < 0 || compression > 2) throw py::value_error("compression must be 0, 1 or 2");
    if (zlibLevel < 0 || zlibLevel > 9) throw py::value_error("zlib_level must be 0..9");
    if (zlibThreads < 1 || zlibThreads > kMaxZlibThreads)
      throw py::value_error("zlib_threads must be 1.." + std::to_string(kMaxZlibThreads));
    if (threads < 0 || threads > kMaxWriteThreads)
      throw py::value_error("threads must be 0.." + std::to_string(kMaxWriteThreads));
    km::FileDictionary fd = dictionaryFrom(dict);
    km::WriteOptions options;
    options.encoding = get<std::string>(dict, "encoding", "UTF-8");
    options.compression = static_cast<km::Compression>(compression);
    options.zlibLevel = zlibLevel;
    options.zlibThreads = zlibThreads;
    options.threads = threads;
    km::Status status;
    writer_ = km::Writer::create(path_, fd, options, &status);
    if (!writer_) {
      if (refusal(status.code)) throw py::value_error(statusText(status));
      fail(status);
    }
  }

  std::string textEncoding() const { return "UTF-8"; }

  void write(const std::vector<py::array>& columns) {
    check();
    const km::FileDictionary& fd = writer_->dictionary();
    const std::size_t nv = fd.variables.size();
    if (columns.size() != nv)
      throw py::value_error("one column per variable: " + std::to_string(nv) + " expected, " +
                            std::to_string(columns.size()) + " given");
    std::size_t n = 0;
    std::vector<const char*> in(nv);
    std::vector<std::size_t> itemsize(nv);
    std::vector<std::ptrdiff_t> stride(nv);  // columns may be views into a 2-D block
    for (std::size_t j = 0; j < nv; ++j) {
      const py::array& a = columns[j];
      const km::Variable& v = fd.variables[j];
      if (a.ndim() != 1) throw py::value_error(v.name + ": a one-dimensional array is needed");
      if (j == 0) n = static_cast<std::size_t>(a.shape(0));
      if (static_cast<std::size_t>(a.shape(0)) != n) throw py::value_error(v.name + ": the columns differ in length");
      char kind = a.dtype().kind();
      if (v.numeric() && !(kind == 'f' && a.itemsize() == 8))
        throw py::value_error(v.name + ": a numeric variable takes float64 values");
      if (!v.numeric() && kind != 'S') throw py::value_error(v.name + ": a string variable takes bytes values");
      in[j] = static_cast<const char*>(a.data());
      itemsize[j] = static_cast<std::size_t>(a.itemsize());
      stride[j] = static_cast<std::ptrdiff_t>(a.strides(0));
    }
    km::Status s;
    {
      py::gil_scoped_release release;
      // Numbers are read by the writer where they are (NaN: system-missing);
      // strings are handed over in batches as text and offsets.
      bool strings = false;
      for (std::size_t j = 0; j < nv; ++j) strings = strings || !fd.variables[j].numeric();
      const std::size_t batch = strings ? 16384 : std::max<std::size_t>(n, 1);
      std::vector<std::string> texts(nv);
      std::vector<std::vector<std::int64_t>> offsets(nv);
      std::vector<km::ColumnBuffer> buffers(nv);
      for (std::size_t start = 0; start < n && s.ok(); start += batch) {
        const std::size_t m = std::min(batch, n - start);
        for (std::size_t j = 0; j < nv; ++j) {
          km::ColumnBuffer& b = buffers[j];
          b.variable = static_cast<std::int32_t>(j);
          const char* base = in[j] + static_cast<std::ptrdiff_t>(start) * stride[j];
          if (fd.variables[j].numeric()) {
            b.numbers = reinterpret_cast<double*>(const_cast<char*>(base));
            b.numberStride = stride[j];
          } else {
            std::string& t = texts[j];
            std::vector<std::int64_t>& off = offsets[j];
            t.clear();
            off.resize(m + 1);
            off[0] = 0;
            for (std::size_t i = 0; i < m; ++i) {
              const char* src = base + static_cast<std::ptrdiff_t>(i) * stride[j];
              std::size_t len = strnlen(src, itemsize[j]);
              while (len > 0 && src[len - 1] == ' ') --len;
              t.append(src, len);
              off[i + 1] = static_cast<std::int64_t>(t.size());
            }
            b.text = &t;
            b.offsets = off.data();
          }
        }
        s = writer_->write(static_cast<std::int64_t>(m), buffers.data(), nv);
      }
    }
    if (!s.ok()) {
      if (s.code == RC_STRING_TOO_LONG) throw py::value_error(statusText(s));
      fail(s);
    }
  }

  void close() {
    check();
    km::Status s = writer_->close();
    writer_.reset();
    if (!s.ok()) fail(s);
  }

  // Removes the unfinished file (the writer's destructor does).
  void discard() { writer_.reset(); }

  // A writer over a km::Writer made elsewhere (a run encoder), and the open
  // writer (for the functions of case ranges below).
  explicit Writer(std::unique_ptr<km::Writer> w) : writer_(std::move(w)) {}
  km::Writer& core() {
    check();
    return *writer_;
  }

 private:
  void check() const {
    if (!writer_) throw LibraryError("the writer is closed");
  }

  std::string path_;
  std::unique_ptr<km::Writer> writer_;
};

py::list numberTexts(py::array_t<double, py::array::c_style | py::array::forcecast> values) {
  py::list out;
  const double* p = values.data();
  char buf[64];
  for (py::ssize_t i = 0; i < values.size(); ++i) {
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, p[i]);
    out.append(py::str(buf, static_cast<std::size_t>(r.ptr - buf)));
  }
  return out;
}

// ---- case ranges (kovaio16.dask): read from a case start, write runs

// (offsets, case_count): where cases 0, every, 2 * every, ... start.
py::tuple scanStarts(Reader& r, std::int64_t every) {
  if (every < 1) throw py::value_error("every must be 1 or more");
  km::Reader& core = r.core();
  std::vector<kova::CaseStart> starts;
  std::int64_t cases = 0;
  km::Status s;
  {
    py::gil_scoped_release release;
    s = core.scanCaseStarts(every, &starts, &cases);
  }
  if (!s.ok()) fail(s);
  py::array_t<std::int64_t> offsets(static_cast<py::ssize_t>(starts.size()));
  std::int64_t* out = offsets.mutable_data();
  for (std::size_t i = 0; i < starts.size(); ++i) out[i] = starts[i].offset;
  return py::make_tuple(offsets, cases);
}

void startAt(Reader& r, std::int64_t offset, std::int64_t caseNumber) {
  km::Status s = r.core().startAt(offset, caseNumber);
  if (!s.ok()) fail(s);
}

// A Writer without a file: its write() encodes cases into a run.
Writer runEncoder(const py::dict& dict, int compression) {
  if (compression < 0 || compression > 2) throw py::value_error("compression must be 0, 1 or 2");
  km::FileDictionary fd = dictionaryFrom(dict);
  km::WriteOptions options;
  options.encoding = get<std::string>(dict, "encoding", "UTF-8");
  options.compression = static_cast<km::Compression>(compression);
  km::Status status;
  std::unique_ptr<km::Writer> w = km::Writer::runEncoder(fd, options, &status);
  if (!w) {
    if (refusal(status.code)) throw py::value_error(statusText(status));
    fail(status);
  }
  return Writer(std::move(w));
}

// A Writer of a new file for runs (write_run), zlib blocks compressed on
// zlib_threads threads.
Writer runWriter(const py::bytes& path, const py::dict& dict, int compression, int zlibThreads) {
  if (compression < 0 || compression > 2) throw py::value_error("compression must be 0, 1 or 2");
  if (zlibThreads < 1 || zlibThreads > 64) throw py::value_error("zlib_threads must be 1..64");
  km::FileDictionary fd = dictionaryFrom(dict);
  km::WriteOptions options;
  options.encoding = get<std::string>(dict, "encoding", "UTF-8");
  options.compression = static_cast<km::Compression>(compression);
  options.zlibThreads = zlibThreads;
  km::Status status;
  std::unique_ptr<km::Writer> w = km::Writer::create(std::string(path), fd, options, &status);
  if (!w) {
    if (refusal(status.code)) throw py::value_error(statusText(status));
    fail(status);
  }
  return Writer(std::move(w));
}

// (run: bytes, cases): what the encoder took since the last call.
py::tuple takeRun(Writer& w) {
  std::vector<unsigned char> run;
  std::int64_t cases = 0;
  km::Status s = w.core().takeRun(&run, &cases);
  if (!s.ok()) fail(s);
  return py::make_tuple(py::bytes(reinterpret_cast<const char*>(run.data()), run.size()), cases);
}

// Writes a run (any contiguous buffer: bytes, memoryview, mmap) of cases
// cases behind the writer's cases.
void writeRun(Writer& w, const py::buffer& data, std::int64_t cases) {
  km::Writer& core = w.core();
  py::buffer_info info = data.request();
  if (info.ndim != 1 || info.itemsize != 1 || (info.size > 1 && info.strides[0] != 1))
    throw py::value_error("a run is a contiguous buffer of bytes");
  km::Status s;
  {
    py::gil_scoped_release release;
    s = core.writeRun(static_cast<const unsigned char*>(info.ptr), static_cast<std::size_t>(info.size), cases);
  }
  if (!s.ok()) {
    if (s.code == RC_BAD_FILE) throw py::value_error(statusText(s));
    fail(s);
  }
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "kovaio16 binding over modern::Reader and modern::Writer";
  static py::exception<LibraryError> error(m, "Error", PyExc_OSError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LibraryError& e) {
      error(e.what());
    }
  });
  m.attr("BACKEND") = "modern";
  py::class_<Reader>(m, "Reader")
      .def(py::init<const py::bytes&, const py::object&>(), py::arg("path"), py::arg("encoding") = py::none())
      .def("dictionary", &Reader::dictionary)
      .def("position", &Reader::position)
      .def("seek", &Reader::seek)
      .def("read", &Reader::read, py::arg("count"), py::arg("columns"), py::arg("block") = false)
      .def("close", &Reader::close);
  py::class_<Writer>(m, "Writer")
      .def(py::init<const py::bytes&, const py::dict&, int, int, int, int>(), py::arg("path"), py::arg("dictionary"),
           py::arg("compression"), py::arg("zlib_level") = 1, py::arg("zlib_threads") = 1, py::arg("threads") = 0)
      .def_property_readonly("text_encoding", &Writer::textEncoding)
      .def("write", &Writer::write)
      .def("close", &Writer::close)
      .def("discard", &Writer::discard);
  m.def("number_texts", &numberTexts);
  m.def("scan_starts", &scanStarts, py::arg("reader"), py::arg("every"));
  m.def("start_at", &startAt, py::arg("reader"), py::arg("offset"), py::arg("case_number"));
  m.def("run_encoder", &runEncoder, py::arg("dictionary"), py::arg("compression"));
  m.def("run_writer", &runWriter, py::arg("path"), py::arg("dictionary"), py::arg("compression"),
        py::arg("zlib_threads"));
  m.def("take_run", &takeRun, py::arg("encoder"));
  m.def("write_run", &writeRun, py::arg("writer"), py::arg("run"), py::arg("cases"));
  // The encoding a Writer uses for a requested one (None: UTF-8).
  m.def("writer_encoding", [](const py::object& requested) -> std::string {
    if (requested.is_none()) return "UTF-8";
    return requested.cast<std::string>();
  });
}
