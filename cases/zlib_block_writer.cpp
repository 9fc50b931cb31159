/*
 * Cuts a byte stream into blocks of one size, compresses each as a zlib stream of its own and
 * writes them in input order, followed by a trailer that lists them. A caller uses start() or
 * resume(), then write() as often as needed, then finish(), and passes the header that finish()
 * fills to writeZlibHeader(). A full block moves from current_ into a Job, which workers take from
 * pending_ while inFlight_ owns it and keeps the order. The file and entries_ are used by the
 * calling thread only; mu_ guards pending_, stop_ and the jobs' results. The first error stays in
 * status_ and ends the writing.
 */
#include "cases/zlib_block_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "cases/zlib_block_reader.h"
#include "kovaio16.h"
#include "platform/file.h"

namespace kova {
namespace {

std::string str(std::int64_t v) { return std::to_string(v); }

// The largest block whose compressed form is sure to fit an int32 size.
constexpr std::int32_t kMaxBlockSize = 0x7F000000;

}  // namespace

// Runs on the workers as well as on the calling thread, so it touches nothing but its arguments
// and reports every failure, a failed allocation included, as false. The output is first sized to
// the compressor's worst case, then cut to the bytes produced.
bool compressZlibBlock(ZlibCompressor which, int level, const unsigned char* in, std::size_t n,
                       std::vector<unsigned char>& out) noexcept {
  try {
    if (which == ZlibCompressor::Libdeflate) {
      // Released also when the output cannot be sized.
      const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
          libdeflate_alloc_compressor(level), libdeflate_free_compressor);
      if (!c) return false;
      out.resize(libdeflate_zlib_compress_bound(c.get(), n));
      const std::size_t got = libdeflate_zlib_compress(c.get(), in, n, out.data(), out.size());
      if (got == 0) return false;
      out.resize(got);
    } else {
      uLongf len = compressBound(static_cast<uLong>(n));
      out.resize(len);
      if (compress2(out.data(), &len, in, static_cast<uLong>(n), level) != Z_OK) return false;
      out.resize(len);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Two header bytes and four of Adler-32 are the least a zlib stream can have.
  if (out.size() < 6) return false;
  // The level bits of the header are informational; 78 01 is the form seen.
  out[0] = 0x78;
  // The two bytes must form a multiple of 31: 0x7801 is 30721, or 31 * 991. The Adler-32 covers
  // only the uncompressed data, so it still matches after this change.
  out[1] = 0x01;
  return true;
}

// Fills the space that start() left free at dataStart. The offsets in h are known only after
// finish(), so this comes last.
ZlibResult writeZlibHeader(File& f, std::int64_t dataStart, const ZlibHeader& h, bool swap) noexcept {
  unsigned char raw[kZlibHeaderSize];
  encodeZlibHeader(h, swap, raw);
  if (!f.seek(dataStart, File::Whence::Set) || !f.write(raw, sizeof raw) || !f.flush())
    return ZlibResult{RC_WRITE_FAILED, "zlib header: cannot write 24 bytes at " + std::to_string(dataStart)};
  return {};
}

ZlibBlockWriter::ZlibBlockWriter(const ZlibWriterOptions& options) : opt_(options) {
  if (opt_.threads == 0) opt_.threads = 1;
}

// The workers use this object and its jobs, so they must be joined before the members go.
ZlibBlockWriter::~ZlibBlockWriter() { stopWorkers(); }

// Keeps the first error: a later one is dropped, and the caller gets the first one back.
ZlibResult ZlibBlockWriter::fail(ZlibResult r) {
  if (status_.ok()) status_ = r;
  return status_;
}

void ZlibBlockWriter::startWorkers() {
  if (opt_.threads < 2 || !workers_.empty()) return;
  try {
    for (unsigned i = 0; i < opt_.threads; ++i) workers_.emplace_back([this] { workerLoop(); });
  } catch (...) {
    // Fewer workers than asked for still work; none means compressing inline.
  }
}

// A second call finds no threads left to join, so finish() and the destructor can both call it. A
// worker in the middle of a block completes that block before it ends.
void ZlibBlockWriter::stopWorkers() {
  {
    // Set under the lock, or a worker that has just tested stop_ and is about to wait could miss
    // the notification and never be joined.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void ZlibBlockWriter::workerLoop() {
  for (;;) {
    Job* job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      // Stopping goes before pending jobs, which are then left uncompressed. finish() therefore
      // empties inFlight_ before it stops the workers.
      if (stop_) return;
      job = pending_.front();
      pending_.pop_front();
    }
    // Compressed without the lock, so that several blocks can be worked on at once.
    const bool ok = compressZlibBlock(opt_.compressor, opt_.level, job->in.data(), job->in.size(), job->out);
    {
      std::lock_guard<std::mutex> lock(mu_);
      job->ok = ok;
      job->done = true;
    }
    doneCv_.notify_all();
  }
}

ZlibResult ZlibBlockWriter::start(File& f, std::int64_t dataStart) {
  if (started_) return fail({RC_WRITE_FAILED, "zlib writer: started twice"});
  if (opt_.blockSize <= 0 || opt_.blockSize > kMaxBlockSize)
    return fail({RC_WRITE_FAILED, "zlib writer: block_size " + str(opt_.blockSize) + " out of range"});
  if (dataStart < 0) return fail({RC_WRITE_FAILED, "zlib writer: data start " + str(dataStart)});
  const int maxLevel = opt_.compressor == ZlibCompressor::Libdeflate ? 12 : 9;
  if (opt_.level < 0 || opt_.level > maxLevel)
    return fail({RC_WRITE_FAILED, "zlib writer: level " + std::to_string(opt_.level) + " out of range 0.." +
                                      std::to_string(maxLevel)});
  // From here on the options are fixed, as workers read them without a lock.
  started_ = true;
  file_ = &f;
  dataStart_ = dataStart;
  // With dataStart 64 the first compressed block goes to 88, behind the 24 header bytes, while its
  // uncompressed offset is 64: uncompressed offsets do not count the header.
  writePos_ = dataStart + static_cast<std::int64_t>(kZlibHeaderSize);
  nextUncompressed_ = dataStart;
  try {
    current_.reserve(static_cast<std::size_t>(opt_.blockSize));
  } catch (const std::bad_alloc&) {
    return fail({RC_OUT_OF_MEMORY, "zlib writer: no memory for a block"});
  }
  startWorkers();
  return {};
}

// Index of the first block that must be written anew to continue at continueAt (-1: at the end);
// the result is -1 when that lies outside the data. At the end, a full last block is kept and the
// result is the number of blocks, while a short one is rewritten so that it can be filled up.
long ZlibBlockWriter::firstBlockRewritten(const ZlibLayout& layout, std::int64_t continueAt) noexcept {
  const std::vector<ZlibEntry>& old = layout.trailer.entries;
  const std::int64_t end = layout.dataEnd();
  if (continueAt == -1) continueAt = end;
  if (continueAt < layout.dataStart || continueAt > end) return -1;
  if (continueAt == end) {
    if (old.empty() || old.back().uncompressedSize == layout.trailer.blockSize)
      return static_cast<long>(old.size());
    return static_cast<long>(old.size()) - 1;
  }
  // Finds the first block starting behind continueAt; the one before it holds the offset. With
  // blocks at 64, 1064 and 2064, offset 1064 gives the block at 2064, hence index 1.
  auto it = std::upper_bound(old.begin(), old.end(), continueAt,
                             [](std::int64_t v, const ZlibEntry& e) { return v < e.uncompressedOfs; });
  return static_cast<long>(it - old.begin()) - 1;
}

// Continues existing data with the layout's block size, whatever the options said. Blocks before
// the first one rewritten keep their entries and bytes; new blocks go to writeOffset, which must
// not lie before the end of the kept ones.
ZlibResult ZlibBlockWriter::resume(File& f, const ZlibLayout& layout, std::int64_t writeOffset,
                                   std::int64_t continueAt) {
  opt_.blockSize = layout.trailer.blockSize;
  ZlibResult r = start(f, layout.dataStart);
  if (!r.ok()) return r;
  if (continueAt == -1) continueAt = layout.dataEnd();
  const long k = firstBlockRewritten(layout, continueAt);
  if (k < 0)
    return fail({RC_WRITE_FAILED, "zlib writer: continuing at " + str(continueAt) + ", outside the data " +
                                      str(layout.dataStart) + ".." + str(layout.dataEnd())});
  const std::vector<ZlibEntry>& old = layout.trailer.entries;
  const std::size_t kept = static_cast<std::size_t>(k);
  const std::int64_t keptEnd = kept == 0 ? writePos_ : old[kept - 1].compressedOfs + old[kept - 1].compressedSize;
  if (writeOffset < keptEnd)
    return fail({RC_WRITE_FAILED, "zlib writer: write offset " + str(writeOffset) +
                                      " is before the end of the kept blocks at " + str(keptEnd)});
  try {
    entries_.assign(old.begin(), old.begin() + k);
  } catch (const std::bad_alloc&) {
    return fail({RC_OUT_OF_MEMORY, "zlib writer: no memory for the entries"});
  }
  nextUncompressed_ = kept == 0 ? layout.dataStart : old[kept - 1].uncompressedOfs + old[kept - 1].uncompressedSize;
  writePos_ = writeOffset;
  // The start of the cut block is read back now, since later writes may overwrite its compressed
  // bytes. For a block at 2064 and continueAt 2564 that is 500 bytes, which become the start of
  // current_. The file must therefore be readable too.
  if (kept < old.size()) {
    // The bytes of block k before continueAt.
    ZlibBlockReader reader(f, layout);
    try {
      current_.resize(static_cast<std::size_t>(continueAt - old[kept].uncompressedOfs));
    } catch (const std::bad_alloc&) {
      return fail({RC_OUT_OF_MEMORY, "zlib writer: no memory for the last block"});
    }
    if (!reader.seek(old[kept].uncompressedOfs) ||
        reader.read(current_.data(), current_.size()) != current_.size())
      return fail({reader.failed() ? reader.status() : static_cast<std::int16_t>(RC_READ_FAILED),
                   reader.failed() ? reader.message() : std::string("zlib writer: last block short")});
  }
  return {};
}

ZlibResult ZlibBlockWriter::write(const void* src, std::size_t n) {
  if (!status_.ok()) return status_;
  if (!started_ || finished_) return fail({RC_WRITE_FAILED, "zlib writer: not started, or finished"});
  const unsigned char* p = static_cast<const unsigned char*>(src);
  const std::size_t block = static_cast<std::size_t>(opt_.blockSize);
  while (n > 0) {
    // current_ is shorter than a block here, so take is at least 1. With blocks of 1000, 700 bytes
    // held and n = 1500, the rounds take 300, 1000 and 200; two blocks are submitted and 200 bytes
    // stay.
    const std::size_t take = std::min(n, block - current_.size());
    try {
      current_.insert(current_.end(), p, p + take);
    } catch (const std::bad_alloc&) {
      return fail({RC_OUT_OF_MEMORY, "zlib writer: no memory for a block"});
    }
    p += take;
    n -= take;
    if (current_.size() == block) {
      ZlibResult r = submitCurrent();
      if (!r.ok()) return r;
    }
  }
  return {};
}

ZlibResult ZlibBlockWriter::submitCurrent() {
  std::unique_ptr<Job> job;
  try {
    job.reset(new Job);
    // The bytes change hands without a copy; current_ goes on with a buffer that writeBlock() gave
    // back, if there is one.
    job->in.swap(current_);
    if (!spare_.empty()) {
      current_.swap(spare_.back());
      spare_.pop_back();
    }
    current_.clear();
    current_.reserve(static_cast<std::size_t>(opt_.blockSize));
  } catch (const std::bad_alloc&) {
    return fail({RC_OUT_OF_MEMORY, "zlib writer: no memory for a block"});
  }
  if (workers_.empty()) {
    job->ok = compressZlibBlock(opt_.compressor, opt_.level, job->in.data(), job->in.size(), job->out);
    job->done = true;
    ZlibResult r = writeBlock(*job);
    return r;
  }
  // Keep at most `threads` blocks in flight: wait for the oldest first.
  while (inFlight_.size() >= workers_.size()) {
    ZlibResult r = writeDone(true);
    if (!r.ok()) return r;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_.push_back(job.get());
  }
  inFlight_.push_back(std::move(job));
  peakInFlight_ = std::max(peakInFlight_, inFlight_.size());
  work_.notify_one();
  return writeDone(false);
}

// Writes finished blocks from the front of inFlight_ and stops at the first unfinished one, even
// if later ones are done. With wait set it blocks for the front job only, so each such call on a
// non-empty queue takes at least one job off.
ZlibResult ZlibBlockWriter::writeDone(bool wait) {
  while (!inFlight_.empty()) {
    Job& job = *inFlight_.front();
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (wait)
        doneCv_.wait(lock, [&job] { return job.done; });
      else if (!job.done)
        return {};
    }
    wait = false;
    // The file is written without the lock. The worker does not touch a job again once done is
    // set.
    ZlibResult r = writeBlock(job);
    inFlight_.pop_front();
    if (!r.ok()) return r;
  }
  return {};
}

// Writes one block at writePos_ and records its entry. Both running offsets move on only after
// that has succeeded, so calls must come in input order.
ZlibResult ZlibBlockWriter::writeBlock(Job& job) {
  if (!job.ok) return fail({RC_OUT_OF_MEMORY, "zlib writer: cannot compress block " + str(static_cast<std::int64_t>(entries_.size()))});
  if (job.out.size() > static_cast<std::size_t>(INT32_MAX))
    return fail({RC_WRITE_FAILED, "zlib writer: block too large"});
  ZlibEntry e;
  e.uncompressedOfs = nextUncompressed_;
  e.compressedOfs = writePos_;
  e.uncompressedSize = static_cast<std::int32_t>(job.in.size());
  e.compressedSize = static_cast<std::int32_t>(job.out.size());
  if (!file_->seek(writePos_, File::Whence::Set) || !file_->write(job.out.data(), job.out.size()))
    return fail({RC_WRITE_FAILED, "zlib writer: cannot write block " + str(static_cast<std::int64_t>(entries_.size())) +
                                      " at " + str(writePos_)});
  try {
    entries_.push_back(e);
    job.in.clear();
    // job.in is given away here, which is why the offsets below advance by the sizes saved in e.
    spare_.push_back(std::move(job.in));
  } catch (const std::bad_alloc&) {
    return fail({RC_OUT_OF_MEMORY, "zlib writer: no memory for an entry"});
  }
  // Swapping with an empty vector frees the memory, which clear() would keep.
  std::vector<unsigned char>().swap(job.out);
  nextUncompressed_ += e.uncompressedSize;
  writePos_ += e.compressedSize;
  return {};
}

ZlibResult ZlibBlockWriter::finish(ZlibHeader& header) {
  if (!status_.ok()) return status_;
  if (!started_ || finished_) return fail({RC_WRITE_FAILED, "zlib writer: not started, or finished"});
  // Set before the work, so a finish() that fails cannot be tried again.
  finished_ = true;
  // write() submits full blocks itself, so this is a shorter last block. With no data at all the
  // trailer lists no blocks.
  if (!current_.empty()) {
    ZlibResult r = submitCurrent();
    if (!r.ok()) return r;
  }
  while (!inFlight_.empty()) {
    ZlibResult r = writeDone(true);
    if (!r.ok()) return r;
  }
  stopWorkers();
  ZlibTrailer t;
  t.blockSize = opt_.blockSize;
  std::vector<unsigned char> bytes;
  try {
    t.entries = entries_;
    t.nBlocks = static_cast<std::int32_t>(entries_.size());
    bytes = encodeZlibTrailer(t, opt_.swap);
  } catch (const std::bad_alloc&) {
    return fail({RC_OUT_OF_MEMORY, "zlib writer: no memory for the trailer"});
  }
  if (!file_->seek(writePos_, File::Whence::Set) || !file_->write(bytes.data(), bytes.size()) || !file_->flush())
    return fail({RC_WRITE_FAILED, "zlib writer: cannot write the trailer at " + str(writePos_)});
  // Filled only once the trailer is written and flushed. With dataStart 64 and compressed blocks
  // of 300 and 200 bytes, the trailer offset is 88 + 500 = 588.
  header.zheaderOfs = dataStart_;
  header.ztrailerOfs = writePos_;
  header.ztrailerLen = static_cast<std::int64_t>(bytes.size());
  return {};
}

}  // namespace kova
