// Converting texts between a file's encoding and UTF-8.
//
// A TextDecoder turns bytes in the file's encoding into UTF-8; a TextEncoder
// turns UTF-8 into the file's encoding. Each object owns its iconv
// descriptor and keeps no state between calls that a caller could see, so
// one object per file and direction is the intended use; two threads may use
// two objects at the same time, never one object. Nothing here allocates:
// the caller gives the output buffer and its size.
//
// The EncodingInfo given to a converter must outlive it (the table's entries
// always do).
//
// UTF-8 to UTF-8 only validates and copies; an all-ASCII text in an encoding
// whose bytes below 0x80 are ASCII is copied without iconv.
#ifndef KOVA_TEXT_TEXT_CODEC_H
#define KOVA_TEXT_TEXT_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/encoding_names.h"

namespace kova {

enum class TextStatus : std::uint8_t {
  Ok,
  Undecodable,      // decoding: bytes at offset are no character of the encoding
  Unrepresentable,  // encoding: the character at offset has no form in the encoding
  InvalidUtf8,      // encoding: the input is not valid UTF-8 from offset on
  TooLong,          // encoding: the result needs more than the given size
  BufferTooSmall,   // decoding: out cannot hold the result
  Unavailable,      // iconv cannot convert between the two encodings here
};

// What happens to a byte sequence that does not decode, or a character the
// file's encoding cannot hold.
enum class BadCharacters : std::uint8_t {
  Fail,     // stop with an error naming the input offset
  Replace,  // decoding: U+FFFD per bad byte; encoding: the replacement text
};

struct TextResult {
  TextStatus status = TextStatus::Ok;
  std::size_t written = 0;   // bytes in out; on failure, those converted so far
  std::size_t offset = 0;    // on failure: input offset where it stopped
  std::size_t replaced = 0;  // bad sequences or characters replaced
  bool truncated = false;    // encoding with truncate: the text was cut
  bool ok() const noexcept { return status == TextStatus::Ok; }
};

// A short English name of a status: "undecodable bytes".
const char* textStatusName(TextStatus status) noexcept;

// The longest prefix of text (n bytes in an encoding of this scheme) that has
// at most limit bytes and ends between two characters, scanning from the
// start. A byte that starts no character counts as one character.
std::size_t characterBoundary(const char* text, std::size_t n, std::size_t limit, ByteScheme scheme) noexcept;

// The bytes of the character at text[0] (left > 0 bytes from there on)
// under a scheme: 1 for a byte that starts none. A character the text ends
// inside counts as 1, with *cut (when given) set; else *cut is false.
std::size_t characterAt(const char* text, std::size_t left, ByteScheme scheme, bool* cut = nullptr) noexcept;

// What a decoder and an encoder share: the encoding, the iconv descriptor of
// one direction (none for UTF-8, which is only validated) and the text of
// the last failure.
class IconvConversion {
 public:
  IconvConversion(const IconvConversion&) = delete;
  IconvConversion& operator=(const IconvConversion&) = delete;

  bool available() const noexcept { return available_; }
  const EncodingInfo* encoding() const noexcept { return encoding_; }
  // The reason of the last failure, with the offset: never null.
  const char* lastError() const noexcept { return error_; }

 protected:
  IconvConversion() noexcept;
  ~IconvConversion();
  // (Re)opens the conversion; toUtf8 chooses the direction. False, with the
  // reason in lastError(), when iconv cannot do it.
  bool openConversion(const EncodingInfo& encoding, bool toUtf8) noexcept;
  void close() noexcept;

  const EncodingInfo* encoding_ = nullptr;
  void* cd_ = nullptr;  // iconv_t
  bool available_ = false;
  char error_[192] = {};
};

class TextDecoder : public IconvConversion {
 public:
  TextDecoder() noexcept = default;
  explicit TextDecoder(const EncodingInfo& encoding) noexcept { open(encoding); }

  // (Re)opens the conversion from encoding to UTF-8; false, with the reason
  // in lastError(), when iconv cannot do it.
  bool open(const EncodingInfo& encoding) noexcept { return openConversion(encoding, true); }

  // Decodes in[0..n) into out[0..capacity). BufferTooSmall when out is too
  // short; maxDecodedSize(n) bytes are always enough.
  TextResult decode(const char* in, std::size_t n, char* out, std::size_t capacity,
                    BadCharacters bad = BadCharacters::Fail) noexcept;
  static constexpr std::size_t maxDecodedSize(std::size_t n) noexcept { return 3 * n; }

 private:
  TextResult fail(TextStatus status, std::size_t offset, std::size_t written, const char* in,
                  std::size_t n) noexcept;
};

struct EncodeOptions {
  BadCharacters bad = BadCharacters::Fail;
  std::string_view replacement = "?";  // UTF-8; must itself be representable
  bool truncate = false;  // cut to capacity at a character boundary instead of TooLong
};

class TextEncoder : public IconvConversion {
 public:
  TextEncoder() noexcept = default;
  explicit TextEncoder(const EncodingInfo& encoding) noexcept { open(encoding); }

  // (Re)opens the conversion from UTF-8 to encoding.
  bool open(const EncodingInfo& encoding) noexcept { return openConversion(encoding, false); }

  // Encodes the UTF-8 text in[0..n) into out[0..capacity); capacity is also
  // the limit of the result (a field width, a 64-byte name).
  TextResult encode(const char* in, std::size_t n, char* out, std::size_t capacity,
                    const EncodeOptions& options = EncodeOptions()) noexcept;

 private:
  TextResult fail(TextStatus status, std::size_t offset, std::size_t written, const char* in,
                  std::size_t n) noexcept;
  // Appends the replacement at *out; false when it does not fit or cannot be
  // encoded (status set in *r).
  bool putReplacement(const EncodeOptions& options, char** out, std::size_t* left, TextResult* r) noexcept;
};

}  // namespace kova

#endif
