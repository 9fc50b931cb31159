/*
 * Tests long-name records and short-name generation, mostly through tables of inputs with the
 * expected names and number of warnings. The first test runs the whole path: generate short names,
 * pair them with the long names, encode the record, parse it again, in both byte orders. The later
 * ones take parsing, applying, encoding and generating separately, then repeat generation for many
 * clashing names and for multi-byte encodings. Where exact names would be tedious to list, the
 * tests check properties instead: valid, unique, cut between characters, and the same on a second
 * run.
 */
#include "records/long_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "records/record_test_support.h"
#include "text/encoding_names.h"
#include "text/text_codec.h"

namespace kova {
namespace {

using kova_test::fromHex;
using kova_test::oppositeTextRecord;
using kova_test::payloadOf;
using kova_test::textPayloadOf;
using kova_test::toHex;

// The complete record, frame included, that the first test expects for its three pairs, least
// significant byte first; the opposite order is derived from it, so there is just one copy to
// maintain.
const char* const kHousehold =
    "07 00 00 00 0d 00 00 00 01 00 00 00 37 00 00 00"
    "41 47 45 3d 41 67 65 09 48 4f 55 53 45 48 4f 4c"
    "3d 48 6f 75 73 65 68 6f 6c 64 49 6e 63 6f 6d 65"
    "09 48 4f 55 53 45 48 5f 32 3d 48 6f 75 73 65 68"
    "6f 6c 64 53 69 7a 65";

std::vector<std::string> shortNamesOf(const std::vector<ShortNames>& names) {
  std::vector<std::string> out;
  for (const ShortNames& n : names) out.push_back(n.shortName);
  return out;
}

// Describes numeric variables never read from a file: with no previous name and width 0, neither
// the keeping of old names nor the naming of segments comes into play.
std::vector<ShortNameRequest> requests(const std::vector<std::string>& longNames) {
  std::vector<ShortNameRequest> out;
  for (const std::string& n : longNames) out.push_back({n, "", 0});
  return out;
}

TEST(LongNamesTest, WorkedExampleFromGeneratedShortNamesInBothByteOrders) {
  std::vector<std::string> longNames = {"Age", "HouseholdIncome", "HouseholdSize"};
  std::vector<ShortNames> shorts =
      generateShortNames(requests(longNames), NameEncoding::SingleByte);
  // "AGE" fits as it is. Both household names are cut to HOUSEHOL; the first in dictionary order
  // takes it, and the second is cut to 6 bytes to make room for "_2".
  ASSERT_EQ(shortNamesOf(shorts), (std::vector<std::string>{"AGE", "HOUSEHOL", "HOUSEH_2"}));
  std::vector<LongNamePair> pairs;
  for (std::size_t i = 0; i < longNames.size(); ++i)
    pairs.push_back({shorts[i].shortName, longNames[i]});
  EXPECT_TRUE(longNamesNeeded(pairs));

  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "opposite order" : "own order");
    std::string want = fromHex(kHousehold);
    // Encoder and parser are both held to the same expected bytes, so an error they share cannot
    // cancel out.
    if (swap) want = oppositeTextRecord(want);
    EXPECT_EQ(toHex(encodeLongNames(pairs, swap)), toHex(want));

    RecordWarnings warnings;
    std::vector<LongNamePair> got = parseLongNames(payloadOf(want, swap), warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(got.size(), 3u);
    // Order is checked too: the pairs come back in the order in which they were written.
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].shortName, pairs[i].shortName);
      EXPECT_EQ(got[i].longName, pairs[i].longName);
    }
  }
}

TEST(LongNamesTest, ParserToleratesAndSkips) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> want;
    std::size_t warnings;
  };
  const std::string longest(64, 'x');
  // The warning count separates what is tolerated silently (stray tabs, a NUL, blanks after a key)
  // from what is skipped and reported. The trailing NUL is added as a separate string, because one
  // inside a literal would end the text. In "A=Alpha, a=Other, A=Third" both later pairs repeat
  // the key, hence 2 warnings.
  const Case cases[] = {
      {"trailing tab", "A=Alpha\tB=Beta\t", {{"A", "Alpha"}, {"B", "Beta"}}, 0},
      {"trailing NUL",
       "A=Alpha\tB=Beta" + std::string(1, '\0'),
       {{"A", "Alpha"}, {"B", "Beta"}},
       0},
      {"empty pieces", "\tA=Alpha\t\tB=Beta", {{"A", "Alpha"}, {"B", "Beta"}}, 0},
      {"blanks after a key", "A   =Alpha", {{"A", "Alpha"}}, 0},
      {"no =", "A=Alpha\tBBeta\tC=Gamma", {{"A", "Alpha"}, {"C", "Gamma"}}, 1},
      {"empty key", "=Alpha\tB=Beta", {{"B", "Beta"}}, 1},
      {"empty value", "A=\tB=Beta", {{"B", "Beta"}}, 1},
      {"64 bytes", "A=" + longest, {{"A", longest}}, 0},
      {"65 bytes", "A=" + longest + "y\tB=Beta", {{"B", "Beta"}}, 1},
      {"second pair for a key", "A=Alpha\ta=Other\tA=Third", {{"A", "Alpha"}}, 2},
      {"= in the value is kept", "A=x=y", {{"A", "x=y"}}, 0},
      {"empty text", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordWarnings warnings;
    std::vector<LongNamePair> got = parseLongNames(textPayloadOf(c.text, 13), warnings);
    // An assertion, since the loop below indexes want by the positions of got.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].shortName, c.want[i].first);
      EXPECT_EQ(got[i].longName, c.want[i].second);
    }
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

TEST(LongNamesTest, ApplyingPairsToTheDictionary) {
  struct Case {
    const char* what;
    std::vector<LongNamePair> pairs;
    std::vector<std::string> shortNames;
    std::vector<std::string> want;
    std::size_t warnings;
  };
  // Each refused pair gives one warning, and its variable keeps its short name. Of the invalid
  // names "1st" starts with a digit, "two words" holds a blank and "and" is reserved. For "A=b"
  // the clash is with variable B, which has no pair and therefore holds its name from the start.
  const Case cases[] = {
      {"renames; variables without a pair keep their short name",
       {{"AGE", "Age"}, {"HOUSEHOL", "HouseholdIncome"}},
       {"AGE     ", "HOUSEHOL", "X"},
       {"Age", "HouseholdIncome", "X"},
       0},
      {"keys are looked up without regard to case",
       {{"age", "AgeInYears"}},
       {"AGE"},
       {"AgeInYears"},
       0},
      {"a key that names no variable", {{"NOPE", "Nope"}, {"A", "Alpha"}}, {"A"}, {"Alpha"}, 1},
      {"invalid names",
       {{"A", "1st"}, {"B", "two words"}, {"C", "and"}, {"D", "@ok"}},
       {"A", "B", "C", "D"},
       {"A", "B", "C", "@ok"},
       3},
      {"the same long name twice", {{"A", "Name"}, {"B", "NAME"}}, {"A", "B"}, {"Name", "B"}, 1},
      {"a long name that is another variable's short name",
       {{"A", "b"}},
       {"A", "B"},
       {"A", "B"},
       1},
      {"two pairs for one variable", {{"A", "First"}, {"a", "Second"}}, {"A"}, {"First"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordWarnings warnings;
    EXPECT_EQ(applyLongNames(c.pairs, c.shortNames, NameEncoding::SingleByte, warnings), c.want);
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

TEST(LongNamesTest, RecordNeededAndEncoderRefusals) {
  // Trailing blanks of the short name do not count as a difference.
  EXPECT_FALSE(longNamesNeeded({{"AGE", "AGE"}, {"X ", "X"}}));
  // A difference in case alone does count, since the variable record can hold only the upper-case
  // form.
  EXPECT_TRUE(longNamesNeeded({{"AGE", "AGE"}, {"X", "x"}}));
  EXPECT_EQ(encodeLongNames({}, false), "");
  // Each call breaks a single rule: a tab in the long name, "=" in the short one, an empty long
  // name, 65 bytes, and a short name of 9 bytes. The result is an empty string, not a record with
  // the pair left out.
  EXPECT_EQ(encodeLongNames({{"A", "a\tb"}}, false), "");
  EXPECT_EQ(encodeLongNames({{"A=", "ab"}}, false), "");
  EXPECT_EQ(encodeLongNames({{"A", ""}}, false), "");
  EXPECT_EQ(encodeLongNames({{"A", std::string(65, 'a')}}, false), "");
  EXPECT_EQ(encodeLongNames({{"ABCDEFGHI", "x"}}, false), "");
  // A short name as stored, blank-padded, loses its blanks.
  std::string rec = encodeLongNames({{"AGE     ", "Age"}}, false);
  // Skips the record's frame, leaving the text alone.
  EXPECT_EQ(rec.substr(kExtensionHeaderSize), "AGE=Age");
}

TEST(LongNamesTest, ShortNameGeneration) {
  struct Case {
    const char* what;
    std::vector<std::string> longNames;
    std::vector<std::string> want;
  };
  // In the third case ABCDEF_2 is a variable's own name and is placed in the pass for names that
  // fit, so abcdefghik finds k = 2 taken and moves on to 3. In the fourth, "_10" is one byte
  // longer than "_9", so the stem shrinks from NAMERO to NAMER. In the last, the number is the
  // variable's position, so "and" in second place becomes V2.
  const Case cases[] = {
      {"suffixes for clashes",
       {"mylongrootname1", "mylongrootname2", "mylongrootname3", "Age"},
       {"MYLONGRO", "MYLONG_2", "MYLONG_3", "AGE"}},
      {"short names are placed before cut ones",
       {"mylongrootname1", "MYLONGRO"},
       {"MYLONG_2", "MYLONGRO"}},
      {"a suffix that lands on a taken name moves on",
       {"abcdefghij", "ABCDEF_2", "abcdefghik"},
       {"ABCDEFGH", "ABCDEF_2", "ABCDEF_3"}},
      {"two-digit suffixes cut one byte more",
       {"nameroot01", "nameroot02", "nameroot03", "nameroot04", "nameroot05", "nameroot06",
        "nameroot07", "nameroot08", "nameroot09", "nameroot10", "nameroot11"},
       {"NAMEROOT", "NAMERO_2", "NAMERO_3", "NAMERO_4", "NAMERO_5", "NAMERO_6", "NAMERO_7",
        "NAMERO_8", "NAMERO_9", "NAMER_10", "NAMER_11"}},
      {"names that obey no rule get V and their position",
       {"1st", "and", "ok"},
       {"V1", "V2", "OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shortNamesOf(generateShortNames(requests(c.longNames), NameEncoding::SingleByte)),
              c.want);
  }
}

TEST(LongNamesTest, ShortNamesStayStableWhenAFileIsWrittenAgain) {
  std::vector<std::string> longNames = {"mylongrootname1", "mylongrootname2", "mylongrootname3"};
  std::vector<std::string> first =
      shortNamesOf(generateShortNames(requests(longNames), NameEncoding::SingleByte));

  // Read back and written again: the names as read are kept.
  std::vector<ShortNameRequest> again = requests(longNames);
  // Padded with blanks as a variable record stores it, so this also checks that the padding is
  // trimmed.
  for (std::size_t i = 0; i < again.size(); ++i) again[i].previousShortName = first[i] + "   ";
  EXPECT_EQ(shortNamesOf(generateShortNames(again, NameEncoding::SingleByte)), first);

  // The first variable deleted: the others keep theirs, although a fresh
  // file would give the second MYLONGRO.
  again.erase(again.begin());
  // Previous names are taken before anything else, so the free MYLONGRO is not handed out again.
  EXPECT_EQ(shortNamesOf(generateShortNames(again, NameEncoding::SingleByte)),
            (std::vector<std::string>{"MYLONG_2", "MYLONG_3"}));
  EXPECT_EQ(shortNamesOf(generateShortNames(requests({"mylongrootname2", "mylongrootname3"}),
                                            NameEncoding::SingleByte)),
            (std::vector<std::string>{"MYLONGRO", "MYLONG_2"}));

  // A previous name that is invalid or already taken is not kept.
  std::vector<ShortNameRequest> bad = {
      {"alpha", "no good", 0}, {"beta", "ALPHA", 0}, {"gamma", "ALPHA", 0}};
  // "no good" holds a blank and is dropped. beta comes before gamma and gets ALPHA, so alpha,
  // though its own name fits, finds it taken and gets ALPHA_2, while gamma falls back to its own
  // name.
  EXPECT_EQ(shortNamesOf(generateShortNames(bad, NameEncoding::SingleByte)),
            (std::vector<std::string>{"ALPHA_2", "ALPHA", "GAMMA"}));
}

TEST(LongNamesTest, SegmentNamesComeAfterAllVariables) {
  // COMMENT (300 wide) gets COMMENT1 for its second segment, as in the
  // worked example; a 600-wide LONGTEXT has two more segments.
  std::vector<ShortNameRequest> vars = {{"comment", "", 300}, {"longtext", "", 600}, {"x", "", 0}};
  std::vector<ShortNames> got = generateShortNames(vars, NameEncoding::SingleByte);
  EXPECT_EQ(got[0].shortName, "COMMENT");
  EXPECT_EQ(got[0].segmentNames, (std::vector<std::string>{"COMMENT1"}));
  // LONGTEXT fills all 8 bytes and gives up its last one for the digit; COMMENT has 7 and keeps
  // them.
  EXPECT_EQ(got[1].segmentNames, (std::vector<std::string>{"LONGTEX1", "LONGTEX2"}));
  EXPECT_TRUE(got[2].segmentNames.empty());

  // A variable named like a segment keeps its name, even when it comes
  // later in the dictionary; the segment moves on.
  vars = {{"comment", "", 300}, {"Comment1", "", 0}};
  got = generateShortNames(vars, NameEncoding::SingleByte);
  EXPECT_EQ(got[1].shortName, "COMMENT1");
  // COMMENT1 is taken, so the segment goes over to the "_k" names: COMMENT cut to 6 bytes, then
  // "_2".
  EXPECT_EQ(got[0].segmentNames, (std::vector<std::string>{"COMMEN_2"}));

  // 131 segments: three-digit numbers cut the name further.
  got = generateShortNames({{"maximal", "", 32767}}, NameEncoding::SingleByte);
  ASSERT_EQ(got[0].segmentNames.size(), 130u);
  // Index k holds the number k + 1: MAXIMAL and one digit fill 8 bytes, 10 leaves 6 for the name
  // and 130 leaves 5.
  EXPECT_EQ(got[0].segmentNames[8], "MAXIMAL9");
  EXPECT_EQ(got[0].segmentNames[9], "MAXIMA10");
  EXPECT_EQ(got[0].segmentNames[129], "MAXIM130");
}

TEST(LongNamesTest, ManyClashingNamesStayUniqueAndValid) {
  std::vector<ShortNameRequest> vars;
  // All 300 names begin with VERYLONG, so just the first gets the plain cut and the rest need
  // suffixes up to VERY_300. Every seventh variable is a very long string, whose segment names
  // compete for the same stems.
  for (int i = 0; i < 300; ++i)
    vars.push_back({"VeryLongCommonPrefix" + std::to_string(i), "", i % 7 == 0 ? 1000 : 8});
  std::vector<ShortNames> got = generateShortNames(vars, NameEncoding::SingleByte);
  std::set<std::string> seen;
  std::size_t total = 0;
  for (const ShortNames& n : got) {
    std::vector<std::string> all = n.segmentNames;
    all.push_back(n.shortName);
    for (const std::string& s : all) {
      EXPECT_TRUE(isValidShortName(s, NameEncoding::SingleByte)) << s;
      seen.insert(s);
      ++total;
    }
  }
  // The set drops duplicates, so equal counts mean that no variable or segment shares a name with
  // another.
  EXPECT_EQ(seen.size(), total);
  // The result depends on nothing but the arguments, so a second run must give the same names.
  EXPECT_EQ(shortNamesOf(generateShortNames(vars, NameEncoding::SingleByte)), shortNamesOf(got));
}

std::string encodedIn(const EncodingInfo& e, const std::string& utf8) {
  TextEncoder enc(e);
  // Four bytes of room for each input byte, plus four, so that a short buffer is not what makes
  // the encoding fail.
  std::string out(4 * utf8.size() + 4, '\0');
  const TextResult r = enc.encode(utf8.data(), utf8.size(), &out[0], out.size());
  // EXPECT, not ASSERT, because the fatal form can be used only in functions that return void.
  EXPECT_TRUE(r.ok()) << e.name << ": " << utf8;
  out.resize(r.written);
  return out;
}

// The text of name in e as UTF-8; empty with a failure when it does not
// decode.
std::string decodedFrom(const EncodingInfo& e, const std::string& name) {
  TextDecoder dec(e);
  std::string out(TextDecoder::maxDecodedSize(name.size()), '\0');
  // Asks for failure on bad characters: half a character left by a wrong cut then shows up as an
  // error instead of being replaced.
  const TextResult r = dec.decode(name.data(), name.size(), &out[0], out.size(), BadCharacters::Fail);
  EXPECT_TRUE(r.ok()) << e.name << ": \"" << toHex(name) << "\" does not decode";
  out.resize(r.ok() ? r.written : 0);
  return out;
}

// Works on the UTF-8 form, where a byte from a to z is always that letter. The names below have no
// accented Latin letters, so this matches what upperName does to them.
std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return s;
}

// Short and segment names made from Japanese and Chinese names in the
// multi-byte code pages: eight bytes of those cut inside a character, and
// their trail bytes include ASCII a-z and backslash (Shift_JIS "ビ" is
// 83 72, "表" 95 5C, "ソ" 83 5C), which must stay what they are. Every name
// decodes cleanly, is its variable's name upper-cased and cut between
// characters (with "_k" after a clash, the segment number after a segment's
// name), is unique, and comes back unchanged when the names are made again
// from the names read back.
TEST(LongNamesTest, MultiByteNamesAreNeverCutInsideACharacter) {
  // In Shift_JIS the first name is one byte and then two-byte characters: 8 bytes would split the
  // fifth character, so 7 stay. The second name clashes with it; "_2" leaves 6 bytes, and only 5
  // of them end at a boundary.
  const std::vector<std::string> japanese = {
      "x\u30c7\u30fc\u30bf\u5206\u6790",          // xデータ分析
      "x\u30c7\u30fc\u30bf\u5206\u985e",          // xデータ分類: the same first 8 bytes
      "\u30d3\u30eb\u540d\u79f0abc",              // ビル名称abc
      "\u8868\u793a\u30bd\u30d5\u30c8",           // 表示ソフト
      "\u8868\u793a\u30bd\u30d5\u30c8\u7248",     // 表示ソフト版
      "\u8868\u793a\u30bd\u30d5\u30c8\u8a2d\u5b9a"};  // 表示ソフト設定
  const std::vector<std::string> chinese = {
      "x\u6536\u5165\u6c34\u5e73\u8c03\u67e5",  // x收入水平调查
      "x\u6536\u5165\u6c34\u5e73\u7edf\u8ba1",  // x收入水平统计
      "\u5e74\u9f84a\u7ec4",                    // 年龄a组
      "\u5730\u533a\u540d\u79f0\u4ee3\u7801"};  // 地区名称代码
  const std::vector<std::string> traditional = {"x\u6536\u5165\u6c34\u6e96", "x\u6536\u5165\u6c34\u5e73",
                                                "\u5e74\u9f61\u7d44\u5225"};  // x收入水準, x收入水平, 年齡組別
  const struct {
    const char* encoding;
    const std::vector<std::string>* names;
  } cases[] = {{"windows-31j", &japanese}, {"EUC-JP", &japanese}, {"GBK", &chinese},
               {"GB18030", &chinese},      {"GB2312", &chinese},  {"Big5", &traditional},
               {"UTF-8", &japanese},       {"UTF-8", &chinese}};
  // The same names run through each encoding that can hold them. In UTF-8 these characters take
  // three bytes, so the cuts fall in other places than in the two-byte code pages.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const EncodingInfo* e = encodingByName(c.encoding);
    ASSERT_NE(e, nullptr);
    const NameEncoding ne = nameEncodingOf(*e);
    std::vector<ShortNameRequest> req;
    for (const std::string& n : *c.names) req.push_back({encodedIn(*e, n), "", 0});
    // A width of 600 on the last variable gives it two further segments, so segment names are cut
    // from multi-byte stems as well.
    req.back().width = 600;  // three segments
    const std::vector<ShortNames> got = generateShortNames(req, ne);
    ASSERT_EQ(got.size(), req.size());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE((*c.names)[i]);
      const std::string upper = upperAscii((*c.names)[i]);
      std::vector<std::string> all = {got[i].shortName};
      all.insert(all.end(), got[i].segmentNames.begin(), got[i].segmentNames.end());
      // Index 0 is the variable's short name and k from 1 up is segment k + 1, whose number is k.
      for (std::size_t k = 0; k < all.size(); ++k) {
        const std::string& name = all[k];
        EXPECT_LE(name.size(), kMaxShortName);
        EXPECT_TRUE(isValidShortName(name, ne)) << toHex(name);
        EXPECT_TRUE(seen.insert(name).second) << toHex(name) << " given twice";
        std::string text = decodedFrom(*e, name);
        // What precedes the "_k" is the start of the variable's name, what
        // precedes a segment's number (or its "_k") that of its short name.
        const std::string base = k == 0 ? upper : decodedFrom(*e, got[i].shortName);
        // Two extra segments at most, so the number is a single digit. It is removed from the
        // decoded text, where each ASCII byte is a character of its own.
        if (k > 0 && !text.empty() && text.back() == static_cast<char>('0' + k)) {
          text.pop_back();
        } else {
          // Only a "_" followed by nothing but digits is taken for a suffix; anything else is left
          // to be compared as part of the name.
          const std::size_t mark = text.rfind('_');
          if (mark != std::string::npos && mark > 0 && text.find_first_not_of("0123456789", mark + 1) == std::string::npos)
            text.resize(mark);
        }
        EXPECT_FALSE(text.empty());
        // Shows that what is left is a true beginning of the source name, so no character was
        // changed or replaced on the way.
        EXPECT_EQ(base.compare(0, text.size(), text), 0) << text << " does not begin " << base;
      }
    }
    ASSERT_EQ(got.back().segmentNames.size(), 2u);
    std::vector<ShortNameRequest> again = req;
    // Only the short names are handed back. The segment names are made anew, and they match
    // because they follow from the short name and the names already taken.
    for (std::size_t i = 0; i < again.size(); ++i) again[i].previousShortName = got[i].shortName;
    const std::vector<ShortNames> second = generateShortNames(again, ne);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(second[i].shortName, got[i].shortName);
      EXPECT_EQ(second[i].segmentNames, got[i].segmentNames);
    }
  }
  const EncodingInfo* sjis = encodingByName("windows-31j");
  ASSERT_NE(sjis, nullptr);
  // The byte 72 is "r" in ASCII but here the second half of a character, so it must not become 52,
  // while the letters after it do change. The literal is split because a hex escape runs on
  // through every following hex digit, and "a" and "b" are such digits.
  EXPECT_EQ(upperName("\x83\x72" "ab", NameEncoding::ShiftJis), "\x83\x72" "AB");
  EXPECT_FALSE(isValidShortName("AB\x83", NameEncoding::ShiftJis));  // ends inside a character
  // The second byte of the first character is 5C, a backslash in ASCII. Inside the character it is
  // accepted; on its own, as in the next check, it is refused.
  EXPECT_TRUE(isValidLongName("\x95\x5c\x8e\xa6", NameEncoding::ShiftJis));  // 表示
  EXPECT_FALSE(isValidLongName("A\\B", NameEncoding::ShiftJis));
}

TEST(LongNamesTest, Utf8NamesAreNeverCutInsideACharacter) {
  // "Aéééééé" upper-cased is "AÉÉÉÉÉÉ" (13 bytes): 8 bytes would split the
  // fourth É, so the cut keeps 7; the next clash keeps 5 bytes and "_2".
  const std::string e = "\xc3\xa9", E = "\xc3\x89";
  std::vector<ShortNames> got =
      generateShortNames(requests({"A" + e + e + e + e + e + e, "A" + e + e + e + e + e + e + "x",
                                   "\xc3\xa4"
                                   "bc"}),
                         NameEncoding::Utf8);
  // The third name takes 4 bytes and fits, so only its letters change; the accented one keeps its
  // length of two bytes.
  EXPECT_EQ(shortNamesOf(got), (std::vector<std::string>{"A" + E + E + E, "A" + E + E + "_2",
                                                         "\xc3\x84"
                                                         "BC"}));

  // Small letters and accented ones are fine in a long name; only short names have to be upper
  // case.
  EXPECT_TRUE(
      isValidLongName("Gr\xc3\xb6\xc3\x9f"
                      "e",
                      NameEncoding::Utf8));
  EXPECT_FALSE(isValidLongName("Gr\xc3", NameEncoding::Utf8));  // ends inside a character
  EXPECT_FALSE(
      isValidShortName("\xa9"
                       "AB",
                       NameEncoding::Utf8));                 // starts inside one
  EXPECT_FALSE(isValidShortName("Ab", NameEncoding::Utf8));  // not upper case
  // The limit counts bytes: 65 is refused and 64, on the next line, is the longest name allowed.
  EXPECT_FALSE(isValidLongName(std::string(65, 'a'), NameEncoding::Utf8));
  EXPECT_TRUE(isValidLongName(std::string(64, 'a'), NameEncoding::Utf8));
}

}  // namespace
}  // namespace kova
