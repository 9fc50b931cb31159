// Reading a file through the model of today's files: the dictionary as a
// FileDictionary (UTF-8 texts, long names, very long strings merged), cases
// in batches into column buffers, seeking to any case.
//
// A Reader owns its open file and everything it reads; it uses no handle of
// the classic interface and no global state, so different readers may be
// used from different threads at once (one reader from one thread at a
// time).
#ifndef KOVA_MODERN_READER_H
#define KOVA_MODERN_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <vector>

#include "cases/case_start.h"
#include "modern/dictionary_model.h"

namespace kova {

struct FileContext;  // core/file_context.h

namespace modern {

// The outcome of a call: a status of the classic interface (RC_OK, RC_...)
// and, on failure or warning, a message that names what failed (file,
// record, variable, case, offset).
struct Status {
  std::int16_t code = 0;
  std::string message;
  // Where a string value that does not decode in the file's (or the given)
  // encoding was met, for Reader::read's RC_CASE_DATA_CORRUPT of that kind;
  // variable stays -1 for every other outcome.
  struct Undecodable {
    std::int32_t variable = -1;    // index into FileDictionary::variables
    std::int64_t caseNumber = -1;  // 0-based
    std::int64_t byteOffset = -1;  // into value
    std::string value;             // the bytes as stored, trailing blanks removed
  } undecodable;

  Status() = default;
  Status(std::int16_t c, std::string m) : code(c), message(std::move(m)) {}

  bool ok() const noexcept { return code == 0; }
};

struct ReadOptions {
  // An encoding name that overrides the file's (any name text/encoding_names
  // knows); empty: the file's, chosen from records 7/20 and 7/3.
  std::string encoding;
  // Bytes that do not decode become U+FFFD instead of failing the call.
  bool replaceUndecodable = false;
};

// Where one column's values go. Numbers: count doubles at numbers (the
// system-missing value as stored in the file's model: this library's
// system-missing value, see KOVASYSMISVAL). Strings, one of two forms:
//  - fixed: count values of fixedWidth bytes each at fixed, UTF-8, blank-
//    padded (a value longer than fixedWidth in UTF-8 is an error naming the
//    variable and case);
//  - text: the UTF-8 bytes of every value, trailing blanks removed, appended
//    to *text, and count + 1 offsets into it at offsets (offsets[i] ..
//    offsets[i + 1] is value i; offsets[0] is text's size before the call).
struct ColumnBuffer {
  std::int32_t variable = 0;  // index into FileDictionary::variables
  double* numbers = nullptr;
  char* fixed = nullptr;
  std::size_t fixedWidth = 0;
  std::string* text = nullptr;
  std::int64_t* offsets = nullptr;
  // Writer only: bytes from one number to the next at numbers (0: 8, one
  // behind the other; a column of a row-major block has the row's size).
  // A Reader refuses any other value than 0.
  std::ptrdiff_t numberStride = 0;
};

class Reader {
 public:
  // Opens path and reads its whole dictionary. On failure null, with
  // *status saying why (RC_OPEN_FAILED, RC_BAD_FILE, ... as the classic
  // open, and RC_BAD_FILE with a message saying so for an encrypted file).
  static std::unique_ptr<Reader> open(const std::string& path, const ReadOptions& options,
                                      Status* status);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const FileDictionary& dictionary() const noexcept;

  // The number of the next case to read (0-based).
  std::int64_t position() const noexcept;

  // The open file's context as the record readers filled it (the header
  // record's fields, the offset of the case data), for what the dictionary
  // does not carry. Valid while the reader lives; not to be changed.
  const FileContext& context() const noexcept;

  // Makes case k the next case to read.
  Status seek(std::int64_t k);

  // Where cases 0, every, 2 * every, ... start, into *starts (see
  // cases/case_start.h: one offset per case, found without decoding), and
  // the number of cases the data hold into *caseCount. The position is
  // kept. A failure names the file (and the case the data end in).
  Status scanCaseStarts(std::int64_t every, std::vector<CaseStart>* starts, std::int64_t* caseCount);

  // Makes caseNumber, starting at offset (from scanCaseStarts on this
  // file), the next case to read, without going through the cases before
  // it. An offset or case number that cannot be a case start is
  // RC_BAD_FILE, and the reader stays as it was. A seek afterwards works as
  // always.
  Status startAt(std::int64_t offset, std::int64_t caseNumber);

  // Reads up to count cases from the current position into the columns,
  // and moves past them; *got receives the number read (fewer only at the
  // end of the data). A case that cannot be read is an error naming it; the
  // cases before it were delivered.
  Status read(std::int64_t count, const ColumnBuffer* columns, std::size_t columnCount,
              std::int64_t* got);

 private:
  struct State;
  explicit Reader(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace modern
}  // namespace kova

#endif
