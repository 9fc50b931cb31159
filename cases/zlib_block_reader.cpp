#include "cases/zlib_block_reader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <unistd.h>

#include "kovaio16.h"
#include "platform/file.h"

namespace kova {

namespace {

// Inflates with zlib itself, which tells what is wrong with a stream that
// does not inflate as its entry says.
bool inflateWithZlib(const unsigned char* in, std::size_t inLen, unsigned char* out,
                     std::size_t outLen, std::string& why) noexcept {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) {
    why = "cannot start inflating";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(inLen);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outLen);
  int rc = inflate(&z, Z_FINISH);
  unsigned char extra = 0;
  if (rc == Z_BUF_ERROR && z.avail_out == 0) {
    // The output is full: the stream must end now, without another byte
    // (zlib may still have the Adler-32 to read).
    z.next_out = &extra;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    if (z.avail_out == 0) {
      inflateEnd(&z);
      why = "inflates to more than " + std::to_string(outLen) + " bytes";
      return false;
    }
  }
  const std::size_t produced = static_cast<std::size_t>(z.total_out);
  const std::size_t used = static_cast<std::size_t>(z.total_in);
  const char* zmsg = z.msg;
  inflateEnd(&z);
  if (rc == Z_STREAM_END) {
    if (produced != outLen) {
      why = "inflates to " + std::to_string(produced) + " bytes, not " + std::to_string(outLen);
      return false;
    }
    if (used != inLen) {
      why = "zlib stream ends after " + std::to_string(used) + " of " + std::to_string(inLen) + " bytes";
      return false;
    }
    return true;
  }
  if (rc == Z_DATA_ERROR) {
    const bool check = zmsg && std::strcmp(zmsg, "incorrect data check") == 0;
    why = check ? std::string("Adler-32 does not match")
                : std::string("damaged zlib data (") + (zmsg ? zmsg : "unknown") + ")";
    return false;
  }
  if (rc == Z_MEM_ERROR) {
    why = "no memory to inflate";
    return false;
  }
  if (produced < outLen)
    why = "zlib stream does not end within " + std::to_string(inLen) + " bytes (" +
          std::to_string(produced) + " of " + std::to_string(outLen) + " bytes inflated)";
  else
    why = "zlib stream does not end within " + std::to_string(inLen) + " bytes";
  return false;
}

// Inflates in[0 .. inLen) into exactly out[0 .. outLen) with libdeflate,
// which checks the Adler-32 and both sizes; when it refuses the stream,
// zlib inflates it again and has the last word (and says why).
bool inflateWith(libdeflate_decompressor* d, const unsigned char* in, std::size_t inLen,
                 unsigned char* out, std::size_t outLen, std::string& why) noexcept {
  if (d != nullptr) {
    std::size_t used = 0, produced = 0;
    if (libdeflate_zlib_decompress_ex(d, in, inLen, out, outLen, &used, &produced) == LIBDEFLATE_SUCCESS &&
        used == inLen && produced == outLen)
      return true;
  }
  return inflateWithZlib(in, inLen, out, outLen, why);
}

libdeflate_decompressor* asDecompressor(void* p) noexcept { return static_cast<libdeflate_decompressor*>(p); }

}  // namespace

bool inflateZlibBlock(const unsigned char* in, std::size_t inLen, unsigned char* out,
                      std::size_t outLen, std::string& why) noexcept {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  const bool ok = inflateWith(d, in, inLen, out, outLen, why);
  libdeflate_free_decompressor(d);
  return ok;
}

bool zlibSizesPlausible(std::int32_t compressedSize, std::int32_t uncompressedSize) noexcept {
  // A deflate stream of c bytes yields at most about 1032 c bytes; the zlib
  // wrapper takes 6 of them.
  return static_cast<std::int64_t>(uncompressedSize) <= static_cast<std::int64_t>(compressedSize) * 1032 + 1024;
}


// The blocks read ahead. A slot is free, queued (its compressed bytes read,
// waiting for a worker), busy (a worker inflates it) or done (inflated, or
// failed). Only the calling thread fills or empties a slot, and only while
// no worker has it; state changes happen under the mutex.
struct ZlibBlockReader::Ahead {
  enum State { kFree, kQueued, kBusy, kDone };
  struct Slot {
    long index = -1;
    State state = kFree;
    bool dropped = false;     // no longer wanted: freed when its worker is done
    std::int16_t status = 0;  // of a failed slot (RC_*), 0 when inflated
    bool fetchFailed = false; // why is the whole message of a failed read, not an inflation's
    std::string why;
    ZlibBuffer comp, data;
  };
  std::mutex m;
  std::condition_variable work;  // a slot was queued, or stop
  std::condition_variable done;  // a slot became done
  Slot slots[kAheadBlocks];
  std::vector<std::thread> threads;
  std::vector<libdeflate_decompressor*> decompressors;
  bool stop = false;
  const pid_t owner = ::getpid();  // a child made by fork has none of the workers

  ~Ahead() {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
    for (libdeflate_decompressor* d : decompressors) libdeflate_free_decompressor(d);
  }

  // The queued slot of the lowest block (the one needed first).
  Slot* nextQueued() noexcept {
    Slot* best = nullptr;
    for (Slot& s : slots)
      if (s.state == kQueued && (best == nullptr || s.index < best->index)) best = &s;
    return best;
  }

  Slot* find(long index) noexcept {
    for (Slot& s : slots)
      if (s.state != kFree && !s.dropped && s.index == index) return &s;
    return nullptr;
  }

  void run(libdeflate_decompressor* d) noexcept {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      Slot* s = nullptr;
      work.wait(lock, [&] { return stop || (s = nextQueued()) != nullptr; });
      if (stop) return;
      s->state = kBusy;
      lock.unlock();
      std::string why;
      const bool ok = inflateWith(d, s->comp.data(), s->comp.size, s->data.data(), s->data.size, why);
      lock.lock();
      s->status = ok ? 0 : RC_BAD_FILE;
      s->why = std::move(why);
      s->state = s->dropped ? kFree : kDone;
      s->dropped = false;
      done.notify_all();
    }
  }

  // Starts up to n workers; false when none runs.
  bool start(int n) noexcept {
    try {
      threads.reserve(static_cast<std::size_t>(n));
      decompressors.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (d == nullptr) break;
        decompressors.push_back(d);
        threads.emplace_back([this, d] { run(d); });
      }
    } catch (...) {
      // Fewer workers, or none: the calling thread inflates the rest.
    }
    return !threads.empty();
  }
};

void ZlibBuffer::resize(std::size_t n) {
  if (n > capacity) {
    bytes.reset();
    capacity = 0;
    bytes.reset(new unsigned char[n]);
    capacity = n;
  }
  size = n;
}

int ZlibBlockReader::defaultThreads() noexcept {
  const unsigned n = std::thread::hardware_concurrency();
  return n <= 1 ? 0 : static_cast<int>(std::min(n - 1, 4u));
}

ZlibBlockReader::ZlibBlockReader(File& file, const ZlibLayout& layout, int threads)
    : file_(&file), entries_(layout.trailer.entries), start_(layout.dataStart),
      end_(layout.dataEnd()), pos_(layout.dataStart),
      threads_(threads < 0 ? defaultThreads() : threads) {}

ZlibBlockReader::ZlibBlockReader(File& file, ZlibLayout&& layout, int threads) noexcept
    : file_(&file), entries_(std::move(layout.trailer.entries)), start_(layout.dataStart),
      pos_(layout.dataStart), threads_(threads < 0 ? defaultThreads() : threads) {
  end_ = entries_.empty() ? start_
                          : entries_.back().uncompressedOfs + entries_.back().uncompressedSize;
}

// In a child process made by fork the workers do not exist and the mutex
// may have been held by one of them: the slots are left alone (their memory
// is the parent's copy) and the child inflates on its own thread.
bool ZlibBlockReader::leaveForkedWorkers() noexcept {
  if (!ahead_ || ahead_->owner == ::getpid()) return false;
  Ahead* a = ahead_.release();
  threads_ = 0;
  // The thread objects name threads of the parent: detaching only marks
  // this process's copy of them. Everything else is this process's own.
  for (std::thread& t : a->threads) t.detach();
  std::vector<std::thread>().swap(a->threads);
  for (libdeflate_decompressor* d : a->decompressors) libdeflate_free_decompressor(d);
  std::vector<libdeflate_decompressor*>().swap(a->decompressors);
  for (Ahead::Slot& x : a->slots) {
    x.comp = ZlibBuffer();
    x.data = ZlibBuffer();
    std::string().swap(x.why);
  }
  // The storage goes without ~Ahead: destroying the mutex and condition
  // variables could wait for the parent's workers.
  ::operator delete(static_cast<void*>(a));
  return true;
}

ZlibBlockReader::~ZlibBlockReader() {
  leaveForkedWorkers();
  ahead_.reset();  // joins the workers before the buffers go
  libdeflate_free_decompressor(asDecompressor(decompressor_));
}

std::size_t ZlibBlockReader::bufferBytes() const noexcept {
  std::size_t n = comp_.capacity + data_.capacity;
  if (ahead_)
    for (const Ahead::Slot& s : ahead_->slots) n += s.comp.capacity + s.data.capacity;
  return n;
}

int ZlibBlockReader::runningThreads() const noexcept {
  return ahead_ ? static_cast<int>(ahead_->threads.size()) : 0;
}

long ZlibBlockReader::blockAt(std::int64_t offset) const noexcept {
  // The last block whose uncompressed_ofs is <= offset.
  auto it = std::upper_bound(entries_.begin(), entries_.end(), offset,
                             [](std::int64_t v, const ZlibEntry& e) { return v < e.uncompressedOfs; });
  if (it == entries_.begin()) return -1;
  return static_cast<long>(it - entries_.begin()) - 1;
}

std::int64_t ZlibBlockReader::pieceStart(std::int64_t offset) const noexcept {
  if (offset < start_ || offset >= end_) return -1;
  const long index = blockAt(offset);
  return index < 0 ? -1 : entries_[static_cast<std::size_t>(index)].uncompressedOfs;
}

namespace {

std::string blockWhere(long index, const ZlibEntry& e) {
  return "zlib block " + std::to_string(index) + " (compressed_ofs " + std::to_string(e.compressedOfs) + "): ";
}

// Reads the compressed bytes of entry e into comp and sizes data for its
// inflated bytes; on failure *status and the message say why.
bool fetchBlock(File& file, long index, const ZlibEntry& e, ZlibBuffer& comp, ZlibBuffer& data,
                std::int16_t* status, std::string& message) noexcept {
  try {
    if (!zlibSizesPlausible(e.compressedSize, e.uncompressedSize)) {
      *status = RC_BAD_FILE;
      message = blockWhere(index, e) + "compressed_size " + std::to_string(e.compressedSize) +
                " cannot inflate to uncompressed_size " + std::to_string(e.uncompressedSize);
      return false;
    }
    try {
      comp.resize(static_cast<std::size_t>(e.compressedSize));
      data.resize(static_cast<std::size_t>(e.uncompressedSize));
    } catch (const std::bad_alloc&) {
      *status = RC_OUT_OF_MEMORY;
      message = blockWhere(index, e) + "no memory for the block";
      return false;
    }
    if (!file.seek(e.compressedOfs, File::Whence::Set) || !file.readExact(comp.data(), comp.size)) {
      *status = RC_READ_FAILED;
      message = blockWhere(index, e) + "cannot read " + std::to_string(e.compressedSize) + " bytes";
      return false;
    }
    return true;
  } catch (...) {
    *status = RC_OUT_OF_MEMORY;
    message.clear();
    return false;
  }
}

}  // namespace

bool ZlibBlockReader::inflateHere(long index) noexcept {
  const ZlibEntry& e = entries_[static_cast<std::size_t>(index)];
  std::int16_t status = 0;
  std::string message;
  if (!fetchBlock(*file_, index, e, comp_, data_, &status, message)) {
    fail(status, std::move(message));
    return false;
  }
  if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
  std::string why;
  ++inflations_;
  if (!inflateWith(asDecompressor(decompressor_), comp_.data(), comp_.size, data_.data(), data_.size, why)) {
    try {
      fail(RC_BAD_FILE, blockWhere(index, e) + why);
    } catch (...) {
      fail(RC_BAD_FILE, std::string());
    }
    return false;
  }
  return true;
}

bool ZlibBlockReader::load(long index) noexcept {
  if (index == held_) return true;
  held_ = -1;
  Ahead::Slot* s = nullptr;
  leaveForkedWorkers();
  if (ahead_) {
    std::unique_lock<std::mutex> lock(ahead_->m);
    // What was read ahead outside the new window is not wanted any more.
    for (Ahead::Slot& x : ahead_->slots) {
      if (x.state == Ahead::kFree || (x.index > index && x.index <= index + aheadWindow())) continue;
      if (x.index == index && !x.dropped) continue;
      if (x.state == Ahead::kBusy) x.dropped = true;
      else x.state = Ahead::kFree;
    }
    s = ahead_->find(index);
    if (s != nullptr && s->state == Ahead::kQueued) {
      // No worker has it yet: inflate it here rather than wait.
      s->state = Ahead::kBusy;
      lock.unlock();
      if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
      std::string why;
      const bool ok = inflateWith(asDecompressor(decompressor_), s->comp.data(), s->comp.size, s->data.data(),
                                  s->data.size, why);
      lock.lock();
      s->status = ok ? 0 : RC_BAD_FILE;
      s->why = std::move(why);
      s->state = Ahead::kDone;
    }
    if (s != nullptr) {
      ahead_->done.wait(lock, [&] { return s->state == Ahead::kDone; });
      const std::int16_t status = s->status;
      if (status == 0) data_.swap(s->data);
      s->state = Ahead::kFree;
      lock.unlock();
      if (status != 0) {
        const ZlibEntry& e = entries_[static_cast<std::size_t>(index)];
        try {
          fail(status, s->fetchFailed ? s->why : blockWhere(index, e) + s->why);
        } catch (...) {
          fail(status, std::string());
        }
        return false;
      }
      held_ = index;
      return true;
    }
  }
  if (!inflateHere(index)) return false;
  held_ = index;
  return true;
}

// Gives the workers the blocks behind index, up to want of them, that no
// slot holds yet. The calling thread reads their compressed bytes here; a
// block that cannot be read or sized is kept as a failed slot, reported
// when a read reaches it.
void ZlibBlockReader::readAhead(long index, int want) noexcept {
  if (leaveForkedWorkers() || threads_ <= 0 || want <= 0) return;
  if (!ahead_) {
    try {
      ahead_.reset(new Ahead);
    } catch (...) {
      threads_ = 0;
      return;
    }
    if (!ahead_->start(std::min(threads_, kAheadBlocks))) {
      ahead_.reset();
      threads_ = 0;
      return;
    }
  }
  const long last = std::min(static_cast<long>(entries_.size()) - 1, index + std::min(want, aheadWindow()));
  for (long j = index + 1; j <= last; ++j) {
    Ahead::Slot* s = nullptr;
    {
      // Only the first aheadWindow() slots are used. One whose block was
      // dropped while a worker had it is waited for, so that which blocks
      // are read ahead (and so the file operations and the memory) does
      // not depend on how fast the workers are.
      std::unique_lock<std::mutex> lock(ahead_->m);
      if (ahead_->find(j) != nullptr) continue;
      Ahead::Slot* dropped = nullptr;
      for (int i = 0; i < aheadWindow() && s == nullptr; ++i) {
        Ahead::Slot& x = ahead_->slots[i];
        if (x.state == Ahead::kFree) s = &x;
        else if (x.dropped && dropped == nullptr) dropped = &x;
      }
      if (s == nullptr && dropped != nullptr) {
        ahead_->done.wait(lock, [&] { return dropped->state == Ahead::kFree; });
        s = dropped;
      }
    }
    if (s == nullptr) return;  // every slot holds a block of the window
    // The slot is free: no worker looks at it until it is queued.
    s->index = j;
    s->dropped = false;
    std::int16_t status = 0;
    std::string message;
    const bool fetched =
        fetchBlock(*file_, j, entries_[static_cast<std::size_t>(j)], s->comp, s->data, &status, message);
    if (fetched) ++inflations_;
    {
      std::lock_guard<std::mutex> lock(ahead_->m);
      s->status = status;
      s->fetchFailed = !fetched;
      s->why = std::move(message);
      s->state = fetched ? Ahead::kQueued : Ahead::kDone;
    }
    if (fetched) ahead_->work.notify_one();
  }
}

std::size_t ZlibBlockReader::available() const noexcept {
  if (held_ < 0 || broken_) return 0;
  const ZlibEntry& e = entries_[static_cast<std::size_t>(held_)];
  if (pos_ < e.uncompressedOfs || pos_ >= e.uncompressedOfs + e.uncompressedSize) return 0;
  return static_cast<std::size_t>(e.uncompressedOfs + e.uncompressedSize - pos_);
}

bool ZlibBlockReader::seek(std::int64_t offset) noexcept {
  clearFailure();
  broken_ = false;
  if (offset < start_ || offset > end_) {
    fail(RC_READ_FAILED, "zlib data: offset " + std::to_string(offset) + " is outside " +
                             std::to_string(start_) + ".." + std::to_string(end_));
    return false;
  }
  pos_ = offset;
  if (offset != start_) fromStart_ = false;
  if (offset == end_) return true;
  const long index = blockAt(offset);
  if (held_ >= 0 && index == held_ + 1) {
    // A move into the next block, as a count of the cases makes after
    // viewing a block: the same as reading on into it.
    ++run_;
  } else if (index != held_) {
    run_ = 0;
    aheadFrom_ = -1;
  }
  if (!load(index)) {
    broken_ = true;
    return false;
  }
  return true;
}

std::size_t ZlibBlockReader::view(const unsigned char** data) noexcept {
  *data = nullptr;
  if (broken_) return 0;  // the failure of the block at pos_ stands
  clearFailure();
  if (pos_ >= end_) return 0;
  const long index = blockAt(pos_);
  if (index != held_) {
    // Viewing on from the block held into the next one, as a count of the
    // cases does: the blocks behind it are likely to be viewed too.
    run_ = held_ >= 0 && index == held_ + 1 ? run_ + 1 : 0;
    if (!load(index)) {
      broken_ = true;
      return 0;
    }
  }
  if (run_ > 0 && aheadFrom_ != index) {
    aheadFrom_ = index;
    readAhead(index, run_);
  }
  const ZlibEntry& e = entries_[static_cast<std::size_t>(index)];
  const std::size_t at = static_cast<std::size_t>(pos_ - e.uncompressedOfs);
  *data = data_.data() + at;
  return data_.size - at;
}

std::size_t ZlibBlockReader::read(void* dst, std::size_t n) noexcept {
  if (broken_) return 0;  // the failure of the block at pos_ stands
  clearFailure();
  unsigned char* out = static_cast<unsigned char*>(dst);
  std::size_t done = 0;
  while (done < n && pos_ < end_) {
    const long index = blockAt(pos_);
    if (index != held_) {
      // Reading on from the block held into the next one: the blocks behind
      // it are likely to be read too.
      run_ = held_ >= 0 && index == held_ + 1 ? run_ + 1 : 0;
      if (!load(index)) {
        broken_ = true;
        break;
      }
    }
    // A first read from the very start of the data goes through the file
    // as a rule: the whole window at once.
    if (pos_ == start_ && fromStart_) run_ = std::max(run_, aheadWindow());
    if (run_ > 0 && aheadFrom_ != index) {
      aheadFrom_ = index;
      readAhead(index, run_);
    }
    const ZlibEntry& e = entries_[static_cast<std::size_t>(index)];
    const std::size_t at = static_cast<std::size_t>(pos_ - e.uncompressedOfs);
    const std::size_t take = std::min(n - done, data_.size - at);
    std::memcpy(out + done, data_.data() + at, take);
    done += take;
    pos_ += static_cast<std::int64_t>(take);
  }
  return done;
}

}  // namespace kova
