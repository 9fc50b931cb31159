// The character encodings a file may use, by the names and numbers files
// carry for them: the character code in record 7/3 and the name in record
// 7/20. Each known encoding has one entry in a fixed table; an entry gives
// its display name (what a writer puts in 7/20), the name glibc's iconv opens,
// the character code a writer puts in 7/3, and how its bytes form characters.
//
// Name lookup ignores ASCII case and the separators '-', '_', '.' and blank,
// so "UTF8", "utf-8" and "Utf_8" are one name, as are "Shift_JIS" and
// "SHIFT-JIS". "cp<N>", "windows-<N>", "ibm<N>" and "ms<N>" name the encoding
// whose character code is N when the table has one.
#ifndef KOVA_TEXT_ENCODING_NAMES_H
#define KOVA_TEXT_ENCODING_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kova {

// How the bytes of an encoding group into characters. Scanning from the
// start of a text is always safe; scanning backwards is not for the
// double-byte schemes, whose second bytes may look like first bytes.
enum class ByteScheme : std::uint8_t {
  SingleByte,    // one byte, one character
  Utf8,          // 1 to 4 bytes, lead byte gives the length
  ShiftJis,      // lead 0x81..0x9F or 0xE0..0xFC, then one byte (may be ASCII)
  DoubleByte,    // lead 0x81..0xFE, then one byte (may be ASCII): GBK, Big5, UHC
  Gb18030,       // as DoubleByte, or four bytes when the second is 0x30..0x39
  Euc,           // lead 0xA1..0xFE, then one byte of 0xA1..0xFE: EUC-KR, EUC-CN
  EucJp,         // 0x8E + 1 byte, 0x8F + 2 bytes, 0xA1..0xFE + 1 byte
};

struct EncodingInfo {
  const char* name;             // display name, written in 7/20: "windows-1252"
  const char* iconvName;        // name for iconv_open: "CP1252"
  std::int32_t characterCode;   // value written in 7/3: 1252
  ByteScheme scheme;
  bool asciiBytes;              // every byte below 0x80 is that ASCII character
};

// The entry for a 7/20 name or any alias of it; null when unknown. Trailing
// NULs and blanks of name are ignored.
const EncodingInfo* encodingByName(std::string_view name) noexcept;

// The entry for a 7/3 character code; null for 0, 2 (unreliable), 3 (8-bit,
// no code page named) and codes the table does not know. Code 1 (EBCDIC, page
// not stated) gives IBM037 and code 4 (DEC Kanji) gives EUC-JP; both are best
// guesses, see encoding_choice.h.
const EncodingInfo* encodingByCharacterCode(std::int32_t code) noexcept;

// The entries used most often by name.
const EncodingInfo& utf8Encoding() noexcept;
const EncodingInfo& windows1252Encoding() noexcept;

// The whole table, for listing and tests.
const EncodingInfo* knownEncodings(std::size_t* count) noexcept;

// The names an entry answers to besides its display name, as a list of
// NUL-terminated strings ended by an empty one; never null.
const char* const* encodingAliases(const EncodingInfo& encoding) noexcept;

// What a writer puts into the file for an encoding: both, always.
struct EncodingMarks {
  std::int32_t characterCode;  // 8th value of 7/3
  std::string_view recordName; // payload of 7/20
};
EncodingMarks writerMarks(const EncodingInfo& encoding) noexcept;

// Whether two encodings are the same table entry (aliases resolve to one).
inline bool sameEncoding(const EncodingInfo& a, const EncodingInfo& b) noexcept { return &a == &b; }

}  // namespace kova

#endif
