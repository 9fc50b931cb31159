// A source of the byte-code case stream, addressed by file offsets as a file
// with compression 1 has them.
//
// The plain source reads a File directly; the zlib source
// (cases/zlib_block_reader.h) inflates blocks and presents the same offsets.
// A consumer reads, asks where it stands and seeks; it does not need to know
// which of the two it has.
#ifndef KOVA_CASES_BYTE_SOURCE_H
#define KOVA_CASES_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kova {

class File;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to n bytes from the current position into dst and moves on by
  // as many. Fewer than n at the end of the stream or on a failure; failed()
  // tells the two apart.
  virtual std::size_t read(void* dst, std::size_t n) noexcept = 0;
  // Moves to a virtual offset; false (and failed()) when the offset cannot
  // be reached.
  virtual bool seek(std::int64_t offset) noexcept = 0;
  // The virtual offset of the next byte read returns.
  virtual std::int64_t position() const noexcept = 0;
  // The offset just behind the stream's last byte, -1 when it cannot be
  // told.
  virtual std::int64_t end() noexcept = 0;
  // Bytes a read from the current position delivers without more work than
  // a copy (the rest of the block held); a consumer that reads ahead keeps
  // within it when that is enough, so a seek costs one block.
  virtual std::size_t available() const noexcept { return SIZE_MAX; }
  // The bytes from the current position on that the source holds in memory
  // anyway, without a copy: *data points at them and the count is returned;
  // the position does not move (a seek moves on). 0 at the end of the stream
  // or on a failure (failed() tells), and always 0 for a source that holds
  // nothing (hasView() false: read instead).
  virtual bool hasView() const noexcept { return false; }
  virtual std::size_t view(const unsigned char** data) noexcept {
    *data = nullptr;
    return 0;
  }
  // Where the piece of the stream that holds the byte at offset begins,
  // when the source keeps its stream in pieces each loaded whole (a zlib
  // block: one inflation); -1 for a source without pieces or an offset
  // outside the stream.
  virtual std::int64_t pieceStart(std::int64_t offset) const noexcept {
    (void)offset;
    return -1;
  }
  // Whether the last read or seek failed, its status (RC_*) and a message.
  bool failed() const noexcept { return status_ != 0; }
  std::int16_t status() const noexcept { return status_; }
  const std::string& message() const noexcept { return message_; }

 protected:
  void fail(std::int16_t status, std::string message) noexcept;
  void clearFailure() noexcept {
    status_ = 0;
    message_.clear();
  }

 private:
  std::int16_t status_ = 0;
  std::string message_;
};

// The stream as the bytes of a file: offsets are file offsets. A read that
// gives nothing is the end of the stream when the file stands at its end,
// else a failed read (RC_READ_FAILED).
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(File& file) noexcept : file_(&file) {}
  std::size_t read(void* dst, std::size_t n) noexcept override;
  bool seek(std::int64_t offset) noexcept override;
  std::int64_t position() const noexcept override { return pos_; }
  std::int64_t end() noexcept override;

 private:
  File* file_;
  std::int64_t pos_ = -1;  // unknown until the first seek
};

}  // namespace kova

#endif
