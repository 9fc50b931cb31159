/*
 * Converts text between a file's encoding and UTF-8 through iconv, writing into buffers the caller
 * supplies. An open must succeed first; it leaves behind a descriptor, or none for UTF-8, which
 * the conversion calls then reuse. Both directions first look for a plain copy, taken for UTF-8
 * and for pure ASCII where the encoding allows it, and otherwise loop over iconv, which stops at
 * each problem so that the loop can fail, replace or truncate there. Failures return the input
 * offset and the bytes written so far, and leave a message in the shared error buffer. The
 * character length rules in the anonymous namespace work without iconv and serve to cut text that
 * is already encoded.
 */
#include "text/text_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <iconv.h>

#include "text/utf8.h"

namespace kova {
namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD

iconv_t descriptor(void* cd) noexcept { return static_cast<iconv_t>(cd); }

// iconv() with the input as const; glibc does not write through it.
std::size_t runIconv(void* cd, const char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) noexcept {
  char* p = const_cast<char*>(*in);
  // iconv moves the pointers and counts forward even when it fails, so afterwards they mark
  // exactly where it stopped. The callers rely on that for offsets, and read errno directly after
  // this returns.
  std::size_t r = iconv(descriptor(cd), &p, inLeft, out, outLeft);
  *in = p;
  return r;
}

// Null input and output put the descriptor back in its initial state and drop anything it holds.
// To get held output written, iconv must be called with a real output pointer instead, as decode()
// does.
void resetIconv(void* cd) noexcept { iconv(descriptor(cd), nullptr, nullptr, nullptr, nullptr); }

// Opens from → to; on failure writes the reason to error and returns null.
void* openIconv(const char* to, const char* from, const char* display, bool decoding, char* error,
                std::size_t size) noexcept {
  iconv_t cd = iconv_open(to, from);
  // iconv_open reports failure as (iconv_t)-1, not as null. Turning it into null here lets the
  // class use a null cd_ for "nothing to close".
  if (cd == kNoDescriptor) {
    // Saved at once, because later library calls may change errno.
    int e = errno;
    std::snprintf(error, size, "no conversion %s %s is available here (iconv %s: %s)",
                  decoding ? "from" : "to", display, decoding ? from : to, std::strerror(e));
    return nullptr;
  }
  return cd;
}

// Up to four bytes of input at offset, as "0x81 0x20", for messages.
void showBytes(const char* in, std::size_t n, std::size_t offset, char* out, std::size_t size) noexcept {
  std::size_t o = 0;
  out[0] = '\0';
  // An entry takes at most five characters, a space and "0x81", plus the terminator, hence the 6.
  // Four entries come to 19 characters, so the 40-byte buffers of the callers hold them all.
  for (std::size_t i = offset; i < n && i < offset + 4 && o + 6 < size; ++i)
    o += static_cast<std::size_t>(std::snprintf(out + o, size - o, "%s0x%02X", i == offset ? "" : " ",
                                                static_cast<unsigned char>(in[i])));
}

bool inRange(unsigned char b, unsigned lo, unsigned hi) noexcept { return b >= lo && b <= hi; }

// Length of the character at text[0] (i < n) under a scheme: 1 for a byte
// that starts none, or when the text ends inside it (*cut is then set).
std::size_t characterLength(const unsigned char* s, std::size_t left, ByteScheme scheme, bool* cut = nullptr) noexcept {
  unsigned char b = s[0];
  std::size_t len = 1;
  switch (scheme) {
    case ByteScheme::SingleByte:
      return 1;
    case ByteScheme::Utf8: {
      char32_t cp;
      std::size_t l = decodeUtf8(reinterpret_cast<const char*>(s), left, &cp);
      // A cut is reported when the lead byte promises more bytes than are left: 0xE6 with two
      // bytes left is cut, as it needs three. 0xC0, 0xC1 and 0xF5 upwards are absent because no
      // valid UTF-8 character starts with them.
      if (l == 0 && cut != nullptr) *cut = (b >= 0xC2 && b <= 0xDF && left < 2) || (b >= 0xE0 && b <= 0xEF && left < 3) ||
                                           (b >= 0xF0 && b <= 0xF4 && left < 4);
      return l == 0 ? 1 : l;
    }
    case ByteScheme::ShiftJis:
      // The gap from 0xA0 to 0xDF matters: half-width katakana such as 0xB1 lie there and are
      // single bytes.
      if (inRange(b, 0x81, 0x9F) || inRange(b, 0xE0, 0xFC)) len = 2;
      break;
    case ByteScheme::DoubleByte:
      if (inRange(b, 0x81, 0xFE)) len = 2;
      break;
    case ByteScheme::Gb18030:
      // The second byte decides: a digit byte 0x30 to 0x39 means a four-byte character, so 0x81
      // 0x30 starts four bytes and 0xD6 0xD0 is two. With only the lead byte left, 2 is assumed,
      // which the check below then treats as cut.
      if (inRange(b, 0x81, 0xFE)) len = left >= 2 && inRange(s[1], 0x30, 0x39) ? 4 : 2;
      break;
    case ByteScheme::Euc:
      if (inRange(b, 0xA1, 0xFE)) len = 2;
      break;
    case ByteScheme::EucJp:
      // 0x8E introduces a two-byte character, 0x8F a three-byte one.
      if (b == 0x8E || inRange(b, 0xA1, 0xFE)) len = 2;
      else if (b == 0x8F) len = 3;
      break;
  }
  if (len > left && cut != nullptr) *cut = true;
  // Never more than left, so a caller that advances by the result stays inside the text, and never
  // 0, so it makes progress.
  return len <= left ? len : 1;
}

}  // namespace

std::size_t characterAt(const char* text, std::size_t left, ByteScheme scheme, bool* cut) noexcept {
  // characterLength() only ever sets the flag, so it has to be cleared here.
  if (cut != nullptr) *cut = false;
  return characterLength(reinterpret_cast<const unsigned char*>(text), left, scheme, cut);
}

const char* textStatusName(TextStatus status) noexcept {
  switch (status) {
    case TextStatus::Ok: return "ok";
    case TextStatus::Undecodable: return "undecodable bytes";
    case TextStatus::Unrepresentable: return "character not representable";
    case TextStatus::InvalidUtf8: return "invalid UTF-8";
    case TextStatus::TooLong: return "text too long";
    case TextStatus::BufferTooSmall: return "buffer too small";
    case TextStatus::Unavailable: return "conversion unavailable";
  }
  return "unknown status";
}

std::size_t characterBoundary(const char* text, std::size_t n, std::size_t limit, ByteScheme scheme) noexcept {
  if (n <= limit && scheme == ByteScheme::SingleByte) return n;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < n) {
    // The walk has to start at the beginning: looked at alone, a trail byte can pass for a
    // character, as 0x5C in 0x95 0x5C does for a backslash.
    std::size_t len = characterLength(s + i, n - i, scheme);
    // For 0x61 0x93 0xFA in Shift-JIS and limit 2, the second character would end at 3, so the
    // result is 1.
    if (i + len > limit) break;
    i += len;
  }
  return i;
}

// ---------------------------------------------------------------- both directions

IconvConversion::IconvConversion() noexcept { std::snprintf(error_, sizeof error_, "no encoding opened"); }

IconvConversion::~IconvConversion() { close(); }

// Can be called repeatedly, since cd_ becomes null after the descriptor is released. encoding_ and
// error_ stay as they are.
void IconvConversion::close() noexcept {
  if (cd_ != nullptr) iconv_close(descriptor(cd_));
  cd_ = nullptr;
  available_ = false;
}

bool IconvConversion::openConversion(const EncodingInfo& encoding, bool toUtf8) noexcept {
  // Releases the descriptor of an earlier open and clears available_, so a failed reopen leaves
  // the object unavailable rather than on its old encoding.
  close();
  // Only the address is kept, and it is set before iconv is tried, so encoding() names the
  // requested encoding even after a failure.
  encoding_ = &encoding;
  error_[0] = '\0';
  if (encoding.scheme != ByteScheme::Utf8) {
    cd_ = toUtf8 ? openIconv("UTF-8", encoding.iconvName, encoding.name, true, error_, sizeof error_)
                 : openIconv(encoding.iconvName, "UTF-8", encoding.name, false, error_, sizeof error_);
    if (cd_ == nullptr) return false;
  }
  // A null cd_ is normal for UTF-8, so this flag, not the descriptor, tells whether conversion is
  // possible.
  available_ = true;
  return true;
}

// ---------------------------------------------------------------- decoder


TextResult TextDecoder::fail(TextStatus status, std::size_t offset, std::size_t written, const char* in,
                             std::size_t n) noexcept {
  // A fresh result: replacements made before the failure are not reported.
  TextResult r;
  r.status = status;
  r.offset = offset;
  r.written = written;
  char bytes[40];
  showBytes(in, n, offset, bytes, sizeof bytes);
  const char* name = encoding_ != nullptr ? encoding_->name : "(none)";
  if (status == TextStatus::Undecodable)
    std::snprintf(error_, sizeof error_, "bytes %s at offset %zu are not %s", bytes, offset, name);
  else if (status == TextStatus::BufferTooSmall)
    std::snprintf(error_, sizeof error_, "no room for the UTF-8 form of the text from offset %zu on", offset);
  return r;
}

TextResult TextDecoder::decode(const char* in, std::size_t n, char* out, std::size_t capacity,
                               BadCharacters bad) noexcept {
  TextResult r;
  if (!available_) {
    r.status = TextStatus::Unavailable;
    // A reason left by a failed open is kept rather than overwritten.
    if (error_[0] == '\0') std::snprintf(error_, sizeof error_, "no encoding opened");
    return r;
  }
  if (n == 0) return r;

  // Copies: UTF-8 validated, or pure ASCII where ASCII bytes are ASCII.
  bool utf8 = encoding_->scheme == ByteScheme::Utf8;
  // UTF-8 must take this branch, because it has no descriptor for the iconv path below.
  if (utf8 || (encoding_->asciiBytes && firstNonAscii(in, n) == n)) {
    std::size_t i = 0, o = 0;
    while (i < n) {
      // Length of the next good run. For ASCII that is the whole rest, so the loop ends in its
      // first pass.
      std::size_t valid = utf8 ? firstInvalidUtf8(in + i, n - i) : n - i;
      std::size_t room = capacity - o;
      // A run is copied whole or not at all; the offset reported is the start of the run that did
      // not fit.
      if (valid > room) return fail(TextStatus::BufferTooSmall, i, o, in, n);
      if (valid > 0) std::memcpy(out + o, in + i, valid);
      o += valid;
      i += valid;
      if (i == n) break;
      if (bad == BadCharacters::Fail) return fail(TextStatus::Undecodable, i, o, in, n);
      if (capacity - o < 3) return fail(TextStatus::BufferTooSmall, i, o, in, n);
      std::memcpy(out + o, kReplacementCharacter, 3);
      o += 3;
      // Only one byte is skipped, then validation resumes. The bytes 0xED 0xA0 0x80 therefore
      // become three U+FFFD, and a good character after a bad byte is not lost.
      ++i;
      ++r.replaced;
    }
    r.written = o;
    return r;
  }

  // The descriptor outlives the call, and an earlier decode may have failed midway and left state
  // in it.
  resetIconv(cd_);
  const char* p = in;
  std::size_t left = n;
  char* q = out;
  std::size_t room = capacity;
  while (left > 0) {
    // Any result but -1 means the input was used up.
    if (runIconv(cd_, &p, &left, &q, &room) != static_cast<std::size_t>(-1)) break;
    int e = errno;
    std::size_t at = static_cast<std::size_t>(p - in);
    std::size_t done = static_cast<std::size_t>(q - out);
    if (e == E2BIG) return fail(TextStatus::BufferTooSmall, at, done, in, n);
    // EILSEQ, or EINVAL for a character cut off by the end of the text.
    if (bad == BadCharacters::Fail) return fail(TextStatus::Undecodable, at, done, in, n);
    // Emit what the converter holds back (windows-1258 keeps a base letter
    // for a following accent) before the replacement.
    if (iconv(descriptor(cd_), nullptr, nullptr, &q, &room) == static_cast<std::size_t>(-1) || room < 3)
      return fail(TextStatus::BufferTooSmall, at, static_cast<std::size_t>(q - out), in, n);
    std::memcpy(q, kReplacementCharacter, 3);
    q += 3;
    room -= 3;
    // One byte again, not the whole sequence: in windows-31j, 0x81 0x20 gives U+FFFD and then a
    // normal space.
    ++p;
    --left;
    ++r.replaced;
    resetIconv(cd_);
  }
  // Writes out what the converter still holds at the end of the text. Without this, a windows-1258
  // text ending in a base letter could lose that letter.
  if (iconv(descriptor(cd_), nullptr, nullptr, &q, &room) == static_cast<std::size_t>(-1))
    return fail(TextStatus::BufferTooSmall, n, static_cast<std::size_t>(q - out), in, n);
  r.written = static_cast<std::size_t>(q - out);
  return r;
}

// ---------------------------------------------------------------- encoder


TextResult TextEncoder::fail(TextStatus status, std::size_t offset, std::size_t written, const char* in,
                             std::size_t n) noexcept {
  TextResult r;
  r.status = status;
  r.offset = offset;
  r.written = written;
  char bytes[40];
  showBytes(in, n, offset, bytes, sizeof bytes);
  const char* name = encoding_ != nullptr ? encoding_->name : "(none)";
  switch (status) {
    case TextStatus::Unrepresentable:
      std::snprintf(error_, sizeof error_, "the character at offset %zu (%s) has no form in %s", offset, bytes,
                    name);
      break;
    case TextStatus::InvalidUtf8:
      std::snprintf(error_, sizeof error_, "bytes %s at offset %zu are not UTF-8", bytes, offset);
      break;
    case TextStatus::TooLong:
      std::snprintf(error_, sizeof error_, "the text does not fit: the character at offset %zu is past the limit",
                    offset);
      break;
    default:
      break;
  }
  return r;
}

bool TextEncoder::putReplacement(const EncodeOptions& options, char** out, std::size_t* left,
                                 TextResult* r) noexcept {
  std::string_view rep = options.replacement;
  // A plain "?" is copied where ASCII bytes are ASCII. In IBM037 it has to go through iconv, where
  // it becomes 0x6F.
  if (encoding_->scheme == ByteScheme::Utf8 || (encoding_->asciiBytes && firstNonAscii(rep.data(), rep.size()) == rep.size())) {
    if (firstInvalidUtf8(rep.data(), rep.size()) != rep.size()) {
      r->status = TextStatus::InvalidUtf8;
      return false;
    }
    if (rep.size() > *left) {
      r->status = TextStatus::TooLong;
      return false;
    }
    std::memcpy(*out, rep.data(), rep.size());
    *out += rep.size();
    *left -= rep.size();
    return true;
  }
  // Shares the descriptor with the text being encoded, which has just stopped at a bad character;
  // the replacement must start from the initial state.
  resetIconv(cd_);
  const char* p = rep.data();
  std::size_t pl = rep.size();
  // Works on copies, so the caller's position and room move only if the whole replacement was
  // converted.
  char* q = *out;
  std::size_t room = *left;
  if (runIconv(cd_, &p, &pl, &q, &room) == static_cast<std::size_t>(-1)) {
    r->status = errno == E2BIG ? TextStatus::TooLong : TextStatus::Unrepresentable;
    resetIconv(cd_);
    return false;
  }
  *out = q;
  *left = room;
  return true;
}

TextResult TextEncoder::encode(const char* in, std::size_t n, char* out, std::size_t capacity,
                               const EncodeOptions& options) noexcept {
  TextResult r;
  if (!available_) {
    r.status = TextStatus::Unavailable;
    if (error_[0] == '\0') std::snprintf(error_, sizeof error_, "no encoding opened");
    return r;
  }
  // Checked over the whole input before any output. From here on an iconv error other than E2BIG
  // can be blamed on the target encoding, and the skip further down can trust character lengths.
  std::size_t invalid = firstInvalidUtf8(in, n);
  if (invalid < n) return fail(TextStatus::InvalidUtf8, invalid, 0, in, n);
  if (n == 0) return r;

  // Copies: into UTF-8, or pure ASCII where ASCII bytes are ASCII.
  if (encoding_->scheme == ByteScheme::Utf8 || (encoding_->asciiBytes && firstNonAscii(in, n) == n)) {
    // Capacity 5 for a one-, a two- and a three-byte character keeps 3 bytes, as the last would
    // end at 6.
    std::size_t keep = n <= capacity ? n : characterBoundary(in, n, capacity, ByteScheme::Utf8);
    if (keep > 0) std::memcpy(out, in, keep);
    // The prefix that fits is already in out even when the call fails, and written says how long
    // it is.
    if (keep < n && !options.truncate) return fail(TextStatus::TooLong, keep, keep, in, n);
    r.written = keep;
    r.truncated = keep < n;
    return r;
  }

  resetIconv(cd_);
  const char* p = in;
  std::size_t left = n;
  char* q = out;
  std::size_t room = capacity;
  while (left > 0) {
    if (runIconv(cd_, &p, &left, &q, &room) != static_cast<std::size_t>(-1)) break;
    int e = errno;
    std::size_t at = static_cast<std::size_t>(p - in);
    std::size_t done = static_cast<std::size_t>(q - out);
    if (e == E2BIG) {
      // iconv stops before a character that does not fit whole.
      if (!options.truncate) return fail(TextStatus::TooLong, at, done, in, n);
      r.truncated = true;
      break;
    }
    if (options.bad == BadCharacters::Fail) return fail(TextStatus::Unrepresentable, at, done, in, n);
    TextResult rep;
    char* mark = q;
    if (!putReplacement(options, &q, &room, &rep)) {
      // With truncation asked for, a replacement that does not fit ends the text just as an
      // ordinary character would.
      if (rep.status == TextStatus::TooLong && options.truncate) {
        q = mark;
        r.truncated = true;
        break;
      }
      TextStatus why = rep.status == TextStatus::TooLong || rep.status == TextStatus::InvalidUtf8
                           ? rep.status
                           : TextStatus::Unrepresentable;
      // done was taken before the replacement was tried, so nothing from that attempt counts as
      // written.
      return fail(why, at, done, in, n);
    }
    char32_t cp;
    // Skips the whole character, unlike the decoder's single byte: a three-byte character gives
    // one replacement, not three.
    std::size_t len = decodeUtf8(p, left, &cp);
    if (len == 0) len = 1;  // not reached: the input was validated
    p += len;
    left -= len;
    ++r.replaced;
    // The replacement may have gone through the same descriptor, so the rest of the text starts
    // afresh.
    resetIconv(cd_);
  }
  r.written = static_cast<std::size_t>(q - out);
  return r;
}

}  // namespace kova
