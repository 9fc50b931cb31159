// Writing the byte-code stream as zlib blocks.
//
// The writer takes byte code in pieces of any size, cuts it into blocks of
// blockSize bytes, compresses each as one complete zlib stream and writes
// the streams one after the other, recording an entry for each. finish()
// compresses the rest as the last block, writes the trailer behind it and
// gives the data header's fields; the caller writes the header at H
// (writeZlibHeader).
//
// With threads > 1 the blocks are compressed on worker threads owned by the
// writer while the caller goes on feeding bytes. At most `threads` blocks
// are in flight (the caller waits for the oldest when that many are), so the
// writer holds at most threads + 1 uncompressed and threads compressed
// blocks. Blocks are written in order and each is compressed on its own, so
// the output is the same whatever the thread count.
//
// Every stream is given the header 78 01; its level bits are informational,
// so this is valid for any level and makes the output not depend on it.
#ifndef KOVA_CASES_ZLIB_BLOCK_WRITER_H
#define KOVA_CASES_ZLIB_BLOCK_WRITER_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cases/zlib_layout.h"

namespace kova {

class File;

enum class ZlibCompressor { Zlib, Libdeflate };

struct ZlibWriterOptions {
  std::int32_t blockSize = kZlibBlockSize;  // ignored by resume(), which keeps the file's
  // Compression level, 0..9 with zlib, 0..12 with libdeflate; 0 gives
  // stored deflate blocks.
  int level = 1;
  unsigned threads = 1;
  ZlibCompressor compressor = ZlibCompressor::Libdeflate;
  bool swap = false;  // the file's byte order is the opposite of this machine's
};

// Compresses in[0 .. n) as one zlib stream with header 78 01 into out
// (resized to fit). False when out of memory or the compressor fails.
bool compressZlibBlock(ZlibCompressor which, int level, const unsigned char* in, std::size_t n,
                       std::vector<unsigned char>& out) noexcept;

// Writes the 24-byte data header at dataStart.
ZlibResult writeZlibHeader(File& f, std::int64_t dataStart, const ZlibHeader& h, bool swap) noexcept;

class ZlibBlockWriter {
 public:
  explicit ZlibBlockWriter(const ZlibWriterOptions& options = ZlibWriterOptions{});
  ~ZlibBlockWriter();  // stops the workers; writes nothing more
  ZlibBlockWriter(const ZlibBlockWriter&) = delete;
  ZlibBlockWriter& operator=(const ZlibBlockWriter&) = delete;

  // New case data at dataStart (H): blocks are written from H + 24 on.
  ZlibResult start(File& f, std::int64_t dataStart);
  // Appending to checked data, going on from the virtual offset continueAt
  // (-1: the end of the data; an append that rewrites a partly filled
  // control block passes where that block starts). Entries of the blocks
  // wholly before continueAt are kept; the block holding it is inflated
  // (read through f) and its bytes before continueAt continue as the
  // current block; later blocks are dropped. When the data ends with a full
  // block and continueAt is the end, every block is kept.
  // New blocks and the trailer are written from writeOffset on, which must
  // not be before the end of the kept blocks: the old end (ztrailer_ofs +
  // ztrailer_len) leaves every old byte as it was, so that until the caller
  // rewrites the data header the file is the old one (with bytes behind it);
  // the compressed_ofs of the first block not kept rewrites in place.
  ZlibResult resume(File& f, const ZlibLayout& layout, std::int64_t writeOffset,
                    std::int64_t continueAt = -1);
  // Where resume() would keep blocks up to: the index of the first block
  // not kept for continueAt (-1: the end), or -1 when continueAt is outside
  // the data.
  static long firstBlockRewritten(const ZlibLayout& layout, std::int64_t continueAt) noexcept;

  // Adds n bytes of byte code.
  ZlibResult write(const void* src, std::size_t n);
  // Compresses and writes what is left, writes the trailer, flushes the
  // file, and sets header to the data header's fields. The writer is done
  // afterwards.
  ZlibResult finish(ZlibHeader& header);

  // Entries of the blocks written so far (all of them after finish()).
  const std::vector<ZlibEntry>& entries() const noexcept { return entries_; }
  // Virtual offset of the next byte write() takes.
  std::int64_t position() const noexcept { return nextUncompressed_ + static_cast<std::int64_t>(current_.size()); }
  // Most blocks ever in flight at once (for tests of the memory bound).
  std::size_t peakInFlight() const noexcept { return peakInFlight_; }

 private:
  struct Job {
    std::vector<unsigned char> in, out;
    bool done = false, ok = false;
  };

  ZlibResult fail(ZlibResult r);
  ZlibResult submitCurrent();
  ZlibResult writeDone(bool wait);  // writes finished jobs in order; wait: the oldest too
  ZlibResult writeBlock(Job& job);
  void startWorkers();
  void stopWorkers();
  void workerLoop();

  ZlibWriterOptions opt_;
  File* file_ = nullptr;
  std::int64_t dataStart_ = 0;
  std::int64_t writePos_ = 0;
  std::int64_t nextUncompressed_ = 0;
  std::vector<ZlibEntry> entries_;
  std::vector<unsigned char> current_;
  std::vector<std::vector<unsigned char>> spare_;  // emptied buffers for reuse
  std::deque<std::unique_ptr<Job>> inFlight_;      // in block order; touched by the caller only
  std::size_t peakInFlight_ = 0;
  ZlibResult status_;
  bool started_ = false, finished_ = false;

  // Shared with the workers.
  std::mutex mu_;
  std::condition_variable work_, doneCv_;
  std::deque<Job*> pending_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kova

#endif
