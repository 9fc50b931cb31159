// Zlib files made from byte-code files the library wrote: the same header and
// dictionary with `$FL3` and compression 2, and the byte code from the data
// start H on cut into zlib blocks by the block writer.
#ifndef KOVA_TESTS_ZLIB_FILES_H
#define KOVA_TESTS_ZLIB_FILES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cases/zlib_block_writer.h"
#include "cases/zlib_layout.h"
#include "core/file_context.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "tests/test_support.h"

namespace kova_test {

constexpr std::size_t kCompressionFieldOffset = 72;

// The offset of the first case of a file the library opens, -1 if it does
// not.
inline std::int64_t dataStartOf(const std::string& path) {
  int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) return -1;
  const std::int64_t at = kova::contextAt(h)->dataStart;
  KOVACLOSEREAD(h);
  return at;
}

struct ZlibWrap {
  std::int32_t blockSize = kova::kZlibBlockSize;
  int level = 6;
  unsigned threads = 1;
};

// Writes to `to` the zlib form of the byte-code file `file`, whose cases
// start at H. The entries written go to *entries when given. False when
// anything fails.
inline bool wrapAsZlib(const Bytes& file, std::int64_t H, const std::string& to, const ZlibWrap& w = {},
                       std::vector<kova::ZlibEntry>* entries = nullptr) {
  if (H < 84 || static_cast<std::size_t>(H) > file.size()) return false;
  Bytes prefix(file.begin(), file.begin() + H);
  std::memcpy(prefix.data(), "$FL3", 4);
  const std::int32_t two = 2;
  std::memcpy(prefix.data() + kCompressionFieldOffset, &two, 4);
  kova::File f;
  if (!f.open(to.c_str(), kova::File::Access::Write) || !f.write(prefix.data(), prefix.size())) return false;
  kova::ZlibWriterOptions opt;
  opt.blockSize = w.blockSize;
  opt.level = w.level;
  opt.threads = w.threads;
  kova::ZlibBlockWriter writer(opt);
  kova::ZlibHeader header;
  if (!writer.start(f, H).ok()) return false;
  if (file.size() > static_cast<std::size_t>(H) &&
      !writer.write(file.data() + H, file.size() - static_cast<std::size_t>(H)).ok())
    return false;
  if (!writer.finish(header).ok()) return false;
  if (entries != nullptr) *entries = writer.entries();
  if (!kova::writeZlibHeader(f, H, header, false).ok()) return false;
  return f.close();
}

}  // namespace kova_test

#endif
