#include "cases/byte_source.h"

#include "kovaio16.h"
#include "platform/file.h"

namespace kova {

void ByteSource::fail(std::int16_t status, std::string message) noexcept {
  status_ = status;
  try {
    message_ = std::move(message);
  } catch (...) {
    message_.clear();
  }
}

std::size_t FileByteSource::read(void* dst, std::size_t n) noexcept {
  clearFailure();
  if (pos_ < 0) {
    const std::int64_t at = file_->tell();
    if (at < 0) {
      fail(RC_READ_FAILED, "file position unknown");
      return 0;
    }
    pos_ = at;
  }
  const std::size_t got = file_->read(dst, n);
  pos_ += static_cast<std::int64_t>(got);
  // Only a read that gives nothing asks where the file stands (a tell and
  // seeks): a short read that stops at a failure gives nothing next time.
  if (got == 0 && n > 0 && !atEndOfFile(*file_)) fail(RC_READ_FAILED, "cannot read at offset " + std::to_string(pos_));
  return got;
}

std::int64_t FileByteSource::end() noexcept { return streamSize(*file_); }

bool FileByteSource::seek(std::int64_t offset) noexcept {
  clearFailure();
  if (!file_->seek(offset, File::Whence::Set)) {
    pos_ = -1;
    fail(RC_READ_FAILED, "cannot seek to offset " + std::to_string(offset));
    return false;
  }
  pos_ = offset;
  return true;
}

}  // namespace kova
