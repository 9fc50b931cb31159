// The byte-code stream of a zlib-compressed file, read through its blocks.
//
// Offsets are those of the virtual compression-1 stream (uncompressed_ofs):
// from the layout's dataStart to dataEnd(). Each block is checked as it is
// inflated -- exactly uncompressed_size bytes out, the zlib stream ending
// exactly at compressed_size, a matching Adler-32 -- and a block that fails
// is an error at that block only: bytes delivered before it stay valid, and
// a seek to another block works.
//
// Reading ahead: once a read goes on from the block held into the next one,
// the blocks behind it are inflated ahead on worker threads of this reader:
// as many blocks as were read on in a row, up to one more than the workers
// and at most kAheadBlocks (so a seek whose read goes on into one more block
// has one block inflated ahead, not the whole window). Reading from the
// start of the data, before any seek elsewhere, takes the whole window at
// once. The compressed bytes are read from the file on the calling thread,
// in block order, so the file operations and the allocations all happen on
// the calling thread, in an order set by the reads and seeks and not by the
// workers' speed; the workers only inflate into buffers the calling thread
// gave them. A block
// that cannot be read, or fails to inflate, ahead is an error of the read
// that reaches it, never earlier. A seek to another block inflates that
// block on the calling thread (or takes it from a worker that has it) and
// drops what was read ahead outside the new window. The workers end when
// the reader is destroyed. In a child process made by fork the reader goes
// on without workers. Memory: the held block and at most aheadWindow()
// more, compressed and inflated.
#ifndef KOVA_CASES_ZLIB_BLOCK_READER_H
#define KOVA_CASES_ZLIB_BLOCK_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cases/byte_source.h"
#include "cases/zlib_layout.h"

namespace kova {

class File;

// Inflates the zlib stream in[0 .. inLen) into out, which must come out as
// exactly outLen bytes with the stream ending at inLen. On failure returns
// false and says why in why.
bool inflateZlibBlock(const unsigned char* in, std::size_t inLen, unsigned char* out,
                      std::size_t outLen, std::string& why) noexcept;

// Whether a block of compressedSize bytes could inflate to uncompressedSize
// bytes at all (deflate expands at most about 1032 times); keeps a hostile
// entry from making the reader allocate far more than the file holds.
bool zlibSizesPlausible(std::int32_t compressedSize, std::int32_t uncompressedSize) noexcept;

// A block buffer whose bytes are not cleared when it grows (they are
// overwritten whole: read from the file, or inflated into).
struct ZlibBuffer {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;
  unsigned char* data() noexcept { return bytes.get(); }
  const unsigned char* data() const noexcept { return bytes.get(); }
  // Sizes the buffer to n bytes; one that grows takes exactly n. Throws
  // std::bad_alloc.
  void resize(std::size_t n);
  void swap(ZlibBuffer& other) noexcept {
    bytes.swap(other.bytes);
    std::swap(size, other.size);
    std::swap(capacity, other.capacity);
  }
};

class ZlibBlockReader final : public ByteSource {
 public:
  // Blocks inflated ahead at most, beside the one held.
  static constexpr int kAheadBlocks = 7;
  // Worker threads when the caller does not say: one less than the
  // processors, at most 4.
  static int defaultThreads() noexcept;

  // Reads through file along a layout that readZlibLayout accepted. The
  // reader keeps its own copy of the entries. Position starts at dataStart.
  // threads: workers inflating ahead (0: every block on the calling thread;
  // negative: defaultThreads(); at most kAheadBlocks run); started at the
  // first read ahead.
  ZlibBlockReader(File& file, const ZlibLayout& layout, int threads = -1);
  // The same, taking the entries over from layout.
  ZlibBlockReader(File& file, ZlibLayout&& layout, int threads = -1) noexcept;
  ~ZlibBlockReader() override;
  ZlibBlockReader(const ZlibBlockReader&) = delete;
  ZlibBlockReader& operator=(const ZlibBlockReader&) = delete;

  std::size_t read(void* dst, std::size_t n) noexcept override;
  // Any offset from dataStart to dataEnd() (inclusive). Finds the block by
  // binary search and inflates it unless it is the one held.
  bool seek(std::int64_t offset) noexcept override;
  std::int64_t position() const noexcept override { return pos_; }
  std::int64_t end() noexcept override { return end_; }
  // The rest of the block held, when it holds the position.
  std::size_t available() const noexcept override;
  // The rest of the inflated block that holds the position (inflated now
  // unless held).
  bool hasView() const noexcept override { return true; }
  std::size_t view(const unsigned char** data) noexcept override;
  // The start of the block holding offset.
  std::int64_t pieceStart(std::int64_t offset) const noexcept override;

  std::int64_t dataStart() const noexcept { return start_; }
  std::int64_t dataEnd() const noexcept { return end_; }
  // Index of the block held, -1 for none.
  long heldBlock() const noexcept { return held_; }
  // Blocks inflated so far (each load of a block not held counts, and each
  // block given to a worker, when it is given).
  std::size_t inflations() const noexcept { return inflations_; }
  // Bytes allocated for block buffers (compressed + inflated), those of the
  // blocks ahead included.
  std::size_t bufferBytes() const noexcept;
  // Worker threads running (0 until the first read ahead, or when they could
  // not be started).
  int runningThreads() const noexcept;
  // Blocks read ahead at most: one more than the workers wanted (0 without
  // workers), at most kAheadBlocks.
  int aheadWindow() const noexcept { return threads_ <= 0 ? 0 : threads_ + 1 < kAheadBlocks ? threads_ + 1 : kAheadBlocks; }

 private:
  struct Ahead;
  long blockAt(std::int64_t offset) const noexcept;
  bool load(long index) noexcept;
  bool inflateHere(long index) noexcept;
  void readAhead(long index, int want) noexcept;
  bool leaveForkedWorkers() noexcept;

  File* file_;
  std::vector<ZlibEntry> entries_;
  std::int64_t start_ = 0, end_ = 0;
  std::int64_t pos_ = 0;
  long held_ = -1;
  std::size_t inflations_ = 0;
  bool broken_ = false;  // the block at pos_ failed; reads stop until a seek
  int threads_ = 0;      // workers wanted
  int run_ = 0;          // blocks reached by reading on from the one before
  ZlibBuffer comp_;
  ZlibBuffer data_;
  long aheadFrom_ = -1;  // the block whose read ahead was last asked for
  bool fromStart_ = true; // no seek but to the start of the data yet
  void* decompressor_ = nullptr;  // the calling thread's, made at the first use
  std::unique_ptr<Ahead> ahead_;  // slots and workers, made at the first read ahead
};

}  // namespace kova

#endif
