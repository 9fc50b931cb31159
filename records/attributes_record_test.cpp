/*
 * Checks that the 7/17 and 7/18 attribute texts survive emitting and parsing, and pins down what
 * the parsers and the merger keep, replace or refuse. Most tests turn a result into one line
 * through the two describe overloads and compare it with an expected line, so order, spelling and
 * roles all count. payloadOf checks and strips the head where a test starts from whole record
 * bytes; other tests hand payload text straight to a parser. The views parser is measured against
 * the merging parser instead of fixed results. The tests share only constant example records, so
 * they can run in any order.
 */
#include "records/attributes_record.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/extension_framing.h"
#include "records/record_test_util.h"

namespace kova {
namespace {

using kova_test::hexBytes;
using kova_test::toHex;

// Attributes as one line, values in brackets, for comparisons that show the
// whole difference: Origin=[survey 2024] Tags=[a|it's].
std::string describe(const std::vector<Attribute>& attributes) {
  // Even an attribute without name or values adds "=[]", so an empty s marks the first item and
  // the blank falls only between items. One empty value prints as nothing between the brackets, as
  // in b=[].
  std::string s;
  for (const Attribute& a : attributes) {
    if (!s.empty()) s += ' ';
    s += a.name + "=[";
    for (std::size_t i = 0; i < a.values.size(); ++i) s += (i ? "|" : "") + a.values[i];
    s += ']';
  }
  return s;
}

// Age{role=target} HouseholdIncome{role=input Unit=[EUR]}
std::string describe(const std::vector<VariableAttributes>& variables) {
  std::string s;
  for (const VariableAttributes& v : variables) {
    if (!s.empty()) s += ' ';
    s += v.variable + "{";
    std::string inner;
    // A missing role prints nothing and an explicit input prints role=input. The two therefore
    // compare as different, although effectiveRole gives Input for both.
    if (v.role) inner = std::string("role=") + roleName(*v.role);
    const std::string attrs = describe(v.attributes);
    if (!attrs.empty()) inner += (inner.empty() ? "" : " ") + attrs;
    s += inner + "}";
  }
  return s;
}

// The record at bytes (head and payload) after checking its head.
std::string_view payloadOf(const std::string& bytes, bool swap, std::int32_t subtype) {
  // The result is a view into bytes, so the caller's string must outlive it; callers pass named
  // strings, not temporaries. The checks are EXPECT because ASSERT returns without a value and
  // does not compile in a function that returns one.
  ExtensionHeader head;
  std::string_view payload;
  EXPECT_TRUE(splitExtensionRecord(bytes, swap, head, payload));
  EXPECT_EQ(head.subtype, subtype);
  EXPECT_EQ(head.size, 1);
  // With element size 1 the count is the text length in bytes. The file example has 55 bytes in
  // all, 16 of them head, which leaves 39.
  EXPECT_EQ(static_cast<std::size_t>(head.count), bytes.size() - 16);
  return payload;
}

// The worked examples, little-endian as dumped; the big-endian record has
// the same text behind a reversed head.
const std::string kFileExample = hexBytes({
    "07 00 00 00 11 00 00 00 01 00 00 00 27 00 00 00",
    "4f 72 69 67 69 6e 28 27 73 75 72 76 65 79 20 32",  // Origin('survey 2
    "30 32 34 27 0a 29 54 61 67 73 28 27 61 27 0a 27",  // 024'.)Tags('a'.'
    "69 74 27 73 27 0a 29",                             // it's'.)
});
// The integers 7, 17, 1 and 39, most significant byte first. The 39 bytes are 22 for Origin and 17
// for Tags, with each quote, line feed and parenthesis counted.
const std::string kFileExampleHeadBE = hexBytes({"00 00 00 07 00 00 00 11 00 00 00 01 00 00 00 27"});

// The count 0x39 is 57: 16 bytes for Age with its role, 1 for the slash, 16 for HouseholdIncome
// and its colon, then 12 for its role and 12 for Unit.
const std::string kVariableExample = hexBytes({
    "07 00 00 00 12 00 00 00 01 00 00 00 39 00 00 00",
    "41 67 65 3a 24 40 52 6f 6c 65 28 27 31 27 0a 29",  // Age:$@Role('1'.)
    "2f 48 6f 75 73 65 68 6f 6c 64 49 6e 63 6f 6d 65",  // /HouseholdIncome
    "3a 24 40 52 6f 6c 65 28 27 30 27 0a 29 55 6e 69",  // :$@Role('0'.)Uni
    "74 28 27 45 55 52 27 0a 29",                       // t('EUR'.)
});
const std::string kVariableExampleHeadBE = hexBytes({"00 00 00 07 00 00 00 12 00 00 00 01 00 00 00 39"});

// dummy:fred('23'\n'34'\n)bert('123'\n), count 0x22.
const std::string kDummyExample = hexBytes({
    "07 00 00 00 12 00 00 00 01 00 00 00 22 00 00 00",
    "64 75 6d 6d 79 3a 66 72 65 64 28 27 32 33 27 0a",  // dummy:fred('23'.
    "27 33 34 27 0a 29 62 65 72 74 28 27 31 32 33 27",  // '34'.)bert('123'
    "0a 29",                                            // .)
});
// The count 0x22 is 34: 6 bytes for dummy and its colon, 16 for fred with its two values, 12 for
// bert.
const std::string kDummyExampleHeadBE = hexBytes({"00 00 00 07 00 00 00 12 00 00 00 01 00 00 00 22"});

// Emitter and parser are each held against the fixed bytes, not against each other, so a mistake
// made alike in both directions still shows.
TEST(AttributesRecord, FileExampleIsEmittedAndParsedInBothByteOrders) {
  const std::vector<Attribute> attributes = {{"Origin", {"survey 2024"}}, {"Tags", {"a", "it's"}}};
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    const std::string expected = swap ? kFileExampleHeadBE + kFileExample.substr(16) : kFileExample;
    std::string out;
    ASSERT_TRUE(emitFileAttributes(attributes, swap, out));
    EXPECT_EQ(toHex(out), toHex(expected));
    std::vector<std::string> warnings;
    EXPECT_EQ(describe(parseFileAttributes(payloadOf(expected, swap, kSubtypeFileAttributes), warnings)),
              "Origin=[survey 2024] Tags=[a|it's]");
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(AttributesRecord, VariableExamplesAreEmittedAndParsedInBothByteOrders) {
  struct Example {
    const char* what;
    // The two record parts are references to constants at namespace scope, which outlive the
    // table.
    const std::string& little;
    const std::string& bigHead;
    std::vector<VariableAttributes> variables;
    const char* parsed;
  };
  // HouseholdIncome has an explicit Input, which must be written as $@Role('0'); dummy has no
  // role, and its text must come out without $@Role.
  const Example examples[] = {
      {"roles and a unit", kVariableExample, kVariableExampleHeadBE,
       {{"Age", VariableRole::Target, {}}, {"HouseholdIncome", VariableRole::Input, {{"Unit", {"EUR"}}}}},
       "Age{role=target} HouseholdIncome{role=input Unit=[EUR]}"},
      {"array and single value", kDummyExample, kDummyExampleHeadBE,
       {{"dummy", std::nullopt, {{"fred", {"23", "34"}}, {"bert", {"123"}}}}},
       "dummy{fred=[23|34] bert=[123]}"},
  };
  for (const Example& e : examples) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(e.what) + (swap ? ", big-endian" : ", little-endian"));
      const std::string expected = swap ? e.bigHead + e.little.substr(16) : e.little;
      std::string out;
      ASSERT_TRUE(emitVariableAttributes(e.variables, swap, out));
      EXPECT_EQ(toHex(out), toHex(expected));
      std::vector<std::string> warnings;
      EXPECT_EQ(describe(parseVariableAttributes(payloadOf(expected, swap, kSubtypeVariableAttributes), warnings)),
                e.parsed);
      EXPECT_TRUE(warnings.empty());
    }
  }
}

TEST(AttributesRecord, RolesMapBetweenCodesAndNames) {
  const char* names[] = {"input", "target", "both", "none", "partition", "split"};
  for (int code = 0; code <= 5; ++code) {
    SCOPED_TRACE(code);
    VariableRole fromCode = VariableRole::Input, fromName = VariableRole::Input;
    ASSERT_TRUE(roleFromCode(std::string(1, static_cast<char>('0' + code)), &fromCode));
    EXPECT_EQ(static_cast<int>(fromCode), code);
    EXPECT_STREQ(roleName(fromCode), names[code]);
    std::string upper = names[code];
    // This arithmetic holds because the role names consist of the letters a to z only: 't' is 116,
    // and 116 - 97 + 65 is 84, 'T'.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    ASSERT_TRUE(roleFromName(upper, &fromName));
    EXPECT_EQ(fromName, fromCode);
  }
  for (const char* bad : {"6", "", "01", " 1", "x", "-1"}) {
    // Split is code 5, a digit found in none of the refused texts, so a refusal that still stored
    // something would show as a changed role.
    VariableRole role = VariableRole::Split;
    EXPECT_FALSE(roleFromCode(bad, &role)) << bad;
    EXPECT_EQ(role, VariableRole::Split);
  }
  VariableRole role = VariableRole::Split;
  // One letter too many: a comparison that stopped after the length of "input" would wrongly
  // accept this.
  EXPECT_FALSE(roleFromName("inputs", &role));
  EXPECT_EQ(role, VariableRole::Split);
}

// Parses that keep what came before a fault and drop the rest with one
// warning, or that accept odd but valid text without one.
TEST(AttributesRecord, FileAttributeParseIsTolerant) {
  struct Case {
    const char* what;
    std::string text;
    const char* parsed;
    const char* warning;  // a part of the one warning, or null for none
  };
  // An attribute counts as complete only at its closing parenthesis. In a('1'LF x) the value 1 was
  // read in full, yet a is dropped, while a fault in b leaves the finished a in place. In the
  // first quote case the quotes after x, before y and after y are not followed by LF, so the value
  // runs on to x')'y'. Offsets count from 0: a('1'LF) takes bytes 0 to 6, so the stray line feed
  // is at offset 7.
  const Case cases[] = {
      {"empty", "", "", nullptr},
      {"quotes inside a value end only before LF", "a('x')'y''\n)b(''\n)", "a=[x')'y'] b=[]", nullptr},
      {"slash and colon in a value", "a('1/2:3'\n)", "a=[1/2:3]", nullptr},
      {"$@Role is an ordinary file attribute", "$@Role('1'\n)", "$@Role=[1]", nullptr},
      {"name without (", "a('1'\n)b'2'\n)", "a=[1]", "without '('"},
      {"name at the end", "a('1'\n)b", "a=[1]", "without '('"},
      {"empty name", "('1'\n)", "", "empty name"},
      {"value without a quote", "a(1'\n)", "", "not starting with a quote"},
      {"no values", "a()b('2'\n)", "", "not starting with a quote"},
      {"text ends inside a value", "a('1'\n)b('x", "a=[1]", "ends inside a value"},
      {"quote without LF at the end", "a('1'\n)b('x'", "a=[1]", "ends inside a value"},
      {"no ) after the values", "a('1'\n)b('2'\n'3'\n", "a=[1]", "without ')'"},
      {"something else after a value", "a('1'\nx)", "", "without ')'"},
      {"bytes behind the last attribute", "a('1'\n)\n", "a=[1]", "at offset 7"},
      {"the later of a name given twice wins", "a('1'\n)b('2'\n)A('3'\n'4'\n)", "a=[3|4] b=[2]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> warnings;
    EXPECT_EQ(describe(parseFileAttributes(c.text, warnings)), c.parsed);
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings.empty());
    } else {
      // ASSERT, because the next line reads warnings[0], which must exist.
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
  }
}

TEST(AttributesRecord, VariableAttributeParseIsTolerant) {
  struct Case {
    const char* what;
    std::string text;
    const char* parsed;
    std::size_t warnings;
  };
  // Faulty role codes and faulty syntax differ in reach: a bad role costs one warning and parsing
  // goes on to x, whereas a syntax fault also loses the sets behind it, as c after the empty b. In
  // the last case A merges into a: the first spelling stays, x keeps its place with the new value
  // 9, and z is appended.
  const Case cases[] = {
      {"role only", "a:$@Role('5'\n)", "a{role=split}", 0},
      {"role name in another case", "a:$@ROLE('2'\n)x('1'\n)", "a{role=both x=[1]}", 0},
      {"role after other attributes", "a:x('1'\n)$@Role('3'\n)", "a{role=none x=[1]}", 0},
      {"unknown role code", "a:$@Role('7'\n)", "a{role=input}", 1},
      {"role with two values", "a:$@Role('1'\n'2'\n)", "a{role=input}", 1},
      {"role that is not a digit", "a:$@Role('target'\n)x('1'\n)", "a{role=input x=[1]}", 1},
      {"$@Role in another variable set stays", "a:x('1'\n)/b:y('$@Role'\n)", "a{x=[1]} b{y=[$@Role]}", 0},
      {"no colon", "Age$@Role('1'\n)", "", 1},
      {"empty variable name", ":x('1'\n)", "", 1},
      {"slash at the end", "a:x('1'\n)/", "a{x=[1]}", 1},
      {"variable without attributes", "a:x('1'\n)/b:/c:y('2'\n)", "a{x=[1]}", 1},
      {"fault in the second set keeps its first attribute", "a:x('1'\n)/b:y('2'\n)z('3",
       "a{x=[1]} b{y=[2]}", 1},
      {"a variable named twice merges", "a:x('1'\n)/b:y('2'\n)/A:z('3'\n)x('9'\n)$@Role('1'\n)",
       "a{role=target x=[9] z=[3]} b{y=[2]}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> warnings;
    EXPECT_EQ(describe(parseVariableAttributes(c.text, warnings)), c.parsed);
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

TEST(AttributesRecord, SeveralVariableRecordsMerge) {
  // Followed through the four records: Age keeps target from the first, has Unit y replaced by
  // years and gains Note. Income gets its role only from the third record and keeps EUR. New
  // starts without a role and ends as input with a=[2|3].
  const char* records[] = {
      "Age:$@Role('1'\n)Unit('y'\n)/Income:Unit('EUR'\n)",
      "AGE:Unit('years'\n)Note('n'\n)",  // no role: Age stays a target
      "income:$@Role('4'\n)/New:a('1'\n)",
      "New:$@Role('0'\n)a('2'\n'3'\n)",
  };
  VariableAttributesMerger merger;
  for (const char* text : records) {
    // A fresh list for each record, so that a failure names the text that caused the warning.
    std::vector<std::string> warnings;
    merger.add(parseVariableAttributes(text, warnings));
    EXPECT_TRUE(warnings.empty()) << text;
  }
  EXPECT_EQ(describe(merger.variables()),
            "Age{role=target Unit=[years] Note=[n]} Income{role=partition Unit=[EUR]} New{role=input a=[2|3]}");
  const std::vector<VariableAttributes> taken = merger.take();
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_TRUE(merger.variables().empty());
  // A taken merger starts afresh.
  std::vector<std::string> warnings;
  // The lower-case spelling and the absent role show that nothing of the earlier Age is left. If
  // the lookup slots outlived take, the name would be found at a position that merged_ no longer
  // has.
  merger.add(parseVariableAttributes("age:x('1'\n)", warnings));
  EXPECT_EQ(describe(merger.variables()), "age{x=[1]}");
}

TEST(AttributesRecord, RepeatedNamesMergeIntoTheFirstAtEveryListSize) {
  // Short lists are searched, longer ones indexed: the rule is the same on
  // both sides of the change and across it.
  for (int n : {1, 3, 7, 8, 9, 20}) {
    // The sizes lie around AttributeIndex::kScan, which is 8: lists of 1, 3 and 7 stay below it, 8
    // reaches it exactly, 9 and 20 pass it while they are being filled.
    std::string text = "v:";
    std::vector<Attribute> expected;
    for (int k = 0; k < n; ++k) {
      text += "a" + std::to_string(k) + "('" + std::to_string(k) + "'\n)";
      expected.push_back({"a" + std::to_string(k), {std::to_string(k)}});
    }
    // For n = 3 this repeats A0 and A2, so the expected list is a0=[new|0] a1=[1] a2=[new|2]: old
    // spelling and old place, new values.
    for (int k = 0; k < n; k += 2) {  // again, in upper case, with new values
      text += "A" + std::to_string(k) + "('new'\n'" + std::to_string(k) + "'\n)";
      expected[static_cast<std::size_t>(k)].values = {"new", std::to_string(k)};
    }
    std::vector<std::string> warnings;
    const std::vector<VariableAttributes> parsed = parseVariableAttributes(text, warnings);
    EXPECT_TRUE(warnings.empty()) << n;
    ASSERT_EQ(parsed.size(), 1u) << n;
    EXPECT_EQ(describe(parsed[0].attributes), describe(expected)) << n;

    // A list handed to the merger as it is, repeats included.
    std::vector<Attribute> given = expected;
    // given now names its first attribute twice, as a0 at the front and A0 at the end. The parser
    // would have merged these, so this reaches the merger's own handling of repeats within one
    // variable.
    given.push_back({"A0", {"last"}});
    VariableAttributesMerger merger;
    merger.add(VariableAttributes{"w", std::nullopt, given});
    merger.add(VariableAttributes{"W", std::nullopt, {{"a1", {"later"}}, {"b", {"x"}}}});
    expected[0].values = {"last"};
    // With n = 1 the list holds only a0, so a1 is new and is appended, ahead of b because the
    // second record names it first. With larger n it replaces the values at position 1.
    if (n > 1)
      expected[1].values = {"later"};
    else
      expected.push_back({"a1", {"later"}});
    expected.push_back({"b", {"x"}});
    ASSERT_EQ(merger.variables().size(), 1u) << n;
    EXPECT_EQ(describe(merger.variables()[0].attributes), describe(expected)) << n;
  }
}

TEST(AttributesRecord, ManyVariablesMergeByNameWithoutRegardToCase) {
  // Three hundred variables make the merger enlarge its slot table repeatedly while it is in use,
  // and entries placed before a growth must still be found after it.
  std::string first, second;
  for (int k = 0; k < 300; ++k) {
    if (k > 0) {
      first += '/';
      second += '/';
    }
    first += "Var" + std::to_string(k) + ":a('" + std::to_string(k) + "'\n)";
    // Every third variable again, in upper case; the others new ones.
    second += (k % 3 == 0 ? "VAR" : "Other") + std::to_string(k) + ":b('x'\n)";
  }
  VariableAttributesMerger merger;
  std::vector<std::string> warnings;
  merger.add(parseVariableAttributes(first, warnings));
  merger.add(parseVariableAttributes(second, warnings));
  EXPECT_TRUE(warnings.empty());
  const std::vector<VariableAttributes>& v = merger.variables();
  // Of the 300 names in the second record, the 100 with k divisible by 3 merge into held variables
  // and the other 200 are appended. Other1 therefore lands at position 300 and Other299 at 499.
  ASSERT_EQ(v.size(), 300u + 200u);
  EXPECT_EQ(describe({v[0], v[1], v[3]}), "Var0{a=[0] b=[x]} Var1{a=[1]} Var3{a=[3] b=[x]}");
  EXPECT_EQ(describe({v[299], v[300], v[499]}), "Var299{a=[299]} Other1{b=[x]} Other299{b=[x]}");
}

TEST(AttributesRecord, AwkwardValuesSurviveEmitAndParse) {
  // Each value is one that a parser splitting at the wrong byte would cut. The value x' is written
  // as 'x'' and LF: its own quote is followed by a quote, not LF, so reading goes on to the second
  // one. The long value has exactly the greatest permitted length.
  const std::vector<Attribute> attributes = {
      {"quotes", {"'", "''", "x'", "'x", "it's'", "a')b"}},
      {"syntax", {"", "/", ":", "(", ")", "x(')"}},
      {"long", {std::string(kMaxAttributeValueBytes, 'z')}},
  };
  // The same attributes once with a role and once without, so that both the written and the absent
  // $@Role make the round trip.
  const std::vector<VariableAttributes> variables = {{"v", VariableRole::Split, attributes},
                                                     {"w", std::nullopt, attributes}};
  std::string fileRecord, variableRecord;
  ASSERT_TRUE(emitFileAttributes(attributes, false, fileRecord));
  ASSERT_TRUE(emitVariableAttributes(variables, false, variableRecord));
  std::vector<std::string> warnings;
  EXPECT_EQ(describe(parseFileAttributes(payloadOf(fileRecord, false, kSubtypeFileAttributes), warnings)),
            describe(attributes));
  EXPECT_EQ(describe(parseVariableAttributes(payloadOf(variableRecord, false, kSubtypeVariableAttributes),
                                             warnings)),
            describe(variables));
  EXPECT_TRUE(warnings.empty());
}

TEST(AttributesRecord, EmitWritesNothingWithoutContent) {
  // Text already in out shows that the emitters append, and that a call without content leaves it
  // alone.
  std::string out = "before";
  EXPECT_TRUE(emitFileAttributes({}, false, out));
  EXPECT_TRUE(emitVariableAttributes({{"a", std::nullopt, {}}, {"b", std::nullopt, {}}}, false, out));
  EXPECT_EQ(out, "before");
  // A variable without role or attributes is left out among others.
  ASSERT_TRUE(emitVariableAttributes({{"a", std::nullopt, {}}, {"b", VariableRole::Target, {}}}, false, out));
  // Skips the 6 bytes of "before" and the 16 of the head. The remaining text starts with b, with
  // no trace of a and no leading slash.
  EXPECT_EQ(out.substr(6 + 16), "b:$@Role('1'\n)");
}

TEST(AttributesRecord, EmitRefusesWhatTheTextCannotHold) {
  struct Case {
    const char* what;
    std::vector<VariableAttributes> variables;
    bool fileToo;  // the first variable's attributes are refused in 7/17 as well
  };
  // The long value has 32768 bytes, one more than permitted. In the last case the first variable
  // is valid by itself, so out stays unchanged only if nothing of it remains once v:w is refused.
  const Case cases[] = {
      {"empty attribute name", {{"v", std::nullopt, {{"", {"1"}}}}}, true},
      {"parenthesis in a name", {{"v", std::nullopt, {{"a(b", {"1"}}}}}, true},
      {"index in a name", {{"v", std::nullopt, {{"a[1]", {"1"}}}}}, true},
      {"blank in a name", {{"v", std::nullopt, {{"a b", {"1"}}}}}, true},
      {"attribute without values", {{"v", std::nullopt, {{"a", {}}}}}, true},
      {"line feed in a value", {{"v", std::nullopt, {{"a", {"x\ny"}}}}}, true},
      {"value too long", {{"v", std::nullopt, {{"a", {std::string(kMaxAttributeValueBytes + 1, 'z')}}}}}, true},
      {"role among the attributes", {{"v", std::nullopt, {{"$@role", {"1"}}}}}, false},
      {"role code out of range", {{"v", static_cast<VariableRole>(6), {}}}, false},
      {"empty variable name", {{"", VariableRole::Target, {}}}, false},
      {"slash in a variable name", {{"a/b", VariableRole::Target, {}}}, false},
      {"fault in the last of several", {{"ok", VariableRole::Target, {}}, {"v:w", VariableRole::Target, {}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "before", error;
    EXPECT_FALSE(emitVariableAttributes(c.variables, false, out, &error));
    EXPECT_EQ(out, "before");
    EXPECT_FALSE(error.empty());
    if (!c.fileToo) continue;  // $@Role is an ordinary attribute of the file
    // error still holds the message of the call above; without clearing it, the last check would
    // pass even if the file emitter set none.
    error.clear();
    EXPECT_FALSE(emitFileAttributes(c.variables[0].attributes, false, out, &error));
    EXPECT_EQ(out, "before");
    EXPECT_FALSE(error.empty());
  }
}

// The views parser gives what parseVariableAttributes gives, warnings
// included, for every record that names each variable and each of its
// attributes once (a role that is not 0..5, a syntax error keeping what was
// complete, a variable with a role only), and refuses, changing nothing,
// every record the merging parser would have to merge.
TEST(AttributesRecord, ViewsParseAsTheMergingParserOrRefuse) {
  // Nine attributes of 7 bytes each, 63 in all; cutting the last 7 leaves a to h, exactly the
  // kScan attributes that a variable may have here.
  const std::string nine = "a('1'\n)b('2'\n)c('3'\n)d('4'\n)e('5'\n)f('6'\n)g('7'\n)h('8'\n)i('9'\n)";
  // taken says whether the views parser must accept the payload. What counts is a repeat that was
  // actually read: in /A:Bad the second A completes no attribute, so there is nothing to merge,
  // while /A:Tags('3'LF)Bad completes one and must be refused.
  const struct {
    std::string payload;
    bool taken;
  } cases[] = {
      {"", true},
      {"Age:$@Role('1'\n)/HouseholdIncome:$@Role('0'\n)Unit('EUR'\n)", true},
      {"A:Unit('EUR'\n)Tags('x'\n'y'\n)$@role('3'\n)Note('it's'\n)/B:$@Role('9'\n)/C:$@Role('1'\n'2'\n)", true},
      {"A:Unit('EUR'\n)/B:Unit('x'\n)Bad'/C:Unit('z'\n)", true},
      {"A:Unit('EUR'\n)/B:", true},
      {"A:Unit('EUR'\n)/:Unit('x'\n)", true},
      {"A:Unit('EUR\n)", true},
      {"A:" + nine.substr(0, nine.size() - 7), true},  // eight attributes
      {"A:Unit('1'\n)/a:Tags('2'\n)", false},
      {"A:Unit('1'\n)unit('2'\n)", false},
      {"A:$@Role('1'\n)$@ROLE('2'\n)", false},
      {"A:" + nine, false},
      {"A:Unit('1'\n)/B:Unit('2'\n)/A:Bad", true},  // the second A holds nothing
      {"A:Unit('1'\n)/B:Unit('2'\n)/A:Tags('3'\n)Bad", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // The entry already in viewed serves both outcomes: a refusal must leave the list exactly so,
    // and a success must add its warnings behind it.
    std::vector<std::string> merging, viewed = {"earlier"};
    const std::vector<VariableAttributes> expected = parseVariableAttributes(c.payload, merging);
    AttributeViews views;
    // The views object comes in used, as it would when a caller keeps one for several records;
    // after a refusal this value must be gone too.
    views.values.push_back("stale");
    const bool taken = parseVariableAttributeViews(c.payload, &views, viewed);
    ASSERT_EQ(taken, c.taken);
    if (!taken) {
      EXPECT_EQ(viewed, std::vector<std::string>{"earlier"});
      EXPECT_TRUE(views.variables.empty() && views.attributes.empty() && views.values.empty());
      continue;
    }
    // The views are copied into owning structures so that describe can print both results. They
    // point into c.payload, which lives longer than this loop body.
    std::vector<VariableAttributes> got;
    for (const AttributeViews::Variable& v : views.variables) {
      VariableAttributes va;
      va.variable = std::string(v.name);
      va.role = v.role;
      for (std::size_t k = 0; k < v.attributeCount; ++k) {
        // Two steps of indexing: a variable gives a run in attributes, and each item there a run
        // in values. For HouseholdIncome in the second case that is one item, Unit, with the one
        // value EUR; its role is read from the variable itself.
        const AttributeViews::Item& item = views.attributes[v.firstAttribute + k];
        Attribute a;
        a.name = std::string(item.name);
        for (std::size_t j = 0; j < item.valueCount; ++j) a.values.emplace_back(views.values[item.firstValue + j]);
        va.attributes.push_back(a);
      }
      got.push_back(va);
    }
    EXPECT_EQ(describe(got), describe(expected));
    // With "earlier" put in front, one comparison checks that the old entry stayed first and that
    // both parsers gave the same warnings in the same order.
    merging.insert(merging.begin(), "earlier");
    EXPECT_EQ(viewed, merging);
  }
}

}  // namespace
}  // namespace kova
