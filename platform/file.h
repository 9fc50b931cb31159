// Buffered file streams with a sharing rule: others may read, nobody else may
// write.
//
// A File is opened for writing (create or truncate), reading, or update (read
// and write an existing file). The sharing rule, kept with advisory locks
// before any of the file's bytes is touched: while a write or update open
// holds a file, a second write or update open of it -- from this process or
// another -- fails and leaves the file untouched; a write or update open also
// fails while any read open holds the file. Read opens always succeed as far
// as sharing goes: several readers share a file, and a reader may open a file
// that is being written (and then keeps later writers out until it closes).
//
// Transfers go through one buffer of kStreamBufferSize bytes per open file,
// allocated at the open (platform/memory.h, allocStreamBlock) before the file
// is touched: a refused allocation fails the open with errno ENOMEM and
// changes nothing on disk. Reading fills the whole buffer, except after a
// seek away from what it holds: the first filling there asks for
// kFirstFill bytes and each next one for twice as many, up to the whole
// buffer, so a jump that reads a little costs a little. Positions are
// 64-bit. No call throws; failures are reported by the result.
//
// Test builds (KOVA_FAULT_SEAMS) can make the n-th file operation fail
// through seam::failFileOp.
#ifndef KOVA_PLATFORM_FILE_H
#define KOVA_PLATFORM_FILE_H

#include <cstddef>
#include <cstdint>

namespace kova {

// Large enough that the system calls behind a stream of case writes or
// reads cost little beside the copying (see README, Performance), small
// enough to keep the memory of the 20 handles and their spool files bounded.
constexpr std::size_t kStreamBufferSize = std::size_t{1} << 19;
constexpr std::size_t kFirstFill = std::size_t{1} << 13;

class File {
 public:
  enum class Access { Write, Read, Update };
  enum class Whence { Set, Current, End };

  File() noexcept = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens name (bytes passed to the OS as given). False when the file cannot
  // be opened, is locked by another open, or the seam fails the open; when
  // the sharing rule refused it, errno is EBUSY, and when the OS refused it,
  // errno is the OS's reason. Read and update opens take regular files only:
  // a FIFO, device or directory is refused at once (a FIFO without a writer
  // does not block the open).
  bool open(const char* name, Access access) noexcept;

  // Creates a new file that only the owner may read and write, named
  // <TMPDIR or /tmp>/<prefix>XXXXXX (unique, created exclusively), opened for
  // update. The name is stored into path (capacity pathCap, NUL-terminated).
  bool createTemporary(const char* prefix, char* path, std::size_t pathCap) noexcept;

  bool isOpen() const noexcept { return fd_ >= 0; }

  // For the bookkeeping of a caller that writes on from one place; neither
  // is an operation for the seam. position() is the current position, as
  // tell() gives it; flushedTo() is where the buffered bytes begin (the
  // position when nothing is buffered): everything the caller wrote before
  // it has been handed to the file.
  std::int64_t position() const noexcept { return logicalPos(); }
  std::int64_t flushedTo() const noexcept { return pos_; }

  // Reads up to n bytes; returns the number read (short at end of file or on
  // failure).
  std::size_t read(void* dst, std::size_t n) noexcept;
  // Reads exactly n bytes; false on a short read.
  bool readExact(void* dst, std::size_t n) noexcept { return read(dst, n) == n; }
  // Writes n bytes; false on failure. A failure may come from handing
  // earlier, buffered bytes to the file as well: whatever did not reach the
  // file then is dropped, and the position afterwards is right behind the
  // last byte that did, so a later write continues there, not behind a gap.
  // A write refused before anything happened (the seam) changes nothing.
  bool write(const void* src, std::size_t n) noexcept;
  // Moves the position; a resulting position below 0 fails. Positions beyond
  // the end are allowed (as with fseek).
  bool seek(std::int64_t offset, Whence whence) noexcept;
  // The current position, -1 on failure.
  std::int64_t tell() noexcept;
  // Writes out buffered data; after a failure the position is right behind
  // the last byte that reached the file, as for write().
  bool flush() noexcept;
  // Writes out buffered data and cuts the file to size bytes; the position
  // is left where it was. False on failure (a write for the seam).
  bool truncate(std::int64_t size) noexcept;
  // Flushes and closes; false when the flush or the close failed. The File is
  // closed afterwards in every case.
  bool close() noexcept;

  // Removes a file by name.
  static bool remove(const char* name) noexcept;

 private:
  bool flushWrites() noexcept;
  void dropReadBuffer() noexcept;
  std::int64_t logicalPos() const noexcept;

  int fd_ = -1;
  unsigned char* buf_ = nullptr;
  enum class State { Idle, Reading, Writing } state_ = State::Idle;
  std::int64_t pos_ = 0;       // Idle: logical position; else offset of buf_[0]
  std::size_t len_ = 0;        // bytes valid (Reading) or pending (Writing)
  std::size_t idx_ = 0;        // Reading: next byte to hand out
  std::size_t fill_ = kStreamBufferSize;  // bytes the next filling of the buffer asks for
  bool canRead_ = false;
  bool canWrite_ = false;
};

// The size of the file behind s, its position kept (a tell and two seeks);
// -1 when that cannot be found out.
std::int64_t streamSize(File& s) noexcept;

// Whether s stands at (or beyond) the end of its file; false when that
// cannot be found out.
bool atEndOfFile(File& s) noexcept;

namespace seam {
// Kinds of file operation the seam counts.
enum FileOp : unsigned {
  kOpOpen = 1u << 0,
  kOpRead = 1u << 1,
  kOpWrite = 1u << 2,
  kOpSeek = 1u << 3,
  kOpTell = 1u << 4,
  kOpClose = 1u << 5,  // the flush and close of close()/flush()
  kOpAll = 0x3Fu,      // the six calls above
  // Each handing of bytes to the file (a buffer being written out, or a
  // large write going straight to the file); not part of kOpAll.
  kOpTransfer = 1u << 6,
};
#ifdef KOVA_FAULT_SEAMS
// Makes the n-th operation (1-based) among the kinds in mask fail, counting
// from now; n = 0 switches failing off. A failed read delivers 0 bytes, a
// failed write writes nothing; a failed transfer lets the first half of its
// bytes reach the file (as a full disk may) and then fails the call that
// caused it.
void failFileOp(long n, unsigned mask = kOpAll) noexcept;
// Operations of the selected kinds seen since the last failFileOp call.
long fileOpCount() noexcept;
#endif
}  // namespace seam

}  // namespace kova

#endif
