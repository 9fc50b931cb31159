/*
 * Checks both converters and the boundary function against the real iconv, so the results depend
 * on the encodings installed. Fixed samples and case tables pin down exact bytes, offsets and
 * statuses, while a seeded random test checks general properties over the whole encoding table.
 * Two helpers size the buffers and return what was written, and the tests go through them except
 * where a short or fixed buffer is the point. Converters are often reused for a second call after
 * a failed one, which also checks that no state carries over.
 */
#include "text/text_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "text/utf8.h"

namespace kova {
namespace {

// Throws for an unknown name, which GoogleTest reports as a failure of the running test, instead
// of binding a reference to null.
const EncodingInfo& enc(const char* name) {
  const EncodingInfo* e = encodingByName(name);
  if (e == nullptr) throw std::runtime_error(std::string("no encoding ") + name);
  return *e;
}

// Decodes with a buffer of maxDecodedSize; the result's bytes or a marker.
std::string decodeAll(TextDecoder& d, const std::string& in, TextResult* r,
                      BadCharacters bad = BadCharacters::Fail) {
  // The extra byte keeps the buffer non-empty for empty input.
  std::vector<char> out(TextDecoder::maxDecodedSize(in.size()) + 1);
  *r = d.decode(in.data(), in.size(), out.data(), out.size(), bad);
  // written is also set on failure, so a failed call returns the prefix converted up to then.
  return std::string(out.data(), r->written);
}

std::string encodeAll(TextEncoder& e, const std::string& in, TextResult* r,
                      const EncodeOptions& o = EncodeOptions(), std::size_t capacity = 1024) {
  // The encoder is told capacity, not the real size; the extra byte only keeps the buffer
  // non-empty when the capacity is 0.
  std::vector<char> out(capacity + 1);
  *r = e.encode(in.data(), in.size(), out.data(), capacity, o);
  return std::string(out.data(), r->written);
}

// Texts with their bytes in a file encoding, taken from the code charts.
struct Sample {
  const char* encoding;
  const char* utf8;
  // Built from a literal, so it would end at a zero byte; the samples contain none.
  std::string bytes;
};

const Sample kSamples[] = {
    {"windows-1252", "Gr\u00F6\u00DFe \u00FCber 5 \u20AC, na\u00EFve caf\u00E9", "Gr\xF6\xDF" "e \xFC" "ber 5 \x80, na\xEFve caf\xE9"},
    {"windows-1252", "\u201Cquoted\u201D \u2013 \u0160\u0161\u017D\u017E\u0178", "\x93quoted\x94 \x96 \x8A\x9A\x8E\x9E\x9F"},
    {"ISO-8859-2", "Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144",
     "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1"},
    {"ISO-8859-2", "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148",
     "P\xF8\xEDli\xB9 \xBElu\xBBou\xE8k\xFD k\xF9\xF2"},
    {"windows-31j", "\u65E5\u672C\u8A9E", "\x93\xFA\x96\x7B\x8C\xEA"},
    // 0x5C as a second byte, a half-width katakana, a backslash and a tilde.
    {"windows-31j", "\u8868\uFF71\\~", "\x95\x5C\xB1\\~"},
    {"GBK", "\u4E2D\u6587 abc", "\xD6\xD0\xCE\xC4 abc"},
    {"Big5", "\u4E2D\u6587", "\xA4\xA4\xA4\xE5"},
    {"EUC-KR", "\uD55C\uAD6D\uC5B4", "\xC7\xD1\xB1\xB9\xBE\xEE"},
    {"cp949", "\uD55C\uAD6D\uC5B4", "\xC7\xD1\xB1\xB9\xBE\xEE"},
    {"UTF-8", "\u65E5\u672C \u00E9 \U0001F600", "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 \xF0\x9F\x98\x80"},
    {"IBM037", "Hello?", "\xC8\x85\x93\x93\x96\x6F"},
    {"windows-31j", "plain ASCII only", "plain ASCII only"},
};

TEST(TextCodec, RoundTripsRealTexts) {
  // Each direction is compared with the listed bytes, not just with the other direction, as two
  // errors that cancel out would survive a pure round trip. The IBM037 entry would fail if its
  // ASCII input were copied unconverted, and the last entry is plain ASCII in a multibyte
  // encoding.
  for (const Sample& s : kSamples) {
    TextEncoder e(enc(s.encoding));
    TextDecoder d(enc(s.encoding));
    // Stops the test here with the open error, as the comparisons below would say nothing useful
    // without a conversion.
    ASSERT_TRUE(e.available()) << e.lastError();
    ASSERT_TRUE(d.available()) << d.lastError();
    TextResult r;
    EXPECT_EQ(encodeAll(e, s.utf8, &r), s.bytes) << s.encoding << ": " << s.utf8;
    EXPECT_TRUE(r.ok()) << e.lastError();
    EXPECT_EQ(r.replaced, 0u);
    EXPECT_EQ(decodeAll(d, s.bytes, &r), s.utf8) << s.encoding << ": " << s.utf8;
    EXPECT_TRUE(r.ok()) << d.lastError();
  }
}

TEST(TextCodec, UndecodableBytesGiveTheirOffsetOrAreReplaced) {
  struct Case {
    const char* encoding;
    std::string bytes;
    // Counted in input bytes, at the start of the bad sequence: for a lead byte with a wrong trail
    // it is the lead byte's position.
    std::size_t offset;
    std::string replaced;  // UTF-8 after replacement
  } cases[] = {
      {"windows-1252", "ab\x81" "c", 2, "ab\uFFFD" "c"},
      {"US-ASCII", "ok \xE9!", 3, "ok \uFFFD!"},
      // windows-1258 holds "a" back for a possible accent: it must survive.
      {"windows-1258", "xa\x81" "b", 2, "xa\uFFFD" "b"},
      // A lead byte cut off by the end, and one followed by a byte that is no trail.
      {"windows-31j", "\x93\xFA\x93", 2, "\u65E5\uFFFD"},
      {"windows-31j", "a\x81\x20" "b", 1, "a\uFFFD b"},
      {"GBK", "\xD6\xD0\xFF", 2, "\u4E2D\uFFFD"},
      // UTF-8: a cut sequence, an overlong form, a surrogate, a stray continuation.
      {"UTF-8", "a\xC3(", 1, "a\uFFFD("},
      {"UTF-8", "\xC0\xAFx", 0, "\uFFFD\uFFFDx"},
      {"UTF-8", "x\xED\xA0\x80", 1, "x\uFFFD\uFFFD\uFFFD"},
      {"UTF-8", "\xC3\xA9\x80", 2, "\u00E9\uFFFD"},
      {"UTF-8", "\xF4\x90\x80\x80", 0, "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  // Each case runs twice on one decoder, first strict and then replacing. The second run starts
  // after a failure, so it would show leftover converter state.
  for (const Case& c : cases) {
    TextDecoder d(enc(c.encoding));
    TextResult r;
    decodeAll(d, c.bytes, &r);
    EXPECT_EQ(r.status, TextStatus::Undecodable) << c.encoding << " " << c.offset;
    EXPECT_EQ(r.offset, c.offset) << c.encoding << ": " << d.lastError();
    // The message must carry the same offset as the result.
    std::string where = "offset " + std::to_string(c.offset);
    EXPECT_NE(std::strstr(d.lastError(), where.c_str()), nullptr) << d.lastError();

    std::string out = decodeAll(d, c.bytes, &r, BadCharacters::Replace);
    EXPECT_TRUE(r.ok()) << c.encoding;
    EXPECT_EQ(out, c.replaced) << c.encoding << " " << c.offset;
    // Only a lower bound, because the count differs by case: one for the cut 0x93, four for 0xF4
    // 0x90 0x80 0x80.
    EXPECT_GE(r.replaced, 1u);
  }
}

TEST(TextCodec, UnrepresentableCharactersOnTheWayOut) {
  struct Case {
    const char* encoding;
    const char* utf8;
    // An offset into the UTF-8 input, not the output: the second character of the windows-31j case
    // is at 3, though only two bytes have been written before it.
    std::size_t offset;
    std::string replaced;  // in the file encoding, with "?"
  } cases[] = {
      {"windows-1252", "\u65E5\u672C", 0, "??"},
      {"ISO-8859-2", "a\u20ACb", 1, "a?b"},
      {"US-ASCII", "caf\u00E9s", 3, "caf?s"},
      {"windows-31j", "\u65E5\u00E9", 3, "\x93\xFA?"},
      {"GBK", "x\U0001F600y", 1, "x?y"},
      {"IBM037", "a\u4E2D", 1, "\x81\x6F"},  // EBCDIC '?' is 0x6F
  };
  for (const Case& c : cases) {
    TextEncoder e(enc(c.encoding));
    TextResult r;
    encodeAll(e, c.utf8, &r);
    EXPECT_EQ(r.status, TextStatus::Unrepresentable) << c.encoding << ": " << c.utf8;
    EXPECT_EQ(r.offset, c.offset) << c.encoding << ": " << e.lastError();
    EncodeOptions o;
    o.bad = BadCharacters::Replace;
    EXPECT_EQ(encodeAll(e, c.utf8, &r, o), c.replaced) << c.encoding;
    EXPECT_TRUE(r.ok());
    EXPECT_GE(r.replaced, 1u);
  }

  // A replacement the encoding cannot hold either is refused, not written.
  TextEncoder latin2(enc("ISO-8859-2"));
  EncodeOptions euro;
  euro.bad = BadCharacters::Replace;
  euro.replacement = "\u20AC";
  TextResult r;
  // The euro sign fails twice here, first as text and then as its own replacement, and the second
  // failure ends the call.
  encodeAll(latin2, "a\u20ACb", &r, euro);
  EXPECT_EQ(r.status, TextStatus::Unrepresentable);
  // Not ASCII, so this replacement is converted by iconv rather than copied: two bytes in UTF-8,
  // one in ISO-8859-2.
  euro.replacement = "\u00A4";  // the currency sign it has: 0xA4
  EXPECT_EQ(encodeAll(latin2, "a\u20ACb", &r, euro), "a\xA4" "b");
}

TEST(TextCodec, InputThatIsNotUtf8IsRefusedBeforeConverting) {
  // Covers the encoding that is only copied as well as a single-byte and a multibyte one.
  for (const char* name : {"UTF-8", "windows-1252", "windows-31j"}) {
    TextEncoder e(enc(name));
    TextResult r;
    EncodeOptions o;
    // Replacement is meant for characters the target lacks; it must not hide malformed input. 0xE9
    // opens a three-byte sequence in UTF-8, but "c" cannot continue it, so the error is at offset
    // 2.
    o.bad = BadCharacters::Replace;
    encodeAll(e, "ab\xE9" "cd", &r, o);
    EXPECT_EQ(r.status, TextStatus::InvalidUtf8) << name;
    EXPECT_EQ(r.offset, 2u) << name;
  }
}

TEST(TextCodec, TooLongUnlessTruncationIsAsked) {
  struct Case {
    const char* encoding;
    const char* utf8;
    std::size_t limit;
    std::string truncated;
  } cases[] = {
      // a (1) e-acute (2) 日 (3) in UTF-8
      {"UTF-8", "a\u00E9\u65E5", 1, "a"},
      {"UTF-8", "a\u00E9\u65E5", 2, "a"},
      {"UTF-8", "a\u00E9\u65E5", 3, "a\u00E9"},
      {"UTF-8", "a\u00E9\u65E5", 5, "a\u00E9"},
      {"UTF-8", "\U0001F600", 3, ""},
      // a (1) 日 (2) 本 (2) in windows-31j
      {"windows-31j", "a\u65E5\u672C", 2, "a"},
      {"windows-31j", "a\u65E5\u672C", 3, "a\x93\xFA"},
      {"windows-31j", "a\u65E5\u672C", 4, "a\x93\xFA"},
      {"GBK", "\u4E2D\u6587", 3, "\xD6\xD0"},
      {"windows-1252", "abc\u20AC", 3, "abc"},
      {"windows-31j", "abcdef", 4, "abcd"},  // the ASCII copy
  };
  // The same limit is tried without and with truncation: the first must fail with TooLong, the
  // second must succeed and set truncated. An empty result is valid too, as for a four-byte
  // character with limit 3.
  for (const Case& c : cases) {
    TextEncoder e(enc(c.encoding));
    TextResult r;
    encodeAll(e, c.utf8, &r, EncodeOptions(), c.limit);
    EXPECT_EQ(r.status, TextStatus::TooLong) << c.encoding << " " << c.limit;
    EncodeOptions cut;
    cut.truncate = true;
    EXPECT_EQ(encodeAll(e, c.utf8, &r, cut, c.limit), c.truncated) << c.encoding << " " << c.limit;
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.truncated);
  }
  // Exactly full is not truncated.
  TextEncoder sjis(enc("windows-31j"));
  EncodeOptions cut;
  cut.truncate = true;
  TextResult r;
  // One byte plus two fill the limit of 3 exactly. iconv uses up all the input and never reports a
  // lack of room, so truncated stays false.
  EXPECT_EQ(encodeAll(sjis, "a\u65E5", &r, cut, 3), "a\x93\xFA");
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.truncated);
}

// characterBoundary on bytes already in the file's encoding: at every limit
// the prefix decodes completely (no cut character) and the next character
// would not fit.
TEST(TextCodec, BoundaryNeverCutsACharacter) {
  // The second field is left empty because this test uses only the encoding and the bytes.
  const Sample texts[] = {
      {"UTF-8", "", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z\xE2\x82\xAC"},
      {"windows-31j", "", "a\x95\x5C\x93\xFA\xB1\\\x96\x7B\x81\x40x"},  // trail 0x5C, half-width, ideographic space
      {"GBK", "", "\xD6\xD0" "a\xCE\xC4\x81\x40" "b"},                 // trail 0x40 is ASCII '@'
      {"Big5", "", "\xA4\xA4" "a\xA4\x40\xA4\xE5"},
      {"cp949", "", "\xC7\xD1\x8C\x63" "a\xB1\xB9"},
      {"EUC-KR", "", "\xC7\xD1" "a\xB1\xB9"},
      {"EUC-JP", "", "\xC6\xFC" "a\x8E\xB1\xCB\xDC"},
      {"GB18030", "", "\x81\x30\x81\x30" "a\xD6\xD0"},
  };
  for (const Sample& t : texts) {
    const EncodingInfo& e = enc(t.encoding);
    TextDecoder d(e);
    TextResult whole;
    decodeAll(d, t.bytes, &whole);
    // If the full text did not decode, a failing prefix would prove nothing about the cut.
    ASSERT_TRUE(whole.ok()) << t.encoding << ": " << d.lastError();
    // Starts at 0, where the prefix must be empty, and goes one past the size, where the limit no
    // longer matters.
    for (std::size_t limit = 0; limit <= t.bytes.size() + 1; ++limit) {
      std::size_t cut = characterBoundary(t.bytes.data(), t.bytes.size(), limit, e.scheme);
      ASSERT_LE(cut, limit);
      ASSERT_LE(cut, t.bytes.size());
      TextResult r;
      decodeAll(d, t.bytes.substr(0, cut), &r);
      EXPECT_TRUE(r.ok()) << t.encoding << " limit " << limit << " cut " << cut;
      if (cut < t.bytes.size()) {
        // The smallest longer prefix that decodes is longer than the limit.
        std::size_t next = cut + 1;
        // With "a" 0x95 0x5C and limit 2 the cut is 1. The two-byte prefix ends inside a character
        // and does not decode, the three-byte one does, so next is 3, above the limit. If no
        // shorter prefix decodes, next ends at the full size, which is known to decode.
        while (next < t.bytes.size()) {
          decodeAll(d, t.bytes.substr(0, next), &r);
          if (r.ok()) break;
          ++next;
        }
        EXPECT_GT(next, limit) << t.encoding << " limit " << limit << " cut " << cut;
      }
    }
  }
}

// Random bytes through every encoding of the table: decoding with
// replacement always succeeds and gives valid UTF-8; encoding that back with
// replacement and truncation stays within the limit, and cutting the result
// at any limit with characterBoundary leaves text that decodes (the table's
// byte schemes agree with iconv).
TEST(TextCodec, RandomBytesInEveryEncoding) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(20261221);
  std::size_t count = 0;
  const EncodingInfo* table = knownEncodings(&count);
  for (std::size_t k = 0; k < count; ++k) {
    const EncodingInfo& e = table[k];
    TextDecoder d(e);
    TextEncoder en(e);
    ASSERT_TRUE(d.available() && en.available()) << e.name;
    for (int round = 0; round < 150; ++round) {
      // Lengths from 0 to 40, so empty input is covered as well.
      std::string bytes(rng() % 41, '\0');
      // About half the bytes are drawn from 0x81 to 0xFE, where the multibyte schemes have lead
      // bytes; the others can be any value. That makes both complete characters and broken
      // sequences common.
      for (char& b : bytes) b = static_cast<char>(rng() % 2 == 0 ? 0x81 + rng() % 0x7E : rng() % 256);
      TextResult strict;
      decodeAll(d, bytes, &strict);
      // Undecodable is the only failure allowed. BufferTooSmall would mean that maxDecodedSize()
      // is too small for this encoding.
      ASSERT_TRUE(strict.ok() || strict.status == TextStatus::Undecodable) << e.name;
      if (!strict.ok()) {
        ASSERT_LT(strict.offset, bytes.size()) << e.name;
      }
      TextResult r;
      std::string utf8 = decodeAll(d, bytes, &r, BadCharacters::Replace);
      ASSERT_TRUE(r.ok()) << e.name;
      // The encoder below refuses malformed UTF-8, so this also ensures that a later failure is
      // its own.
      ASSERT_EQ(firstInvalidUtf8(utf8.data(), utf8.size()), utf8.size()) << e.name;

      EncodeOptions o;
      o.bad = BadCharacters::Replace;
      o.truncate = true;
      // Input of up to 40 bytes often needs more than 16 again, so truncation happens regularly.
      // U+FFFD from the step before becomes "?" where the encoding lacks it.
      std::string back = encodeAll(en, utf8, &r, o, 16);
      ASSERT_TRUE(r.ok()) << e.name << ": " << en.lastError();
      ASSERT_LE(back.size(), 16u);
      for (std::size_t limit = 0; limit <= back.size(); ++limit) {
        std::size_t cut = characterBoundary(back.data(), back.size(), limit, e.scheme);
        ASSERT_LE(cut, limit);
        TextResult pr;
        decodeAll(d, back.substr(0, cut), &pr);
        // Strict decoding fails if the byte scheme sees a character end where iconv does not.
        ASSERT_TRUE(pr.ok()) << e.name << " limit " << limit << ": " << d.lastError();
      }
    }
  }
}

TEST(TextCodec, DecodeReportsAShortBuffer) {
  for (const char* name : {"UTF-8", "windows-1252", "GBK"}) {
    TextDecoder d(enc(name));
    TextEncoder e(enc(name));
    TextResult r;
    // Four bytes in windows-1252 and eight in the other two, but eight bytes of UTF-8 in each case
    // once decoded.
    std::string bytes = encodeAll(e, "\u00E9\u00E9\u00E9\u00E9", &r);  // é fits windows-1252 and GBK
    ASSERT_TRUE(r.ok()) << name;
    // Room for two of the two-byte characters but not for a third.
    char out[5];
    r = d.decode(bytes.data(), bytes.size(), out, sizeof out);
    EXPECT_EQ(r.status, TextStatus::BufferTooSmall) << name;
    // Only an upper bound: the copying path writes nothing of a run that does not fit, while the
    // iconv path keeps the characters before the stop.
    EXPECT_LE(r.written, sizeof out);
  }
}

TEST(TextCodec, UnavailableConversionIsReportedNotCrashed) {
  // Declared before the converters, which keep its address, so it is destroyed after them.
  const EncodingInfo bogus = {"x-nowhere", "NO-SUCH-CHARSET-KOVA", 0, ByteScheme::SingleByte, true};
  TextDecoder d(bogus);
  TextEncoder e(bogus);
  EXPECT_FALSE(d.available());
  EXPECT_FALSE(e.available());
  // The message holds both the display name and the iconv name; the two checks look for one each.
  EXPECT_NE(std::strstr(d.lastError(), "x-nowhere"), nullptr) << d.lastError();
  EXPECT_NE(std::strstr(e.lastError(), "NO-SUCH-CHARSET-KOVA"), nullptr) << e.lastError();
  char out[16];
  EXPECT_EQ(d.decode("abc", 3, out, sizeof out).status, TextStatus::Unavailable);
  EXPECT_EQ(e.encode("abc", 3, out, sizeof out).status, TextStatus::Unavailable);

  // Never opened, unlike the two above, whose open failed; both states must give the same status.
  TextDecoder none;
  EXPECT_FALSE(none.available());
  EXPECT_EQ(none.decode("abc", 3, out, sizeof out).status, TextStatus::Unavailable);
  // Reopening with a real encoding makes it usable.
  EXPECT_TRUE(none.open(enc("GBK")));
  EXPECT_TRUE(none.decode("abc", 3, out, sizeof out).ok());
}

TEST(TextCodec, ConvertersOnSeparateThreads) {
  // The converters are created inside the thread, because one object must not be shared between
  // threads.
  auto work = [](const char* name, const char* utf8, bool* ok) {
    TextEncoder e(enc(name));
    TextDecoder d(enc(name));
    *ok = e.available() && d.available();
    // Ends at the first mismatch, which leaves *ok false for the check after the join.
    for (int i = 0; i < 2000 && *ok; ++i) {
      TextResult r;
      std::string bytes = encodeAll(e, utf8, &r);
      *ok = r.ok() && decodeAll(d, bytes, &r) == utf8 && r.ok();
    }
  };
  // Each thread writes only its own element, so no lock is needed.
  bool ok[4] = {};
  std::thread t[] = {
      std::thread(work, "windows-31j", "\u65E5\u672C\u8A9E abc", &ok[0]),
      std::thread(work, "GBK", "\u4E2D\u6587", &ok[1]),
      std::thread(work, "ISO-8859-2", "Za\u017C\u00F3\u0142\u0107", &ok[2]),
      std::thread(work, "windows-1252", "Gr\u00F6\u00DFe \u20AC", &ok[3]),
  };
  // The results may be read only after the join, and destroying a thread that is still joinable
  // would end the program.
  for (std::thread& th : t) th.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace
}  // namespace kova
