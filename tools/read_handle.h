// A system file open for reading through the second interface (kova.h),
// closed when the object goes away, and the messages of its failures.
#ifndef KOVA_TOOLS_READ_HANDLE_H
#define KOVA_TOOLS_READ_HANDLE_H

#include <string>

#include "kova.h"

namespace kova_tool {

// "path: what: <the library's message> (KOVA_E_...)" with the file exit
// status. The library's message loses a leading "path: ", which the tool
// puts in front itself.
[[noreturn]] void failKova(const std::string& path, const std::string& what, kova_status status,
                           const std::string& message);

class ReadHandle {
 public:
  // Opens path, its texts decoded from encoding (empty: the file's own).
  // Throws a Failure naming the file when it is missing, is no regular
  // file, or the library refuses it. The open's warnings (an unknown
  // encoding name, records skipped) go to standard error.
  explicit ReadHandle(const std::string& path, const std::string& encoding = "");
  ~ReadHandle();
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  kova_reader* get() const { return reader_; }
  const std::string& path() const { return path_; }

  // Throws a Failure through failKova unless status is KOVA_OK.
  void check(kova_status status, const std::string& what) const;

 private:
  std::string path_;
  kova_reader* reader_ = nullptr;
};

}  // namespace kova_tool

#endif
