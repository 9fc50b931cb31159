#include "platform/file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/memory.h"

namespace kova {
namespace {
#ifdef KOVA_FAULT_SEAMS
std::atomic<long> gOps{0};
std::atomic<long> gFailAt{0};
std::atomic<unsigned> gMask{seam::kOpAll};

// Counts one operation of kind op; true when the seam says it must fail.
inline bool injected(unsigned op) noexcept {
  if ((gMask.load(std::memory_order_relaxed) & op) == 0) return false;
  long n = gOps.fetch_add(1, std::memory_order_relaxed) + 1;
  long at = gFailAt.load(std::memory_order_relaxed);
  return at != 0 && n == at;
}
#else
constexpr bool injected(unsigned) noexcept { return false; }
#endif

// Writes n bytes at offset at; *done is the number that reached the file,
// also when the result is false (a full disk or the file-size limit can
// stop a write part of the way).
bool writeAll(int fd, const unsigned char* p, std::size_t n, std::int64_t at, std::size_t* done) noexcept {
  *done = 0;
  // An injected failure lets the first half of the bytes reach the file.
  const bool fail = injected(seam::kOpTransfer);
  const std::size_t upTo = fail ? n / 2 : n;
  while (*done < upTo) {
    ssize_t w = ::pwrite(fd, p + *done, upTo - *done, static_cast<off_t>(at + static_cast<std::int64_t>(*done)));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    *done += static_cast<std::size_t>(w);
  }
  return !fail;
}

std::size_t readSome(int fd, unsigned char* p, std::size_t n, std::int64_t at) noexcept {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(at + static_cast<std::int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}
// The sharing rule rests on two advisory byte-range locks per open file
// description (OFD locks: they conflict between two opens in one process as
// well as between processes, and go away with the descriptor):
//   kWriterByte   exclusive while a write or update open holds the file;
//   kReaderByte   shared by every read open for as long as it is open.
// A writer takes kWriterByte, then tests for readers by taking kReaderByte
// exclusively and drops that test lock at once, so readers that come later
// are not kept out. A reader takes only kReaderByte, so it may open a file
// being written, and keeps every later writer out until it closes. The bytes
// lie far beyond any data and lock nothing that is read or written.
constexpr off_t kWriterByte = static_cast<off_t>(1) << 62;
constexpr off_t kReaderByte = kWriterByte + 1;

bool lockByte(int fd, short type, off_t at) noexcept {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool takeSharingLocks(int fd, bool writer) noexcept {
  if (writer) {
    if (!lockByte(fd, F_WRLCK, kWriterByte)) return false;
    if (!lockByte(fd, F_WRLCK, kReaderByte)) return false;  // a reader holds it
    return lockByte(fd, F_UNLCK, kReaderByte);
  }
  // The reader byte is refused only while a writer makes its brief test;
  // that writer lets go at once.
  for (int tries = 0; tries < 10000; ++tries) {
    if (lockByte(fd, F_RDLCK, kReaderByte)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    sched_yield();
  }
  return false;
}
}  // namespace

File::~File() { close(); }

File::File(File&& o) noexcept { *this = static_cast<File&&>(o); }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    buf_ = o.buf_;
    state_ = o.state_;
    pos_ = o.pos_;
    len_ = o.len_;
    idx_ = o.idx_;
    fill_ = o.fill_;
    canRead_ = o.canRead_;
    canWrite_ = o.canWrite_;
    o.fd_ = -1;
    o.buf_ = nullptr;
    o.state_ = State::Idle;
    o.pos_ = 0;
    o.len_ = o.idx_ = 0;
  }
  return *this;
}

bool File::open(const char* name, Access access) noexcept {
  close();
  if (name == nullptr || injected(seam::kOpOpen)) return false;
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Write: flags |= O_WRONLY | O_CREAT; break;
    case Access::Read: flags |= O_RDONLY; break;
    case Access::Update: flags |= O_RDWR; break;
  }
  // An existing file is opened without blocking, so that a FIFO cannot hold
  // the open until some writer appears; only regular files are read.
  if (access != Access::Write) flags |= O_NONBLOCK;
  // The buffer first: without it nothing of the file is touched.
  unsigned char* buf = static_cast<unsigned char*>(allocStreamBlock(kStreamBufferSize));
  if (buf == nullptr) {
    errno = ENOMEM;
    return false;
  }
  int fd = ::open(name, flags, 0666);
  if (fd < 0) {
    freeBlock(buf);
    return false;
  }
  if (access != Access::Write) {
    struct stat st;
    int fl = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fl < 0 ||
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
      ::close(fd);
      freeBlock(buf);
      return false;
    }
  }
  if (!takeSharingLocks(fd, access != Access::Read)) {
    bool refused = errno == EAGAIN || errno == EACCES;  // another open holds a lock
    int why = refused ? EBUSY : errno;
    ::close(fd);
    freeBlock(buf);
    errno = why;
    return false;
  }
  // Truncate only once the locks are held, so a refused open changes nothing;
  // an empty file is left alone (truncating it would still make some file
  // systems write the whole file out at close).
  struct stat st;
  if (access == Access::Write &&
      (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0))) {
    ::close(fd);
    freeBlock(buf);
    return false;
  }
  buf_ = buf;
  fd_ = fd;
  state_ = State::Idle;
  pos_ = 0;
  len_ = idx_ = 0;
  fill_ = kStreamBufferSize;
  canRead_ = access != Access::Write;
  canWrite_ = access != Access::Read;
  return true;
}

bool File::createTemporary(const char* prefix, char* path, std::size_t pathCap) noexcept {
  close();
  if (injected(seam::kOpOpen)) return false;
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::size_t dl = std::strlen(dir), pl = std::strlen(prefix);
  const char* sep = (dl > 0 && dir[dl - 1] == '/') ? "" : "/";
  std::size_t need = dl + std::strlen(sep) + pl + 6 + 1;
  if (need > pathCap) return false;
  std::memcpy(path, dir, dl);
  std::size_t at = dl;
  std::memcpy(path + at, sep, std::strlen(sep));
  at += std::strlen(sep);
  std::memcpy(path + at, prefix, pl);
  at += pl;
  std::memcpy(path + at, "XXXXXX", 7);
  unsigned char* buf = static_cast<unsigned char*>(allocStreamBlock(kStreamBufferSize));
  if (buf == nullptr) {
    errno = ENOMEM;
    return false;
  }
  int fd = ::mkstemp(path);  // O_EXCL, mode 0600
  if (fd < 0) {
    freeBlock(buf);
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  buf_ = buf;
  fd_ = fd;
  state_ = State::Idle;
  pos_ = 0;
  len_ = idx_ = 0;
  fill_ = kStreamBufferSize;
  canRead_ = canWrite_ = true;
  return true;
}

std::int64_t File::logicalPos() const noexcept {
  switch (state_) {
    case State::Reading: return pos_ + static_cast<std::int64_t>(idx_);
    case State::Writing: return pos_ + static_cast<std::int64_t>(len_);
    default: return pos_;
  }
}

bool File::flushWrites() noexcept {
  if (state_ != State::Writing) return true;
  std::size_t done = 0;
  bool ok = writeAll(fd_, buf_, len_, pos_, &done);
  // After a failure the bytes that did not get out are dropped and the
  // stream stands right behind the last byte that did.
  pos_ += static_cast<std::int64_t>(done);
  len_ = 0;
  state_ = State::Idle;
  return ok;
}

void File::dropReadBuffer() noexcept {
  if (state_ != State::Reading) return;
  pos_ += static_cast<std::int64_t>(idx_);
  len_ = idx_ = 0;
  state_ = State::Idle;
}

std::size_t File::read(void* dst, std::size_t n) noexcept {
  if (fd_ < 0 || !canRead_ || injected(seam::kOpRead)) return 0;
  if (state_ == State::Writing && !flushWrites()) return 0;
  unsigned char* out = static_cast<unsigned char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    if (state_ == State::Reading && idx_ < len_) {
      std::size_t take = len_ - idx_;
      if (take > n - done) take = n - done;
      std::memcpy(out + done, buf_ + idx_, take);
      idx_ += take;
      done += take;
      continue;
    }
    dropReadBuffer();
    std::size_t want = n - done;
    if (want >= kStreamBufferSize) {
      std::size_t got = readSome(fd_, out + done, want, pos_);
      pos_ += static_cast<std::int64_t>(got);
      done += got;
      break;
    }
    std::size_t got = readSome(fd_, buf_, fill_, pos_);
    fill_ = fill_ < kStreamBufferSize / 2 ? 2 * fill_ : kStreamBufferSize;
    if (got == 0) break;
    state_ = State::Reading;
    len_ = got;
    idx_ = 0;
  }
  return done;
}

bool File::write(const void* src, std::size_t n) noexcept {
  if (fd_ < 0 || !canWrite_ || injected(seam::kOpWrite)) return false;
  if (n == 0) return true;  // src may be null then
  dropReadBuffer();
  const unsigned char* p = static_cast<const unsigned char*>(src);
  if (state_ == State::Writing && len_ + n > kStreamBufferSize) {
    // Top the buffer up and write it whole: a stream of small writes then
    // reaches the file in full buffers at multiples of the buffer size.
    const std::size_t take = kStreamBufferSize - len_;
    std::memcpy(buf_ + len_, p, take);
    len_ = kStreamBufferSize;
    p += take;
    n -= take;
    if (!flushWrites()) return false;
  }
  if (n >= kStreamBufferSize) {
    std::size_t done = 0;
    bool ok = writeAll(fd_, p, n, pos_, &done);
    pos_ += static_cast<std::int64_t>(done);
    return ok;
  }
  if (state_ != State::Writing) {
    state_ = State::Writing;
    len_ = 0;
  }
  std::memcpy(buf_ + len_, p, n);
  len_ += n;
  return true;
}

bool File::seek(std::int64_t offset, Whence whence) noexcept {
  if (fd_ < 0 || injected(seam::kOpSeek)) return false;
  std::int64_t base = 0;
  if (whence == Whence::Current) {
    base = logicalPos();
  } else if (whence == Whence::End) {
    if (!flushWrites()) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    base = st.st_size;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return false;
  std::int64_t target = base + offset;
  if (state_ == State::Reading && target >= pos_ && target <= pos_ + static_cast<std::int64_t>(len_)) {
    idx_ = static_cast<std::size_t>(target - pos_);
    return true;
  }
  if (!flushWrites()) return false;
  dropReadBuffer();
  pos_ = target;
  fill_ = kFirstFill;
  return true;
}

std::int64_t File::tell() noexcept {
  if (fd_ < 0 || injected(seam::kOpTell)) return -1;
  return logicalPos();
}

bool File::flush() noexcept {
  if (fd_ < 0 || injected(seam::kOpClose)) return false;
  return flushWrites();
}

bool File::truncate(std::int64_t size) noexcept {
  if (fd_ < 0 || !canWrite_ || size < 0 || injected(seam::kOpWrite)) return false;
  if (!flushWrites()) return false;
  dropReadBuffer();
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool File::close() noexcept {
  if (fd_ < 0) return true;
  bool ok = !injected(seam::kOpClose);
  if (ok) {
    ok = flushWrites();
  } else {
    state_ = State::Idle;
    len_ = 0;
  }
  if (::close(fd_) != 0) ok = false;  // also releases the locks
  fd_ = -1;
  freeBlock(buf_);
  buf_ = nullptr;
  state_ = State::Idle;
  pos_ = 0;
  len_ = idx_ = 0;
  return ok;
}

std::int64_t streamSize(File& s) noexcept {
  std::int64_t pos = s.tell();
  if (pos < 0 || !s.seek(0, File::Whence::End)) return -1;
  std::int64_t size = s.tell();
  if (!s.seek(pos, File::Whence::Set)) return -1;
  return size;
}

bool atEndOfFile(File& s) noexcept {
  std::int64_t pos = s.tell();
  if (pos < 0 || !s.seek(0, File::Whence::End)) return false;
  std::int64_t size = s.tell();
  bool back = s.seek(pos, File::Whence::Set);
  return back && size >= 0 && pos >= size;
}

bool File::remove(const char* name) noexcept { return name != nullptr && ::unlink(name) == 0; }

#ifdef KOVA_FAULT_SEAMS
namespace seam {
void failFileOp(long n, unsigned mask) noexcept {
  gOps = 0;
  gFailAt = n;
  gMask = mask;
}
long fileOpCount() noexcept { return gOps; }
}  // namespace seam
#endif

}  // namespace kova
