#include "read_handle.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"

namespace kova_tool {

void failKova(const std::string& path, const std::string& what, kova_status status, const std::string& message) {
  std::string text = message;
  if (text.rfind(path + ": ", 0) == 0) text.erase(0, path.size() + 2);
  if (text.empty()) text = "failed";
  throw Failure{kExitFile, path + ": " + what + ": " + text + " (" + kova_status_name(status) + ")"};
}

ReadHandle::ReadHandle(const std::string& path, const std::string& encoding) : path_(path) {
  // Tell the common reasons a file cannot be read apart for the message.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) failFile(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) failFile(path, "is a directory");
  // Opening a FIFO would wait for a writer; a device or socket holds no
  // system file either.
  if (!S_ISREG(st.st_mode)) failFile(path, "not a regular file");
  kova_status rc = kova_reader_open(path.data(), path.size(), encoding.data(), encoding.size(), 0, &reader_);
  if (rc != KOVA_OK) {
    std::string message = kova_reader_errmsg(reader_);
    kova_reader_close(reader_);
    reader_ = nullptr;
    failKova(path, "cannot read the system file", rc, message);
  }
  const std::size_t warnings = kova_reader_warning_count(reader_);
  for (std::size_t i = 0; i < warnings; ++i)
    std::fprintf(stderr, "kova: warning: %s: %s\n", path.c_str(), kova_reader_warning(reader_, i));
}

ReadHandle::~ReadHandle() { kova_reader_close(reader_); }

void ReadHandle::check(kova_status status, const std::string& what) const {
  if (status != KOVA_OK) failKova(path_, what, status, kova_reader_errmsg(reader_));
}

}  // namespace kova_tool
