// Every codec against damaged copies of its worked example: each byte in
// turn replaced by bytes that matter to the syntax. Whatever the parse keeps
// must hold the codec's promises, and must come back unchanged through the
// emitter whenever the emitter accepts it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/attributes_record.h"
#include "records/long_string_labels.h"
#include "records/long_string_missing.h"
#include "records/mr_sets.h"
#include "records/record_test_util.h"

namespace kova {
namespace {

using kova_test::hexBytes;

// In the text formats these can open or close a field or change a length or a set's kind. In a
// binary integer, 0x7f or 0xff in the top byte gives a huge or a negative value: 2 becomes
// 0x7f000002 or less than zero.
const char kReplacements[] = {'\0', '\x7f', '\xff', '\'', '\n', ' ', '(', ')', '/', ':', '=', '1', '9', 'E'};

// Calls check for every damaged copy of payload.
template <typename Check>
void forEachDamage(const std::string& payload, Check check) {
  for (std::size_t i = 0; i < payload.size(); ++i)
    for (char r : kReplacements) {
      if (payload[i] == r) continue;
      std::string damaged = payload;
      damaged[i] = r;
      // The trace is in scope while check runs, so a failure inside it names the damaged byte. The
      // cast makes 0xff print as 255 where a plain signed char would give -1.
      SCOPED_TRACE("byte " + std::to_string(i) + " set to " + std::to_string(static_cast<unsigned char>(r)));
      check(damaged);
    }
}

// Order counts: the same attributes listed in another order compare as different.
bool sameAttributes(const std::vector<Attribute>& a, const std::vector<Attribute>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].values != b[i].values) return false;
  return true;
}

TEST(RecordMutation, AttributeTexts) {
  // Two attributes, the second with two values. The value it's holds a quote of its own, which the
  // intact text must get through without a warning.
  const std::string fileText = "Origin('survey 2024'\n)Tags('a'\n'it's'\n)";
  const std::string varText = "Age:$@Role('1'\n)/HouseholdIncome:$@Role('0'\n)Unit('EUR'\n)";
  std::vector<std::string> intactWarnings;
  // The undamaged texts must parse in full first; if they gave nothing, the damage loops below
  // could pass without having compared anything.
  EXPECT_EQ(parseFileAttributes(fileText, intactWarnings).size(), 2u);
  EXPECT_EQ(parseVariableAttributes(varText, intactWarnings).size(), 2u);
  EXPECT_TRUE(intactWarnings.empty());
  forEachDamage(fileText, [](const std::string& text) {
    std::vector<std::string> warnings;
    const std::vector<Attribute> parsed = parseFileAttributes(text, warnings);
    std::string out;
    // A refusal by the emitter is allowed, and returning ends the check of this one copy only; the
    // next damaged copy still runs.
    if (!emitFileAttributes(parsed, false, out)) return;
    std::vector<std::string> again;
    // The emptiness test has to come first: substr(16) skips the record's 16-byte head and would
    // throw on an empty string.
    EXPECT_TRUE(out.empty() || sameAttributes(parseFileAttributes(std::string_view(out).substr(16), again), parsed));
    EXPECT_TRUE(again.empty());
  });
  forEachDamage(varText, [](const std::string& text) {
    std::vector<std::string> warnings;
    const std::vector<VariableAttributes> parsed = parseVariableAttributes(text, warnings);
    // A role is held in the entry's role field, so it must not turn up a second time among the
    // ordinary attributes.
    for (const VariableAttributes& v : parsed)
      for (const Attribute& a : v.attributes) EXPECT_NE(a.name, "$@Role");
    std::string out;
    if (!emitVariableAttributes(parsed, false, out)) return;
    if (out.empty()) return;
    std::vector<std::string> again;
    const std::vector<VariableAttributes> reparsed = parseVariableAttributes(std::string_view(out).substr(16), again);
    EXPECT_TRUE(again.empty());
    // Stops this copy's check on a mismatch, since the loop below indexes both vectors by the same
    // i.
    ASSERT_EQ(reparsed.size(), parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(reparsed[i].variable, parsed[i].variable);
      EXPECT_EQ(reparsed[i].role, parsed[i].role);
      EXPECT_TRUE(sameAttributes(reparsed[i].attributes, parsed[i].attributes));
    }
  });
}

TEST(RecordMutation, LongStringLabels) {
  const std::string payload = hexBytes({
      "04 00 00 00 43 69 74 79 0a 00 00 00 02 00 00 00",
      "0a 00 00 00 50 61 72 69 73 20 20 20 20 20 07 00",
      "00 00 63 61 70 69 74 61 6c 05 00 00 00 4c 79 6f",
      "6e 20 01 00 00 00 4c",
  });
  {
    std::vector<std::string> warnings;
    const std::vector<LongStringLabelSet> intact = parseLongStringLabels(payload, false, warnings);
    ASSERT_EQ(intact.size(), 1u);
    ASSERT_EQ(intact[0].labels.size(), 2u);
    // The blanks matter: Lyon and six blanks make 10 bytes, and the checks below want each kept
    // value exactly as long as its set's width.
    EXPECT_EQ(intact[0].labels[1].value, "Lyon      ");
    EXPECT_TRUE(warnings.empty());
  }
  // The payload itself is not converted, so with swap set even its undamaged integers are read
  // reversed: a 2 becomes 33554432. Whatever the parse still keeps must hold the same promises.
  for (bool swap : {false, true}) {
    forEachDamage(payload, [swap](const std::string& damaged) {
      std::vector<std::string> warnings;
      const std::vector<LongStringLabelSet> parsed = parseLongStringLabels(damaged, swap, warnings);
      for (const LongStringLabelSet& set : parsed) {
        EXPECT_GE(set.width, kMinLongStringWidth);
        EXPECT_LE(set.width, kMaxLongStringWidth);
        for (const LongStringLabel& l : set.labels) EXPECT_EQ(l.value.size(), static_cast<std::size_t>(set.width));
      }
      std::string out;
      if (!emitLongStringLabels(parsed, swap, out) || out.empty()) return;
      std::vector<std::string> again;
      const std::vector<LongStringLabelSet> reparsed =
          parseLongStringLabels(std::string_view(out).substr(16), swap, again);
      EXPECT_TRUE(again.empty());
      // A set that kept no labels is not expected back from the emitter. If two sets are parsed
      // and one has no labels, one set must return.
      std::size_t withLabels = 0;
      for (const LongStringLabelSet& set : parsed) withLabels += set.labels.empty() ? 0 : 1;
      EXPECT_EQ(reparsed.size(), withLabels);
    });
  }
}

TEST(RecordMutation, LongStringMissing) {
  const std::string payload = hexBytes({
      "04 00 00 00 43 69 74 79 02 08 00 00 00 4e 4f 4e",
      "45 20 20 20 20 4e 2f 41 20 20 20 20 20",
      "01 00 00 00 54 03 08 00 00 00 41 20 20 20 20 20 20 20",
      "08 00 00 00 42 20 20 20 20 20 20 20 08 00 00 00 43 20 20 20 20 20 20 20",
  });
  {
    // The second block is in the older form.
    std::vector<std::string> warnings;
    const std::vector<LongStringMissing> intact = parseLongStringMissing(payload, false, warnings);
    ASSERT_EQ(intact.size(), 2u);
    EXPECT_EQ(intact[1].values, (std::vector<std::string>{"A       ", "B       ", "C       "}));
    EXPECT_TRUE(warnings.empty());
  }
  for (bool swap : {false, true}) {
    forEachDamage(payload, [swap](const std::string& damaged) {
      std::vector<std::string> warnings;
      const std::vector<LongStringMissing> parsed = parseLongStringMissing(damaged, swap, warnings);
      for (const LongStringMissing& m : parsed) {
        // Damage may cost a whole entry, but an entry that is kept must have at least one value.
        EXPECT_GE(m.values.size(), 1u);
        EXPECT_LE(m.values.size(), kMaxLongStringMissingValues);
        for (const std::string& v : m.values) EXPECT_EQ(v.size(), kLongStringMissingValueBytes);
      }
      std::string out;
      if (!emitLongStringMissing(parsed, swap, out) || out.empty()) return;
      std::vector<std::string> again;
      const std::vector<LongStringMissing> reparsed =
          parseLongStringMissing(std::string_view(out).substr(16), swap, again);
      EXPECT_TRUE(again.empty());
      // Here the counts must match in full, unlike for labels, because the checks above have ruled
      // out entries with nothing to write.
      ASSERT_EQ(reparsed.size(), parsed.size());
      for (std::size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(reparsed[i].values, parsed[i].values);
    });
  }
}

TEST(RecordMutation, MrSetTexts) {
  // A number before a text gives its length, as in 6 Colors, 5 Likes and 6 choice, and 0 stands
  // before an empty label. Damage to such a digit therefore moves the start of the fields after
  // it.
  const std::string text =
      "$colors=C 6 Colors red green blue\n$yes=D1 1 0  a b\n$likes=E 1 1 1 5 Likes q1 q2 q3\n"
      "$e=E 11 6 choice 0  n o p\n";
  std::vector<std::string> intactWarnings;
  EXPECT_EQ(parseMrSets(text, intactWarnings).size(), 4u);
  EXPECT_TRUE(intactWarnings.empty());
  forEachDamage(text, [](const std::string& damaged) {
    std::vector<std::string> warnings;
    const std::vector<MrSet> parsed = parseMrSets(damaged, warnings);
    std::string older, newer;
    // The same sets go to both emitters, and each writes those that belong in its kind of record.
    // Either text may stay empty, which is why each is tested before its head is skipped.
    if (!emitMrSets(parsed, kSubtypeMrSets, false, older) ||
        !emitMrSets(parsed, kSubtypeMrSetsCountedLabels, false, newer))
      return;
    std::vector<std::string> again;
    std::vector<MrSet> reparsed;
    if (!older.empty()) reparsed = parseMrSets(std::string_view(older).substr(16), again);
    if (!newer.empty()) {
      const std::vector<MrSet> more = parseMrSets(std::string_view(newer).substr(16), again);
      // The sets of the newer record go behind those of the older one, so their order can differ
      // from parsed; the loop below searches instead of comparing by index.
      reparsed.insert(reparsed.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(again.empty());
    // The search below cannot notice a set that was lost or one written to both records; the count
    // can.
    EXPECT_EQ(reparsed.size(), parsed.size());
    for (const MrSet& a : reparsed) {
      bool found = false;
      for (const MrSet& b : parsed)
        found = found || (a.name == b.name && a.kind == b.kind && a.countedValue == b.countedValue &&
                          a.label == b.label && a.variables == b.variables &&
                          a.labelsFromCountedValues == b.labelsFromCountedValues &&
                          a.labelFromFirstVariable == b.labelFromFirstVariable);
      EXPECT_TRUE(found) << a.name;
    }
  });
}

}  // namespace
}  // namespace kova
