// Writing a file from the model of today's files: the dictionary given as a
// FileDictionary (UTF-8 texts), every record newer readers expect, cases one
// at a time or in batches from column buffers.
//
// A Writer owns its open file; it uses no handle of the classic interface
// and no global state.
#ifndef KOVA_MODERN_WRITER_H
#define KOVA_MODERN_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modern/dictionary_model.h"
#include "modern/reader.h"  // Status, ColumnBuffer

namespace kova {
namespace modern {

struct WriteOptions {
  // The file's encoding: "UTF-8" (the default) or a code page name that
  // text/encoding_names knows.
  std::string encoding = "UTF-8";
  Compression compression = Compression::ByteCode;
  int zlibLevel = 1;    // 0..9 (0: stored blocks)
  int zlibThreads = 1;  // blocks compressed on this many threads
  // Plain and byte-code cases: a write() of more than one batch builds the
  // case images (and encodes them to byte code) a batch at a time on this
  // many threads of the writer, while the calling thread writes the batches
  // in order; the file is the same as with 1, which builds, encodes and
  // writes everything on the calling thread. 0: min(4, hardware threads -
  // 1), at least 1. Strings are always put into the images on the calling
  // thread (and plain cases with strings go the way of 1). Zlib data and
  // run encoders ignore it.
  int threads = 0;
  // The case images built at once, in bytes (0: 256 KiB with one thread,
  // 1 MiB with more); a batch holds at least one case.
  std::size_t batchBytes = 0;
  // Texts longer than their limits are cut (never inside a character)
  // instead of refused.
  bool truncate = false;
};

class Writer {
 public:
  // Creates path (replacing a file of that name: the classic sharing rule
  // holds) and writes the dictionary. The dictionary's variables need name,
  // width and what the caller sets; short names and case layouts are
  // generated (FileDictionary's caseCount, caseSlots, shortName and layout
  // fields are ignored on the way in). On failure null with *status saying
  // why (a name, text or value that cannot be stored names the variable and
  // the field); nothing is left at path then. The file is written at path
  // itself and removed on any failure (so a file of that name that was
  // there before is gone too), and by the destructor when close() was not
  // reached.
  static std::unique_ptr<Writer> create(const std::string& path, const FileDictionary& dictionary,
                                        const WriteOptions& options, Status* status);
  // Opens an existing file (written by either interface, plain, byte-code
  // compressed or in zlib blocks, in this machine's byte order) to add
  // cases behind its last one. The dictionary() then holds what writing
  // cases needs: every variable's name (long name when the file has one),
  // short name, width and layout; other fields keep their defaults.
  // options.encoding is used only when the file names no encoding;
  // compression is the file's (options.zlibLevel and zlibThreads are not
  // used: new blocks are compressed as the classic append does). For zlib
  // data the cases go as byte code behind the old end until close(), which
  // puts them into new blocks and switches the data header last; a failed
  // close, or none, leaves the old file (cases/zlib_append.h).
  // RC_APPEND_INCOMPATIBLE for another machine's byte order or
  // system-missing value, the statuses of the classic open otherwise. The
  // file is never removed, neither here nor by the destructor; without
  // close() its case count stays as it was.
  static std::unique_ptr<Writer> append(const std::string& path, const WriteOptions& options, Status* status);

  // A writer without a file that turns cases into runs of case data, so
  // that ranges of cases can be encoded apart (on other threads or
  // machines) and written in order by one created writer (writeRun). The
  // dictionary and options are checked and laid out as by create, which
  // writeRun's writer must be given alike. write() takes cases as for a
  // file; takeRun hands them out. A run is byte code in complete control
  // blocks (the last one padded with filler codes) for ByteCode and Zlib
  // (zlib compression is left to the writer of the file), the cases' plain
  // bytes for None. close() is not needed.
  static std::unique_ptr<Writer> runEncoder(const FileDictionary& dictionary, const WriteOptions& options,
                                            Status* status);
  // Run encoder only: the cases written since the last takeRun as a run
  // into *run (replacing its contents) and their number into *cases.
  Status takeRun(std::vector<unsigned char>* run, std::int64_t* cases);
  // Created writer only: writes a run of a run encoder of the same
  // dictionary and options holding cases cases, behind the cases written
  // so far (write() and writeRun may alternate). The run is checked: its
  // size (None), or whole blocks with their items, no end code and
  // cases times the case's slots codes (byte code); a run that fails the
  // check is RC_BAD_FILE and writes nothing. A failed write fails the
  // writer as write() does.
  Status writeRun(const unsigned char* run, std::size_t len, std::int64_t cases);

  ~Writer();  // without close(): a created file is removed
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The dictionary as written: short names and layouts filled in.
  const FileDictionary& dictionary() const noexcept;

  // Writes count cases from the columns: every variable must have exactly
  // one column (numbers, at any numberStride, or strings in either form of
  // ColumnBuffer; for the text form offsets[0] is where the first value
  // starts in *text). NaN numbers are written as the system-missing value.
  // The cases are built and written in batches; a string that cannot be
  // stored fails the call with every case before its row written.
  Status write(std::int64_t count, const ColumnBuffer* columns, std::size_t columnCount);

  // Finishes the case data, writes the case count (header and record 7/16)
  // and closes the file.
  Status close();

 private:
  struct State;
  Status writeCases(std::int64_t count, const ColumnBuffer* columns, std::size_t columnCount);
  explicit Writer(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace modern
}  // namespace kova

#endif
