// A bounds-checked reader over a record payload for the binary record
// codecs: every step either takes its bytes from inside the payload or fails
// and leaves the position where it was.
#ifndef KOVA_RECORDS_PAYLOAD_CURSOR_H
#define KOVA_RECORDS_PAYLOAD_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/extension_framing.h"

namespace kova {

class PayloadCursor {
 public:
  PayloadCursor(std::string_view payload, bool swap) noexcept : data_(payload), swap_(swap) {}

  std::size_t pos() const noexcept { return pos_; }
  std::size_t left() const noexcept { return data_.size() - pos_; }
  bool atEnd() const noexcept { return pos_ >= data_.size(); }
  void seek(std::size_t pos) noexcept { pos_ = pos <= data_.size() ? pos : data_.size(); }

  // The 32-bit integer at the position, in the file's byte order.
  bool int32(std::int32_t& out) noexcept {
    if (left() < 4) return false;
    out = loadInt32(data_.data() + pos_, swap_);
    pos_ += 4;
    return true;
  }

  // The 32-bit integer at the position, without moving.
  bool peekInt32(std::int32_t& out) const noexcept {
    if (left() < 4) return false;
    out = loadInt32(data_.data() + pos_, swap_);
    return true;
  }

  bool byte(unsigned char& out) noexcept {
    if (left() < 1) return false;
    out = static_cast<unsigned char>(data_[pos_++]);
    return true;
  }

  // The next n bytes; a negative n fails.
  bool bytes(std::int64_t n, std::string_view& out) noexcept {
    if (n < 0 || static_cast<std::uint64_t>(n) > left()) return false;
    out = data_.substr(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return true;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  bool swap_;
};

}  // namespace kova

#endif
