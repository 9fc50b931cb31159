#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kova_tool {
namespace {

// The temporary file in progress, for the signal handler: a fixed buffer so
// that the handler reads no memory the program may be changing.
char gPending[4096];
volatile std::sig_atomic_t gHasPending = 0;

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

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void removeTemporaryOnSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

bool OutputFile::create(const std::string& finalPath) {
  final_ = finalPath;
  if (finalPath.empty() || finalPath.back() == '/') {
    error_ = "not a file name";
    return false;
  }
  std::string tmpl = directoryOf(finalPath) + "/." + baseName(finalPath) + ".tmp-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // No interrupt may fall between creating the file and noting its name for
  // the signal handler.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  int fd = mkstemp(buf.data());
  if (fd >= 0) setPending(buf.data());
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // mkstemp creates the file for its owner only; give it the mode of an
  // ordinary new file.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  temporary_ = buf.data();
  return true;
}

bool OutputFile::commit() {
  if (temporary_.empty()) {
    error_ = "no file was created";
    return false;
  }
  if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
    error_ = std::strerror(errno);
    discard();
    return false;
  }
  committed_ = true;
  gHasPending = 0;
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  if (temporary_.empty()) return;
  gHasPending = 0;
  unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace kova_tool
