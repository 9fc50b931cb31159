#include "read_handle.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "kovaio16.h"

namespace kova_tool {

ReadHandle::ReadHandle(const std::string& path) : path_(path) {
  // The library reports every failure to open as one status; tell the
  // common reasons apart for the message.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) failFile(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) failFile(path, "is a directory");
  // Opening a FIFO would wait for a writer; a device or socket holds no
  // system file either.
  if (!S_ISREG(st.st_mode)) failFile(path, "not a regular file");
  std::int16_t h = -1;
  std::int16_t rc = KOVAOPENREAD(path.c_str(), &h);
  if (rc > 0) failStatus(path, "cannot read the system file", rc);
  handle_ = h;
}

ReadHandle::~ReadHandle() {
  if (handle_ >= 0) KOVACLOSEREAD(handle_);
}

std::string trimTrailingBlanks(const char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, n);
}

}  // namespace kova_tool
