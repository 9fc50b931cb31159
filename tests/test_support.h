// Helpers shared by the tests: temporary files, whole-file reads and writes,
// byte builders for hand-made system files.
#ifndef KOVA_TESTS_TEST_SUPPORT_H
#define KOVA_TESTS_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kova_test {

using Bytes = std::vector<unsigned char>;

// A unique path in a fresh temporary directory; the directory and everything
// in it are removed when the object goes away.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kovatest-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) dir_ = buf.data();
  }
  ~TempDir() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends little-endian (or, with swap, big-endian) fields to a byte vector.
class ByteBuilder {
 public:
  explicit ByteBuilder(bool swap = false) : swap_(swap) {}
  ByteBuilder& i32(std::int32_t v) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    if (swap_) u = __builtin_bswap32(u);
    raw(&u, 4);
    return *this;
  }
  ByteBuilder& f64(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    if (swap_) u = __builtin_bswap64(u);
    raw(&u, 8);
    return *this;
  }
  ByteBuilder& bits64(std::uint64_t u) {
    if (swap_) u = __builtin_bswap64(u);
    raw(&u, 8);
    return *this;
  }
  // Text padded with blanks (or cut) to exactly n bytes.
  ByteBuilder& text(const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes_.push_back(i < s.size() ? static_cast<unsigned char>(s[i]) : ' ');
    return *this;
  }
  ByteBuilder& byte(unsigned char b) {
    bytes_.push_back(b);
    return *this;
  }
  ByteBuilder& zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  ByteBuilder& raw(const void* p, std::size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), c, c + n);
    return *this;
  }
  ByteBuilder& append(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  bool swap_;
  Bytes bytes_;
};

}  // namespace kova_test

#endif
