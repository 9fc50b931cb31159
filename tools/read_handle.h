// A system file open for reading through the library, closed when the
// object goes away.
#ifndef KOVA_TOOLS_READ_HANDLE_H
#define KOVA_TOOLS_READ_HANDLE_H

#include <cstdint>
#include <string>

namespace kova_tool {

class ReadHandle {
 public:
  // Opens path; throws a Failure naming the file when it is missing, is no
  // regular file, or the library refuses it.
  explicit ReadHandle(const std::string& path);
  ~ReadHandle();
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  std::int16_t handle() const { return handle_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::int16_t handle_ = -1;
};

// Text from a fixed-size library buffer without its trailing blanks.
std::string trimTrailingBlanks(const char* text);

}  // namespace kova_tool

#endif
