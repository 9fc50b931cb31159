#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace kova_tool {

const char* const kOutputInUse = "in use: another program has it open for reading or appending, so it is not replaced";

namespace {

// The named temporary file in progress, for the signal handler: a fixed
// buffer so that the handler reads no memory the program may be changing.
char gPending[4096];
volatile std::sig_atomic_t gHasPending = 0;
volatile std::sig_atomic_t gFileSizeLimit = 0;

void setPending(const std::string& path) {
  gHasPending = 0;
  if (path.size() < sizeof gPending) {
    std::memcpy(gPending, path.c_str(), path.size() + 1);
    gHasPending = 1;
  }
}

extern "C" void onSignal(int sig) {
  if (gHasPending) unlink(gPending);
  signal(sig, SIG_DFL);
  raise(sig);
}

extern "C" void onFileSizeLimit(int) { gFileSizeLimit = 1; }

// Holds every signal off while a name is made and noted for the handler, so
// that none can fall between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Temporary names are short and do not grow with the final name, so that
// every final name the directory takes can be written.
constexpr const char kTemporaryPrefix[] = "/.kova-";

std::string randomName(const std::string& dir) {
  static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = dir + kTemporaryPrefix;
  for (int i = 0; i < 8; ++i) name.push_back(letters[rng() % (sizeof letters - 1)]);
  return name;
}

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void removeTemporaryOnSignals() {
  // Every signal whose default is to end the process, and that can be caught.
  std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                             SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                             SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS};
#ifdef SIGSTKFLT
  ending.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  ending.push_back(SIGPWR);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending.push_back(sig);
  for (int sig : ending) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onFileSizeLimit;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGXFSZ, &sa, nullptr);
}

bool fileSizeLimitReached() { return gFileSizeLimit != 0; }

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

bool OutputFile::fail(const std::string& what) {
  error_ = what;
  return false;
}

bool OutputFile::create(const std::string& finalPath) {
  final_ = finalPath;
  if (finalPath.empty() || finalPath.back() == '/') return fail("not a file name");
  if (!holdFinal()) return false;
  std::string dir = directoryOf(finalPath);
  if (allowUnnamed_ && createUnnamed(dir)) return true;
  if (!error_.empty()) return false;
  return createNamed(dir);
}

// Takes hold of the final file, if there is one, as a writer of it would.
bool OutputFile::holdFinal() {
  struct stat st;
  if (stat(final_.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return fail(std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return true;  // a directory in the way: the rename reports it
  if (!hold_.open(final_.c_str(), kova::File::Access::Update)) {
    if (errno == EBUSY) {
      inUse_ = true;
      return fail(kOutputInUse);
    }
    return fail(std::string("cannot take hold of it to replace it: ") + std::strerror(errno));
  }
  if (stat(final_.c_str(), &st) == 0) {
    replacing_ = true;
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  }
  return true;
}

// False with error_ empty when the file system cannot make unnamed files;
// the caller then makes a named one.
bool OutputFile::createUnnamed(const std::string& dir) {
#ifndef O_TMPFILE
  (void)dir;
  return false;
#else
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    return fail("cannot create a file beside it: " + std::string(std::strerror(errno)));
  }
  // The library opens the file by name; without /proc there is none.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int probe = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (probe < 0) {
    close(fd);
    return false;
  }
  close(probe);
  fd_ = fd;
  unnamed_ = true;
  writePath_ = path;
  return true;
#endif
}

bool OutputFile::createNamed(const std::string& dir) {
  std::string tmpl = dir + kTemporaryPrefix + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd;
  {
    SignalsHeld held;
    fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) setPending(buf.data());
  }
  if (fd < 0) return fail("cannot create a file beside it: " + std::string(std::strerror(errno)));
  fd_ = fd;
  unnamed_ = false;
  temporary_ = buf.data();
  writePath_ = temporary_;
  return true;
}

// The mode, owner and group of the file being replaced, or of an ordinary
// new file. The owner and group first: changing them clears set-id bits.
void OutputFile::takeAttributes() {
  if (!replacing_) {
    fchmod(fd_, newFileMode());
    return;
  }
  if (fchown(fd_, uid_, gid_) != 0 && fchown(fd_, static_cast<uid_t>(-1), gid_) != 0) {
    // Not allowed to give it away: it stays the process's own.
  }
  fchmod(fd_, mode_);
}

// Gives the unnamed file a name: the final one straight away when there is
// no file to replace, or else a temporary one that the rename then moves.
bool OutputFile::linkUnnamed() {
  const std::string from = writePath_;
  auto linkTo = [&](const std::string& to) {
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    int why = errno;
    if (linkat(fd_, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    errno = why;
    return false;
  };
  if (!replacing_) {
    if (linkTo(final_)) return true;
    if (errno != EEXIST) return fail("cannot put the file in place: " + std::string(std::strerror(errno)));
    // Made by another meanwhile: replaced like any existing file.
    if (!holdFinal()) return false;
    takeAttributes();
  }
  std::string dir = directoryOf(final_);
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = randomName(dir);
    bool linked;
    {
      SignalsHeld held;
      linked = linkTo(name);
      if (linked) setPending(name);
    }
    if (linked) {
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) return fail("cannot put the file in place: " + std::string(std::strerror(errno)));
  }
  return fail("cannot put the file in place: no free temporary name");
}

bool OutputFile::commit() {
  if (fd_ < 0) return fail("no file was created");
  if (!hold_.isOpen() && !holdFinal()) {
    discard();
    return false;
  }
  takeAttributes();
  if (unnamed_ && !linkUnnamed()) {
    discard();
    return false;
  }
  if (!temporary_.empty() && std::rename(temporary_.c_str(), final_.c_str()) != 0) {
    fail("cannot put the file in place: " + std::string(std::strerror(errno)));
    discard();
    return false;
  }
  committed_ = true;
  gHasPending = 0;
  temporary_.clear();
  close(fd_);
  fd_ = -1;
  hold_.close();
  return true;
}

void OutputFile::discard() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  gHasPending = 0;
  temporary_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  hold_.close();
}

}  // namespace kova_tool
