// The byte-code stream of a zlib-compressed file, read through its blocks.
//
// Offsets are those of the virtual compression-1 stream (uncompressed_ofs):
// from the layout's dataStart to dataEnd(). The reader holds at most one
// block: its compressed bytes while inflating, and its inflated bytes. Each
// block is checked as it is inflated -- exactly uncompressed_size bytes
// out, the zlib stream ending exactly at compressed_size, a matching
// Adler-32 -- and a block that fails is an error at that block only: bytes
// delivered before it stay valid, and a seek to another block works.
#ifndef KOVA_CASES_ZLIB_BLOCK_READER_H
#define KOVA_CASES_ZLIB_BLOCK_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cases/byte_source.h"
#include "cases/zlib_layout.h"

namespace kova {

class File;

// Inflates the zlib stream in[0 .. inLen) into out, which must come out as
// exactly outLen bytes with the stream ending at inLen. On failure returns
// false and says why in why.
bool inflateZlibBlock(const unsigned char* in, std::size_t inLen, unsigned char* out,
                      std::size_t outLen, std::string& why) noexcept;

// Whether a block of compressedSize bytes could inflate to uncompressedSize
// bytes at all (deflate expands at most about 1032 times); keeps a hostile
// entry from making the reader allocate far more than the file holds.
bool zlibSizesPlausible(std::int32_t compressedSize, std::int32_t uncompressedSize) noexcept;

class ZlibBlockReader final : public ByteSource {
 public:
  // Reads through file along a layout that readZlibLayout accepted. The
  // reader keeps its own copy of the entries. Position starts at dataStart.
  ZlibBlockReader(File& file, const ZlibLayout& layout);
  // The same, taking the entries over from layout.
  ZlibBlockReader(File& file, ZlibLayout&& layout) noexcept;

  std::size_t read(void* dst, std::size_t n) noexcept override;
  // Any offset from dataStart to dataEnd() (inclusive). Finds the block by
  // binary search and inflates it unless it is the one held.
  bool seek(std::int64_t offset) noexcept override;
  std::int64_t position() const noexcept override { return pos_; }
  std::int64_t end() noexcept override { return end_; }
  // The rest of the block held, when it holds the position.
  std::size_t available() const noexcept override;
  // The rest of the inflated block that holds the position (inflated now
  // unless held).
  bool hasView() const noexcept override { return true; }
  std::size_t view(const unsigned char** data) noexcept override;

  std::int64_t dataStart() const noexcept { return start_; }
  std::int64_t dataEnd() const noexcept { return end_; }
  // Index of the block held, -1 for none.
  long heldBlock() const noexcept { return held_; }
  // Blocks inflated so far (each load of a block not held counts).
  std::size_t inflations() const noexcept { return inflations_; }
  // Bytes allocated for block buffers (compressed + inflated).
  std::size_t bufferBytes() const noexcept { return comp_.capacity() + data_.capacity(); }

 private:
  long blockAt(std::int64_t offset) const noexcept;
  bool load(long index) noexcept;

  File* file_;
  std::vector<ZlibEntry> entries_;
  std::int64_t start_ = 0, end_ = 0;
  std::int64_t pos_ = 0;
  long held_ = -1;
  std::size_t inflations_ = 0;
  bool broken_ = false;  // the block at pos_ failed; reads stop until a seek
  std::vector<unsigned char> comp_;
  std::vector<unsigned char> data_;
};

}  // namespace kova

#endif
