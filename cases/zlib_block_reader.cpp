#include "cases/zlib_block_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "kovaio16.h"
#include "platform/file.h"

namespace kova {

bool inflateZlibBlock(const unsigned char* in, std::size_t inLen, unsigned char* out,
                      std::size_t outLen, std::string& why) noexcept {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) {
    why = "cannot start inflating";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(inLen);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outLen);
  int rc = inflate(&z, Z_FINISH);
  unsigned char extra = 0;
  if (rc == Z_BUF_ERROR && z.avail_out == 0) {
    // The output is full: the stream must end now, without another byte
    // (zlib may still have the Adler-32 to read).
    z.next_out = &extra;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    if (z.avail_out == 0) {
      inflateEnd(&z);
      why = "inflates to more than " + std::to_string(outLen) + " bytes";
      return false;
    }
  }
  const std::size_t produced = static_cast<std::size_t>(z.total_out);
  const std::size_t used = static_cast<std::size_t>(z.total_in);
  const char* zmsg = z.msg;
  inflateEnd(&z);
  if (rc == Z_STREAM_END) {
    if (produced != outLen) {
      why = "inflates to " + std::to_string(produced) + " bytes, not " + std::to_string(outLen);
      return false;
    }
    if (used != inLen) {
      why = "zlib stream ends after " + std::to_string(used) + " of " + std::to_string(inLen) + " bytes";
      return false;
    }
    return true;
  }
  if (rc == Z_DATA_ERROR) {
    const bool check = zmsg && std::strcmp(zmsg, "incorrect data check") == 0;
    why = check ? std::string("Adler-32 does not match")
                : std::string("damaged zlib data (") + (zmsg ? zmsg : "unknown") + ")";
    return false;
  }
  if (rc == Z_MEM_ERROR) {
    why = "no memory to inflate";
    return false;
  }
  if (produced < outLen)
    why = "zlib stream does not end within " + std::to_string(inLen) + " bytes (" +
          std::to_string(produced) + " of " + std::to_string(outLen) + " bytes inflated)";
  else
    why = "zlib stream does not end within " + std::to_string(inLen) + " bytes";
  return false;
}

bool zlibSizesPlausible(std::int32_t compressedSize, std::int32_t uncompressedSize) noexcept {
  // A deflate stream of c bytes yields at most about 1032 c bytes; the zlib
  // wrapper takes 6 of them.
  return static_cast<std::int64_t>(uncompressedSize) <= static_cast<std::int64_t>(compressedSize) * 1032 + 1024;
}

ZlibBlockReader::ZlibBlockReader(File& file, const ZlibLayout& layout)
    : file_(&file), entries_(layout.trailer.entries), start_(layout.dataStart),
      end_(layout.dataEnd()), pos_(layout.dataStart) {}

ZlibBlockReader::ZlibBlockReader(File& file, ZlibLayout&& layout) noexcept
    : file_(&file), entries_(std::move(layout.trailer.entries)), start_(layout.dataStart),
      pos_(layout.dataStart) {
  end_ = entries_.empty() ? start_
                          : entries_.back().uncompressedOfs + entries_.back().uncompressedSize;
}

long ZlibBlockReader::blockAt(std::int64_t offset) const noexcept {
  // The last block whose uncompressed_ofs is <= offset.
  auto it = std::upper_bound(entries_.begin(), entries_.end(), offset,
                             [](std::int64_t v, const ZlibEntry& e) { return v < e.uncompressedOfs; });
  if (it == entries_.begin()) return -1;
  return static_cast<long>(it - entries_.begin()) - 1;
}

bool ZlibBlockReader::load(long index) noexcept {
  if (index == held_) return true;
  const ZlibEntry& e = entries_[static_cast<std::size_t>(index)];
  const std::string where = "zlib block " + std::to_string(index) + " (compressed_ofs " +
                            std::to_string(e.compressedOfs) + "): ";
  held_ = -1;
  if (!zlibSizesPlausible(e.compressedSize, e.uncompressedSize)) {
    fail(RC_BAD_FILE, where + "compressed_size " + std::to_string(e.compressedSize) +
                          " cannot inflate to uncompressed_size " + std::to_string(e.uncompressedSize));
    return false;
  }
  try {
    comp_.resize(static_cast<std::size_t>(e.compressedSize));
    data_.resize(static_cast<std::size_t>(e.uncompressedSize));
  } catch (const std::bad_alloc&) {
    fail(RC_OUT_OF_MEMORY, where + "no memory for the block");
    return false;
  }
  if (!file_->seek(e.compressedOfs, File::Whence::Set) || !file_->readExact(comp_.data(), comp_.size())) {
    fail(RC_READ_FAILED, where + "cannot read " + std::to_string(e.compressedSize) + " bytes");
    return false;
  }
  std::string why;
  ++inflations_;
  if (!inflateZlibBlock(comp_.data(), comp_.size(), data_.data(), data_.size(), why)) {
    fail(RC_BAD_FILE, where + why);
    return false;
  }
  held_ = index;
  return true;
}

std::size_t ZlibBlockReader::available() const noexcept {
  if (held_ < 0 || broken_) return 0;
  const ZlibEntry& e = entries_[static_cast<std::size_t>(held_)];
  if (pos_ < e.uncompressedOfs || pos_ >= e.uncompressedOfs + e.uncompressedSize) return 0;
  return static_cast<std::size_t>(e.uncompressedOfs + e.uncompressedSize - pos_);
}

bool ZlibBlockReader::seek(std::int64_t offset) noexcept {
  clearFailure();
  broken_ = false;
  if (offset < start_ || offset > end_) {
    fail(RC_READ_FAILED, "zlib data: offset " + std::to_string(offset) + " is outside " +
                             std::to_string(start_) + ".." + std::to_string(end_));
    return false;
  }
  pos_ = offset;
  if (offset == end_) return true;
  if (!load(blockAt(offset))) {
    broken_ = true;
    return false;
  }
  return true;
}

std::size_t ZlibBlockReader::view(const unsigned char** data) noexcept {
  *data = nullptr;
  if (broken_) return 0;  // the failure of the block at pos_ stands
  clearFailure();
  if (pos_ >= end_) return 0;
  const long index = blockAt(pos_);
  if (!load(index)) {
    broken_ = true;
    return 0;
  }
  const ZlibEntry& e = entries_[static_cast<std::size_t>(index)];
  const std::size_t at = static_cast<std::size_t>(pos_ - e.uncompressedOfs);
  *data = data_.data() + at;
  return data_.size() - at;
}

std::size_t ZlibBlockReader::read(void* dst, std::size_t n) noexcept {
  if (broken_) return 0;  // the failure of the block at pos_ stands
  clearFailure();
  unsigned char* out = static_cast<unsigned char*>(dst);
  std::size_t done = 0;
  while (done < n && pos_ < end_) {
    const long index = blockAt(pos_);
    if (!load(index)) {
      broken_ = true;
      break;
    }
    const ZlibEntry& e = entries_[static_cast<std::size_t>(index)];
    const std::size_t at = static_cast<std::size_t>(pos_ - e.uncompressedOfs);
    const std::size_t take = std::min(n - done, data_.size() - at);
    std::memcpy(out + done, data_.data() + at, take);
    done += take;
    pos_ += static_cast<std::int64_t>(take);
  }
  return done;
}

}  // namespace kova
