// The scenarios of the failure sweeps. Together they call every exported
// function: writing a file with every kind of dictionary content (labels,
// formats, missing values of both kinds, a weight, single- and multi-pair
// value labels of both kinds, variable sets, date variables, multiple-response
// definitions, ZEB data large enough to be spooled) and cases; reading it back
// with every query, every case and seeks; appending cases to it.
//
// The expected content is computed (Model), so every query result and every
// case value is checked, also in runs where a failure was injected and
// absorbed.
#ifndef KOVA_TESTS_SWEEP_SCENARIOS_H
#define KOVA_TESTS_SWEEP_SCENARIOS_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kovaio16.h"
#include "tests/sweep_support.h"

namespace kova_sweep {

// ---- the content of the file

struct VarSpec {
  // At most eight characters, since the queries copy names into buffers of nine with the NUL.
  const char* name;
  int16_t type;  // 0 numeric, else string width
};

// The order is part of the contract: the scenarios index handles by position, numbers at 0 to 2
// and strings at 3 to 6, and caseImage lays out its bytes in the same order. A new variable needs
// changes in CaseValues, caseImage, checkCase and the constants below.
constexpr VarSpec kVars[] = {
    {"AGE", 0}, {"INCOME", 0}, {"WEIGHT", 0}, {"CODE", 8}, {"SEX", 1}, {"NAME", 20}, {"LONGTXT", 255},
};
// Must equal the number of entries in kVars; it sizes the handle arrays and bounds the loops over
// the names.
constexpr int kVarCount = 7;
// One term per entry of kVars, in order: 40 slots, so a case is 320 bytes.
constexpr int32_t kCaseSlots = 1 + 1 + 1 + 1 + 1 + 3 + 32;

// Rounds a string up to whole 8-byte slots: width 8 gives 15 / 8 = 1, width 20 gives 27 / 8 = 3
// and width 255 gives 262 / 8 = 32.
inline int32_t slotsOf(int16_t type) { return type == 0 ? 1 : (type + 7) / 8; }

// ZEB data: three pieces before reading it back in write mode, one after;
// the total is beyond what is held in memory, so it is spooled.
constexpr int32_t kZebPieces[] = {40000, 40000, 3, 100};
// The sum of kZebPieces, 40000 + 40000 + 3 + 100; change both together, because the source buffer
// is sized by it.
constexpr int32_t kZebTotal = 80103;
// Position decides the byte, starting 3, 10, 17. As 7 is odd, the pattern repeats only after 256
// bytes, so data shifted by a smaller distance does not match.
inline unsigned char zebByte(int32_t i) { return static_cast<unsigned char>((i * 7 + 3) & 0xFF); }

// Exactly 200 characters, longer than the 120 that the short label query returns, so the short and
// long queries give different answers. The numbered parts make a misplaced piece visible.
inline const std::string& nameLabel() {
  static const std::string s = [] {
    std::string t;
    for (int i = 0; t.size() < 200; ++i) t += "label part " + std::to_string(i) + "; ";
    return t.substr(0, 200);
  }();
  return s;
}
inline std::string longValueLabel() { return std::string(70, 'L'); }  // cut to 60

const char* const kVarSets = "SET1= AGE INCOME\nSET2= NAME LONGTXT";
const char* const kMultResp = "$MR=C 1 'ages' AGE INCOME";
constexpr int32_t kDateVars[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

inline double sysmis() { return KOVASYSMISVAL(); }

// Case i (0-based) of a file; appended cases continue the numbering.
struct CaseValues {
  double age, income, weight;
  std::string code, sex, name, longtxt;  // unpadded
};
// Depends on i alone, so writer, reader and disk checks agree without sharing data. Case 3 has a
// system-missing age, income 3001.25, weight 1, code "C3", sex "m" and longtxt "x3".
inline CaseValues caseValues(int i) {
  CaseValues v;
  v.age = i % 7 == 3 ? sysmis() : static_cast<double>(i % 90);
  v.income = 1000.25 * i + 0.5;
  v.weight = 1.0 + i % 3;
  v.code = i % 4 == 0 ? "" : "C" + std::to_string(i);
  v.sex = i % 2 ? "m" : "f";
  v.name = "Name number " + std::to_string(i);
  // This test comes before the one for long text and wins where both hold: case 20 has 20 % 7 = 6
  // and stays empty although 20 is divisible by 5.
  if (i % 7 == 6) {
    v.longtxt = "";  // left at its initial blanks
  } else if (i % 5 == 0) {
    // 250 letters are five short of the declared width, so even the long text needs padding. The
    // start letter moves with i, which tells the long cases apart.
    for (int k = 0; v.longtxt.size() < 250; ++k) v.longtxt += static_cast<char>('a' + (i + k) % 26);
  } else {
    v.longtxt = "x" + std::to_string(i);
  }
  return v;
}

// Returns exactly w characters, cutting a longer text and filling a shorter one with blanks, the
// form in which string values are read back.
inline std::string padded(const std::string& s, size_t w) {
  std::string t = s.substr(0, w);
  t.resize(w, ' ');
  return t;
}

// The case image as KOVAWHOLECASEOUT takes it.
inline std::vector<unsigned char> caseImage(int i) {
  CaseValues v = caseValues(i);
  // Starting from blanks also fills the bytes between a string's width and the end of its last
  // slot: seven after SEX, four after NAME, one after LONGTXT. readCaseAt compares the whole
  // image, these bytes included.
  std::vector<unsigned char> img(kCaseSlots * 8, ' ');
  size_t at = 0;
  auto num = [&](double d) {
    std::memcpy(&img[at], &d, 8);
    at += 8;
  };
  auto str = [&](const std::string& s, int16_t w) {
    std::string p = padded(s, w);
    std::memcpy(&img[at], p.data(), p.size());
    // Advances by whole slots and not by the width, so the next value starts on an 8-byte
    // boundary; NAME copies 20 bytes but moves on by 24.
    at += slotsOf(w) * 8;
  };
  // The sequence follows kVars and gives the offsets 0, 8, 16, 24, 32, 40 and 64, ending at 320.
  num(v.age);
  num(v.income);
  num(v.weight);
  str(v.code, 8);
  str(v.sex, 1);
  str(v.name, 20);
  str(v.longtxt, 255);
  return img;
}

// Describes one file for all scenarios: writing makes it true, reading checks against it, and
// appending numbers its new cases from cases on. The fixed seek targets in readScenario require at
// least 18 cases.
struct Model {
  std::string path;
  bool compressed = false;
  int cases = 0;      // cases in the file
  int wholeCase = 0;  // the case written with KOVAWHOLECASEOUT
};

// Compares representations, so the system-missing value must come back exactly and zeros of
// different sign count as different.
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

// Status sets.
const Codes kOk = {RC_OK};
// Passed where no failure status is expected for that kind of injected failure, for example file
// failures in calls that only query the dictionary.
const Codes kNone = {};
const Codes kOom = {RC_OUT_OF_MEMORY};
const Codes kSpool = {RC_SPOOL_FILE_FAILED};
const Codes kWrite = {RC_WRITE_FAILED};
const Codes kRead = {RC_READ_FAILED};
// A read or append open meeting a failing file operation.
const Codes kOpenIo = {RC_OPEN_FAILED, RC_READ_FAILED, RC_BAD_FILE, RC_SPOOL_FILE_FAILED};
// A read or append open meeting a failing allocation: the copy of the spool
// file's name for ZEB data counts as a failure of the spool file.
const Codes kOpenAlloc = {RC_OUT_OF_MEMORY, RC_SPOOL_FILE_FAILED};
// Seeking: uncompressed data cannot be positioned, or compressed data cannot
// be counted.
const Codes kSeekIo = {RC_BAD_FILE, RC_READ_FAILED};
// The first ZEB piece: the holder, or the spool file's name.
const Codes kZebFirstAlloc = {RC_OUT_OF_MEMORY, RC_SPOOL_FILE_FAILED};
const Codes kCommitIo = {RC_WRITE_FAILED, RC_SPOOL_FILE_FAILED};

// Returns from the enclosing function when the call does not succeed, so it fits only void
// functions with a Trial named r. A helper that returns early this way tells its caller nothing,
// hence the r.stopped() checks after helpers. Do not put an else after it, as it would join the
// hidden if. A braced status set with a comma would be split into two macro arguments, so larger
// sets need a named constant.
#define SWEEP_CALL(what, expr, ok, onAlloc, onIo, h, left) \
  if (!r.call(what, [&]() -> int16_t { return (expr); }, ok, onAlloc, onIo, h, left)) return
// For setters that may fail only for lack of memory and must keep the handle; it also passes a
// final true that SWEEP_CALL leaves at its default. ZEB pieces do not use it, because a failed
// piece cannot be repeated.
#define SWEEP_SETTER(what, expr, ok, h) \
  if (!r.call(what, [&]() -> int16_t { return (expr); }, ok, kOom, kNone, h, Left::Kept, true)) return

// ---- dictionary queries, shared by all modes

// Every query of the dictionary and of the file information. labelsMerged is
// false in write mode before the commit, where CODE's labels may still be
// pending (queries never see pending labels).
inline void queryDictionary(Trial& r, int16_t h, const Model& m, bool writeMode) {
  // The variable list.
  {
    // Starts at -1 so that the check for 0 after a failure proves that the call itself cleared the
    // count.
    int16_t count = -1;
    char** names = nullptr;
    int16_t* types = nullptr;
    // Called without the macro so that the outputs can be checked before leaving: a failed query
    // must hand out no pointers, since nobody would free them.
    if (!r.call("KOVAGETVARNAMES", [&] { return KOVAGETVARNAMES(h, &count, &names, &types); }, kOk, kOom,
                kNone, h, Left::Kept)) {
      r.check(names == nullptr && types == nullptr && count == 0, "KOVAGETVARNAMES outputs after a failure");
      return;
    }
    r.check(count == kVarCount, "variable count from KOVAGETVARNAMES");
    // Bounded by both numbers, so a wrong count is reported by the check above without reading
    // past either array.
    for (int i = 0; i < count && i < kVarCount; ++i) {
      r.check(std::strcmp(names[i], kVars[i].name) == 0, std::string("name ") + kVars[i].name);
      r.check(types[i] == kVars[i].type, std::string("type of ") + kVars[i].name);
    }
    SWEEP_CALL("KOVAFREEVARNAMES", KOVAFREEVARNAMES(names, types, count), kOk, kNone, kNone, h, Left::Kept);
  }
  for (int16_t i = 0; i < kVarCount; ++i) {
    char name[9] = "";
    int16_t type = -1;
    SWEEP_CALL("KOVAGETVARINFO", KOVAGETVARINFO(h, i, name, &type), kOk, kOom, kNone, h, Left::Kept);
    r.check(std::strcmp(name, kVars[i].name) == 0 && type == kVars[i].type,
            std::string("KOVAGETVARINFO of ") + kVars[i].name);
  }
  // Labels.
  {
    char label[121];
    // The lower-case name is deliberate input: AGE must be found whatever the case of the letters.
    SWEEP_CALL("KOVAGETVARLABEL", KOVAGETVARLABEL(h, "age", label), kOk, kNone, kNone, h, Left::Kept);
    r.check(std::string(label) == "Age in years", "label of AGE");
    SWEEP_CALL("KOVAGETVARLABEL", KOVAGETVARLABEL(h, "NAME", label), kOk, kNone, kNone, h, Left::Kept);
    // The short query cuts the 200-character label to 120, which with the NUL fills label exactly;
    // the long query below returns all of it.
    r.check(std::string(label) == nameLabel().substr(0, 120), "short label of NAME");
    char big[300];
    int16_t len = -1;
    SWEEP_CALL("KOVAGETVARLABELLONG", KOVAGETVARLABELLONG(h, "NAME", big, sizeof big, &len), kOk, kNone,
               kNone, h, Left::Kept);
    r.check(std::string(big) == nameLabel() && len == 200, "long label of NAME");
    // The warning is the expected result here, because writeScenario gives LONGTXT no label.
    SWEEP_CALL("KOVAGETVARLABEL", KOVAGETVARLABEL(h, "LONGTXT", label), {RC_W_NO_LABEL}, kNone, kNone, h,
               Left::Kept);
  }
  // Formats.
  {
    int16_t t = 0, d = 0, w = 0;
    SWEEP_CALL("KOVAGETVARPRINTFORMAT", KOVAGETVARPRINTFORMAT(h, "AGE", &t, &d, &w), kOk, kNone, kNone, h,
               Left::Kept);
    r.check(t == 5 && d == 2 && w == 8, "print format of AGE");
    SWEEP_CALL("KOVAGETVARWRITEFORMAT", KOVAGETVARWRITEFORMAT(h, "INCOME", &t, &d, &w), kOk, kNone, kNone,
               h, Left::Kept);
    r.check(t == 5 && d == 2 && w == 10, "write format of INCOME");
    SWEEP_CALL("KOVAGETVARPRINTFORMAT", KOVAGETVARPRINTFORMAT(h, "NAME", &t, &d, &w), kOk, kNone, kNone, h,
               Left::Kept);
    r.check(t == 1 && d == 0 && w == 20, "print format of NAME");
  }
  // Missing values.
  {
    int16_t code = 0;
    double a = 0, b = 0, c = 0;
    SWEEP_CALL("KOVAGETVARNMISSINGVALUES", KOVAGETVARNMISSINGVALUES(h, "AGE", &code, &a, &b, &c), kOk, kNone,
               kNone, h, Left::Kept);
    r.check(code == -3 && a == 90 && b == 99 && c == -1, "missing values of AGE");
    SWEEP_CALL("KOVAGETVARNMISSINGVALUES", KOVAGETVARNMISSINGVALUES(h, "INCOME", &code, &a, &b, &c), kOk,
               kNone, kNone, h, Left::Kept);
    // With code 1 just the first value is compared; writeScenario passes zeros for the other two.
    r.check(code == 1 && a == -9, "missing values of INCOME");
    int16_t count = 0;
    char v1[9] = "", v2[9] = "", v3[9] = "";
    SWEEP_CALL("KOVAGETVARCMISSINGVALUES", KOVAGETVARCMISSINGVALUES(h, "CODE", &count, v1, v2, v3), kOk,
               kNone, kNone, h, Left::Kept);
    // Set as "NA" and "DK", the values come back padded to the eight characters of CODE.
    r.check(count == 2 && std::string(v1) == "NA      " && std::string(v2) == "DK      ",
            "missing values of CODE");
    char weight[9] = "";
    SWEEP_CALL("KOVAGETCASEWEIGHTVAR", KOVAGETCASEWEIGHTVAR(h, weight), kOk, kNone, kNone, h, Left::Kept);
    r.check(std::string(weight) == "WEIGHT", "weight variable");
  }
  // Value labels, one value at a time.
  {
    char label[61];
    SWEEP_CALL("KOVAGETVARNVALUELABEL", KOVAGETVARNVALUELABEL(h, "AGE", 2.0, label), kOk, kNone, kNone, h,
               Left::Kept);
    r.check(std::string(label) == "two", "value label 2 of AGE");
    char big[100];
    int16_t len = -1;
    SWEEP_CALL("KOVAGETVARNVALUELABELLONG", KOVAGETVARNVALUELABELLONG(h, "AGE", 3.0, big, sizeof big, &len),
               kOk, kNone, kNone, h, Left::Kept);
    // The label was set with 70 characters and is stored with 60; the reported length leaves out
    // the NUL.
    r.check(std::string(big) == longValueLabel().substr(0, 60) && len == 60, "value label 3 of AGE");
    // WEIGHT was never labelled alone: it shares the list set for INCOME and WEIGHT in one call.
    SWEEP_CALL("KOVAGETVARNVALUELABEL", KOVAGETVARNVALUELABEL(h, "WEIGHT", 3.0, label), kOk, kNone, kNone,
               h, Left::Kept);
    r.check(std::string(label) == "high", "value label 3 of WEIGHT");
    SWEEP_CALL("KOVAGETVARCVALUELABEL", KOVAGETVARCVALUELABEL(h, "SEX", "m", label), kOk, kNone, kNone, h,
               Left::Kept);
    r.check(std::string(label) == "male", "value label m of SEX");
    // AGE's single-pair labels can be queried in write mode because setting a label for CODE
    // merged them. CODE's own are the last ones set that way and may still be pending, so they are
    // asked for only when reading.
    if (!writeMode) {
      SWEEP_CALL("KOVAGETVARCVALUELABELLONG",
                 KOVAGETVARCVALUELABELLONG(h, "CODE", "B", big, sizeof big, &len), kOk, kNone, kNone, h,
                 Left::Kept);
      r.check(std::string(big) == "Beta" && len == 4, "value label B of CODE");
    }
  }
  // Value labels, all pairs at once.
  {
    double* values = nullptr;
    char** labels = nullptr;
    int16_t count = -1;
    if (!r.call("KOVAGETVARNVALUELABELS", [&] { return KOVAGETVARNVALUELABELS(h, "INCOME", &values, &labels, &count); },
                kOk, kOom, kNone, h, Left::Kept)) {
      r.check(values == nullptr && labels == nullptr && count == 0, "KOVAGETVARNVALUELABELS outputs after a failure");
      return;
    }
    // The pairs were set in the order 3, 1, 2 and must come back ascending. The count is tested
    // first, so a short list is not indexed beyond its end.
    r.check(count == 3 && values[0] == 1 && values[2] == 3 && std::string(labels[0]) == "low" &&
                std::string(labels[2]) == "high",
            "value labels of INCOME");
    SWEEP_CALL("KOVAFREEVARNVALUELABELS", KOVAFREEVARNVALUELABELS(values, labels, count), kOk, kNone, kNone,
               h, Left::Kept);
    char** cvalues = nullptr;
    // labels and count still hold what the numeric query left, the pointer already freed. The
    // check after a failure therefore passes only if the call clears its outputs.
    if (!r.call("KOVAGETVARCVALUELABELS", [&] { return KOVAGETVARCVALUELABELS(h, "SEX", &cvalues, &labels, &count); },
                kOk, kOom, kNone, h, Left::Kept)) {
      r.check(cvalues == nullptr && labels == nullptr && count == 0, "KOVAGETVARCVALUELABELS outputs after a failure");
      return;
    }
    r.check(count == 2 && std::string(cvalues[0]) == "f" && std::string(labels[0]) == "female" &&
                std::string(cvalues[1]) == "m" && std::string(labels[1]) == "male",
            "value labels of SEX");
    SWEEP_CALL("KOVAFREEVARCVALUELABELS", KOVAFREEVARCVALUELABELS(cvalues, labels, count), kOk, kNone, kNone,
               h, Left::Kept);
  }
  // Auxiliary records.
  {
    char* text = nullptr;
    if (!r.call("KOVAGETVARIABLESETS", [&] { return KOVAGETVARIABLESETS(h, &text); }, kOk, kOom, kNone, h,
                Left::Kept)) {
      r.check(text == nullptr, "KOVAGETVARIABLESETS output after a failure");
      return;
    }
    r.check(std::string(text) == kVarSets, "variable sets");
    SWEEP_CALL("KOVAFREEVARIABLESETS", KOVAFREEVARIABLESETS(text), kOk, kNone, kNone, h, Left::Kept);
    // Drops the freed pointer, so that the null check after a failure of the next query does not
    // see the old address.
    text = nullptr;
    if (!r.call("KOVAGETMULTRESPDEFS", [&] { return KOVAGETMULTRESPDEFS(h, &text); }, kOk, kOom, kNone, h,
                Left::Kept)) {
      r.check(text == nullptr, "KOVAGETMULTRESPDEFS output after a failure");
      return;
    }
    r.check(std::string(text) == kMultResp, "multiple-response definitions");
    SWEEP_CALL("KOVAFREEMULTRESPDEFS", KOVAFREEMULTRESPDEFS(text), kOk, kNone, kNone, h, Left::Kept);
    int16_t count = -1;
    int32_t* values = nullptr;
    if (!r.call("KOVAGETDATEVARIABLES", [&] { return KOVAGETDATEVARIABLES(h, &count, &values); }, kOk, kOom,
                kNone, h, Left::Kept)) {
      r.check(values == nullptr && count == 0, "KOVAGETDATEVARIABLES outputs after a failure");
      return;
    }
    r.check(count == 9 && std::memcmp(values, kDateVars, sizeof kDateVars) == 0, "date variables");
    SWEEP_CALL("KOVAFREEDATEVARIABLES", KOVAFREEDATEVARIABLES(values), kOk, kNone, kNone, h, Left::Kept);
  }
  // File information.
  {
    char id[65];
    SWEEP_CALL("KOVAGETIDSTRING", KOVAGETIDSTRING(h, id), kOk, kNone, kNone, h, Left::Kept);
    // Both sides are padded to 64, so the check holds whether or not the query returns trailing
    // blanks.
    r.check(padded(id, 64) == padded("sweep file", 64), "ID string");
    int16_t comp = -1;
    SWEEP_CALL("KOVAGETCOMPRESSION", KOVAGETCOMPRESSION(h, &comp), kOk, kNone, kNone, h, Left::Kept);
    r.check(comp == (m.compressed ? 1 : 0), "compression switch");
    char sys[41];
    SWEEP_CALL("KOVAGETSYSTEMSTRING", KOVAGETSYSTEMSTRING(h, sys), kOk, kNone, kNone, h, Left::Kept);
    r.check(std::strncmp(sys, "MS WINDOWS Release 7.5 KOVAIO16.DLL", 35) == 0, "system string");
    char date[10], time[9];
    SWEEP_CALL("KOVAGETTIMESTAMP", KOVAGETTIMESTAMP(h, date, time), kOk, kNone, kNone, h, Left::Kept);
    // The time differs from run to run, so only the shape is checked: nine characters of date and
    // eight of time with a colon after the hour.
    r.check(std::strlen(date) == 9 && std::strlen(time) == 8 && time[2] == ':', "time stamp");
    int16_t rel[8];
    SWEEP_CALL("KOVAGETRELEASEINFO", KOVAGETRELEASEINFO(h, rel), kOk, kNone, kNone, h, Left::Kept);
    r.check(rel[0] == 7 && rel[1] == 5 && rel[3] == 720, "release information");
    int32_t n = -1;
    SWEEP_CALL("KOVAGETNUMBEROFCASES", KOVAGETNUMBEROFCASES(h, &n), kOk, kNone, kNone, h, Left::Kept);
    // In write mode the queries run before the header is committed and before any case exists, so
    // the count must be 0.
    r.check(n == (writeMode ? 0 : m.cases), "number of cases");
  }
}

// Reads the ZEB data back in pieces and compares it with what was set
// (expect bytes, counting from 0).
inline void readZeb(Trial& r, int16_t h, int32_t expect) {
  int32_t total = -1, tail = -1;
  SWEEP_CALL("KOVAGETZEBINFO", KOVAGETZEBINFO(h, &total, &tail), kOk, kNone, kNone, h, Left::Kept);
  r.check(total == expect, "ZEB total");
  std::vector<unsigned char> buf(30000);
  int32_t got = -1, at = 0;
  SWEEP_CALL("KOVAGETZEBFIRST", KOVAGETZEBFIRST(h, buf.data(), 30000, &got), kOk, kNone, kSpool, h,
             Left::Kept);
  // Each pass checks the piece fetched before it and then fetches the next. For 80103 bytes the
  // positions are 0, 30000, 31000 after the skip, 61000 and 80103, where a piece of length 0 ends
  // the loop.
  for (;;) {
    // The length is tested before the bytes, so a negative count or one beyond the expected end
    // fails without a comparison.
    bool same = got >= 0 && at + got <= expect;
    for (int32_t i = 0; same && i < got; ++i) same = buf[i] == zebByte(at + i);
    r.check(same, "ZEB bytes from " + std::to_string(at));
    // A mismatch ends the loop as well, since the position could no longer be relied on and the
    // loop might not finish.
    if (!same || got == 0) break;
    at += got;
    // Skip 1000 bytes once, without a destination.
    if (at == 30000) {
      // A null destination moves the read position without copying; the pattern check of the next
      // piece shows whether exactly 1000 bytes were passed over.
      SWEEP_CALL("KOVAGETZEBNEXT", KOVAGETZEBNEXT(h, nullptr, 1000, &got), kOk, kNone, kSpool, h, Left::Kept);
      at += 1000;
    }
    SWEEP_CALL("KOVAGETZEBNEXT", KOVAGETZEBNEXT(h, buf.data(), 30000, &got), kOk, kNone, kSpool, h, Left::Kept);
  }
  // Catches data that ends too early, which the checks piece by piece would accept.
  r.check(at == expect, "ZEB length read back");
}

// ---- writing

// Case commits: a failed one does not end the run; the client carries on
// with the next case, and the disk check holds the file to what the commits
// and the close reported (Trial::okCases, closeStatus).
inline void commitCase(Trial& r, int16_t h, int i) {
  if (r.call("KOVACOMMITCASERECORD", [&] { return KOVACOMMITCASERECORD(h); }, kOk, kNone, kWrite, h, Left::Kept))
    r.okCases.push_back(i);
}
inline void writeWholeCase(Trial& r, int16_t h, int i) {
  std::vector<unsigned char> img = caseImage(i);
  if (r.call("KOVAWHOLECASEOUT", [&] { return KOVAWHOLECASEOUT(h, img.data()); }, kOk, kNone, kWrite, h,
             Left::Kept))
    r.okCases.push_back(i);
}
inline void closeWriting(Trial& r, int16_t h, bool append) {
  // Set before the call, so the trial records the attempt even when closing fails.
  r.closeCalled = true;
  // The status is stored inside the lambda and so survives a failed close. The handle must be
  // released in either case, because a client has no second way to give it up.
  r.call(append ? "KOVACLOSEAPPEND" : "KOVACLOSEWRITE",
         [&] { return r.closeStatus = append ? KOVACLOSEAPPEND(h) : KOVACLOSEWRITE(h); }, kOk, kNone, kWrite, h,
         Left::Released);
}

// Writes the file of m with m.cases cases; case m.wholeCase goes through
// KOVAWHOLECASEOUT.
inline void writeScenario(Trial& r, const Model& m) {
  int16_t h = -1;
  SWEEP_CALL("KOVAOPENWRITE", KOVAOPENWRITE(m.path.c_str(), &h), kOk, kOom, {RC_OPEN_FAILED}, h, Left::NoSlot);
  SWEEP_SETTER("KOVASETIDSTRING", KOVASETIDSTRING(h, "sweep file"), kOk, h);
  SWEEP_SETTER("KOVASETCOMPRESSION", KOVASETCOMPRESSION(h, m.compressed ? 1 : 0), kOk, h);
  // The declaration order fixes the slot order of a case and must match caseImage.
  for (const VarSpec& v : kVars) SWEEP_SETTER("KOVASETVARNAME", KOVASETVARNAME(h, v.name, v.type), kOk, h);
  SWEEP_SETTER("KOVASETVARLABEL", KOVASETVARLABEL(h, "AGE", "Age in years"), kOk, h);
  SWEEP_SETTER("KOVASETVARLABEL", KOVASETVARLABEL(h, "NAME", "replaced below"), kOk, h);
  // Set a second time on purpose: the queries expect this text, so a label that was kept or joined
  // instead of replaced shows up.
  SWEEP_SETTER("KOVASETVARLABEL", KOVASETVARLABEL(h, "NAME", nameLabel().c_str()), kOk, h);
  SWEEP_SETTER("KOVASETVARPRINTFORMAT", KOVASETVARPRINTFORMAT(h, "AGE", 5, 2, 8), kOk, h);
  SWEEP_SETTER("KOVASETVARWRITEFORMAT", KOVASETVARWRITEFORMAT(h, "INCOME", 5, 2, 10), kOk, h);
  SWEEP_SETTER("KOVASETVARPRINTFORMAT", KOVASETVARPRINTFORMAT(h, "NAME", 1, 0, 20), kOk, h);
  SWEEP_SETTER("KOVASETVARNMISSINGVALUES", KOVASETVARNMISSINGVALUES(h, "AGE", -3, 90, 99, -1), kOk, h);
  SWEEP_SETTER("KOVASETVARNMISSINGVALUES", KOVASETVARNMISSINGVALUES(h, "INCOME", 1, -9, 0, 0), kOk, h);
  // The count of 2 covers the first two values, so the third pointer may be null.
  SWEEP_SETTER("KOVASETVARCMISSINGVALUES", KOVASETVARCMISSINGVALUES(h, "CODE", 2, "NA", "DK", nullptr), kOk, h);
  SWEEP_SETTER("KOVASETCASEWEIGHTVAR", KOVASETCASEWEIGHTVAR(h, "WEIGHT"), kOk, h);
  // Single-pair labels: AGE, then CODE (which merges AGE's pending list).
  SWEEP_SETTER("KOVASETVARNVALUELABEL", KOVASETVARNVALUELABEL(h, "AGE", 2.0, "two"), kOk, h);
  SWEEP_SETTER("KOVASETVARNVALUELABEL", KOVASETVARNVALUELABEL(h, "AGE", 1.0, "one"), kOk, h);
  // The warning counts as success: 70 characters are given and the label is stored cut to 60.
  SWEEP_SETTER("KOVASETVARNVALUELABEL", KOVASETVARNVALUELABEL(h, "AGE", 3.0, longValueLabel().c_str()),
               {RC_W_VALUE_LABEL_TRUNCATED}, h);
  SWEEP_SETTER("KOVASETVARCVALUELABEL", KOVASETVARCVALUELABEL(h, "CODE", "B", "Beta"), kOk, h);
  SWEEP_SETTER("KOVASETVARCVALUELABEL", KOVASETVARCVALUELABEL(h, "CODE", "A", "Alpha"), kOk, h);
  {
    const char* names[] = {"INCOME", "WEIGHT"};
    // Out of order on purpose; queryDictionary expects the pairs sorted by value, each still with
    // its own label.
    const double values[] = {3, 1, 2};
    const char* labels[] = {"high", "low", "mid"};
    SWEEP_SETTER("KOVASETVARNVALUELABELS", KOVASETVARNVALUELABELS(h, names, 2, values, labels, 3), kOk, h);
    const char* cnames[] = {"SEX"};
    const char* cvalues[] = {"m", "f"};
    const char* clabels[] = {"male", "female"};
    SWEEP_SETTER("KOVASETVARCVALUELABELS", KOVASETVARCVALUELABELS(h, cnames, 1, cvalues, clabels, 2), kOk, h);
  }
  SWEEP_SETTER("KOVASETVARIABLESETS", KOVASETVARIABLESETS(h, kVarSets), kOk, h);
  SWEEP_SETTER("KOVASETDATEVARIABLES", KOVASETDATEVARIABLES(h, 9, kDateVars), kOk, h);
  SWEEP_SETTER("KOVASETMULTRESPDEFS", KOVASETMULTRESPDEFS(h, kMultResp), kOk, h);
  // ZEB data in pieces; a failed piece spoils the block, so there is no retry.
  {
    // Holds all pieces in one buffer, so that at serves as the source offset and also as the
    // number of bytes set so far.
    std::vector<unsigned char> zeb(kZebTotal);
    for (int32_t i = 0; i < kZebTotal; ++i) zeb[i] = zebByte(i);
    int32_t at = 0;
    for (int p = 0; p < 4; ++p) {
      int32_t n = kZebPieces[p];
      if (p == 0) {
        SWEEP_CALL("KOVASETZEBFIRST", KOVASETZEBFIRST(h, zeb.data(), n), kOk, kZebFirstAlloc,
                   kSpool, h, Left::Kept);
      } else {
        SWEEP_CALL("KOVASETZEBNEXT", KOVASETZEBNEXT(h, zeb.data() + at, n), kOk, kSpool, kSpool, h, Left::Kept);
      }
      at += n;
      if (p == 2) {
        // Reads the first 80003 bytes back between two pieces. The fourth piece must then still
        // land at the end, which the full read in readScenario confirms.
        readZeb(r, h, at);  // read back while still writing
        if (r.stopped()) return;
      }
    }
  }
  queryDictionary(r, h, m, true);
  if (r.stopped()) return;
  {
    int32_t n = -1;
    // The estimate belongs to read mode, so refusing it is the expected outcome on a write handle.
    SWEEP_CALL("KOVAGETESTIMATEDNOFCASES", KOVAGETESTIMATEDNOFCASES(h, &n), {RC_NOT_READ_MODE}, kNone, kNone, h,
               Left::Kept);
  }

  // The commit: a failed allocation of the case buffers keeps the handle, any
  // later failure closes it.
  SWEEP_CALL("KOVACOMMITHEADER", KOVACOMMITHEADER(h), kOk, kOom, kCommitIo, h,
             r.ioSweep ? Left::Released : Left::Either);
  // Reached only after a successful commit, because the macro returns otherwise.
  r.headerCommitted = true;
  {
    int16_t n = -1;
    int32_t size = -1;
    SWEEP_CALL("KOVAGETNUMBEROFVARIABLES", KOVAGETNUMBEROFVARIABLES(h, &n), kOk, kNone, kNone, h, Left::Kept);
    r.check(n == kVarCount, "number of variables");
    SWEEP_CALL("KOVAGETCASESIZE", KOVAGETCASESIZE(h, &size), kOk, kNone, kNone, h, Left::Kept);
    r.check(size == kCaseSlots * 8, "case size");
  }
  VarHandle vh[kVarCount];
  for (int i = 0; i < kVarCount; ++i)
    SWEEP_CALL("KOVAGETVARHANDLE", KOVAGETVARHANDLE(h, kVars[i].name, &vh[i]), kOk, kNone, kNone, h, Left::Kept);
  for (int i = 0; i < m.cases; ++i) {
    if (i == m.wholeCase) {
      // The image supplies every slot at once, so no values are set for this case.
      writeWholeCase(r, h, i);
      continue;
    }
    // Values that are not set rely on the buffer being blank again after the previous commit. Case
    // 6 sets no LONGTXT right after case 5 wrote 250 letters, so leftover text would be found on
    // reading.
    CaseValues v = caseValues(i);
    SWEEP_CALL("KOVASETVALUENUMERIC", KOVASETVALUENUMERIC(h, vh[0], v.age), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUENUMERIC", KOVASETVALUENUMERIC(h, vh[1], v.income), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUENUMERIC", KOVASETVALUENUMERIC(h, vh[2], v.weight), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUECHAR", KOVASETVALUECHAR(h, vh[3], v.code.c_str()), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUECHAR", KOVASETVALUECHAR(h, vh[4], v.sex.c_str()), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUECHAR", KOVASETVALUECHAR(h, vh[5], v.name.c_str()), kOk, kNone, kNone, h, Left::Kept);
    // LONGTXT is left at its initial blanks in every seventh case.
    if (!v.longtxt.empty())
      SWEEP_CALL("KOVASETVALUECHAR", KOVASETVALUECHAR(h, vh[6], v.longtxt.c_str()), kOk, kNone, kNone, h,
                 Left::Kept);
    commitCase(r, h, i);
  }
  // Reached even if some commits failed, as commitCase does not end the run; okCases and
  // closeStatus then say what the file must hold.
  closeWriting(r, h, false);
}

// ---- reading

// Checks the case in the buffer of read handle h against case i.
inline void checkCase(Trial& r, int16_t h, const VarHandle* vh, int i) {
  CaseValues v = caseValues(i);
  const double nums[3] = {v.age, v.income, v.weight};
  for (int k = 0; k < 3; ++k) {
    double d = 0;
    SWEEP_CALL("KOVAGETVALUENUMERIC", KOVAGETVALUENUMERIC(h, vh[k], &d), kOk, kNone, kNone, h, Left::Kept);
    // Compared by bits because every seventh age is the system-missing value.
    r.check(sameBits(d, nums[k]), "case " + std::to_string(i) + " value of " + kVars[k].name);
  }
  const std::string strs[4] = {v.code, v.sex, v.name, v.longtxt};
  for (int k = 0; k < 4; ++k) {
    char buf[256];
    int16_t w = kVars[3 + k].type;
    // The size passed is the width plus one for the NUL, which for LONGTXT is all 256 bytes of
    // buf.
    SWEEP_CALL("KOVAGETVALUECHAR", KOVAGETVALUECHAR(h, vh[3 + k], buf, static_cast<int16_t>(w + 1)), kOk, kNone,
               kNone, h, Left::Kept);
    r.check(std::string(buf) == padded(strs[k], w), "case " + std::to_string(i) + " value of " + kVars[3 + k].name);
  }
}

// Reading a case: the index of a compressed file may need memory.
const Codes kReadAlloc = {RC_OUT_OF_MEMORY};

inline void readCaseAt(Trial& r, int16_t h, const VarHandle* vh, int i, bool whole) {
  if (whole) {
    std::vector<unsigned char> img(kCaseSlots * 8);
    SWEEP_CALL("KOVAWHOLECASEIN", KOVAWHOLECASEIN(h, img.data()), kOk, kReadAlloc, kRead, h, Left::Kept);
    // Compares all 320 bytes, including the blank fill behind the strings.
    r.check(img == caseImage(i), "whole case " + std::to_string(i));
  } else {
    SWEEP_CALL("KOVAREADCASERECORD", KOVAREADCASERECORD(h), kOk, kReadAlloc, kRead, h, Left::Kept);
  }
  // Runs after a whole-case read too, so KOVAWHOLECASEIN must also leave the case loaded for the
  // queries of single values.
  checkCase(r, h, vh, i);
}

// Opens m.path for reading, queries everything, reads every case and seeks.
inline void readScenario(Trial& r, const Model& m) {
  int16_t h = -1;
  SWEEP_CALL("KOVAOPENREAD", KOVAOPENREAD(m.path.c_str(), &h), kOk, kOpenAlloc, kOpenIo, h, Left::NoSlot);
  queryDictionary(r, h, m, false);
  if (r.stopped()) return;
  // Now all four pieces are expected, including the one set after the read in write mode.
  readZeb(r, h, kZebTotal);
  if (r.stopped()) return;
  {
    int16_t n = -1;
    int32_t size = -1, est = -1;
    SWEEP_CALL("KOVAGETNUMBEROFVARIABLES", KOVAGETNUMBEROFVARIABLES(h, &n), kOk, kNone, kNone, h, Left::Kept);
    r.check(n == kVarCount, "number of variables");
    SWEEP_CALL("KOVAGETCASESIZE", KOVAGETCASESIZE(h, &size), kOk, kNone, kNone, h, Left::Kept);
    r.check(size == kCaseSlots * 8, "case size");
    SWEEP_CALL("KOVAGETESTIMATEDNOFCASES", KOVAGETESTIMATEDNOFCASES(h, &est), kOk, kNone, kRead, h, Left::Kept);
    // The estimate must be exact for these files, compressed or not.
    r.check(est == m.cases, "estimated number of cases");
  }
  VarHandle vh[kVarCount];
  for (int i = 0; i < kVarCount; ++i)
    SWEEP_CALL("KOVAGETVARHANDLE", KOVAGETVARHANDLE(h, kVars[i].name, &vh[i]), kOk, kNone, kNone, h, Left::Kept);
  {
    double d;
    // The handles are valid but no case has been read yet, so asking for a value must be refused.
    SWEEP_CALL("KOVAGETVALUENUMERIC", KOVAGETVALUENUMERIC(h, vh[0], &d), {RC_NO_CASE_LOADED}, kNone, kNone, h,
               Left::Kept);
  }
  for (int i = 0; i < m.cases; ++i) {
    // One case in the middle, case 20 of 40, is read as a whole, which shows that both ways of
    // reading share one position.
    readCaseAt(r, h, vh, i, i == m.cases / 2);
    if (r.stopped()) return;
  }
  SWEEP_CALL("KOVAREADCASERECORD", KOVAREADCASERECORD(h), {RC_W_END_OF_DATA}, kReadAlloc, kRead, h, Left::Kept);
  // Jumps: into the middle, to the last case, back to the start, behind the end.
  const int targets[] = {5, m.cases - 1, 0, 17, 3};
  // With 40 cases the jumps go to 5, 39, 0, 17 and 3, forwards and backwards, starting from the
  // end of the data. Case 17 is read as a whole, so that call is checked after a seek as well.
  for (int t : targets) {
    SWEEP_CALL("KOVASEEKNEXTCASE", KOVASEEKNEXTCASE(h, t), kOk, kOom, kSeekIo, h, Left::Kept);
    readCaseAt(r, h, vh, t, t == 17);
    if (r.stopped()) return;
  }
  // Seeking past the last case is accepted; the end is reported by the read that follows.
  SWEEP_CALL("KOVASEEKNEXTCASE", KOVASEEKNEXTCASE(h, m.cases + 3), kOk, kOom, kSeekIo, h,
             Left::Kept);
  SWEEP_CALL("KOVAREADCASERECORD", KOVAREADCASERECORD(h), {RC_W_END_OF_DATA}, kReadAlloc, kRead, h, Left::Kept);
  SWEEP_CALL("KOVACLOSEREAD", KOVACLOSEREAD(h), kOk, kNone, kNone, h, Left::Released);
}

// ---- appending

// Opens m.path for appending and adds `more` cases (numbered on from
// m.cases), the second of them through KOVAWHOLECASEOUT.
inline void appendScenario(Trial& r, const Model& m, int more) {
  int16_t h = -1;
  SWEEP_CALL("KOVAOPENAPPEND", KOVAOPENAPPEND(m.path.c_str(), &h), kOk, kOpenAlloc, kOpenIo, h, Left::NoSlot);
  {
    int32_t n = -1;
    SWEEP_CALL("KOVAGETNUMBEROFCASES", KOVAGETNUMBEROFCASES(h, &n), kOk, kNone, kNone, h, Left::Kept);
    // Must be the count from before this run, since the new cases are numbered from m.cases.
    r.check(n == m.cases, "number of cases before appending");
    char* text = nullptr;
    SWEEP_CALL("KOVAGETVARIABLESETS", KOVAGETVARIABLESETS(h, &text), kOk, kOom, kNone, h, Left::Kept);
    r.check(std::string(text) == kVarSets, "variable sets in append mode");
    KOVAFREEVARIABLESETS(text);
  }
  VarHandle vh[kVarCount];
  for (int i = 0; i < kVarCount; ++i)
    SWEEP_CALL("KOVAGETVARHANDLE", KOVAGETVARHANDLE(h, kVars[i].name, &vh[i]), kOk, kNone, kNone, h, Left::Kept);
  // For a file of 40 cases the first new one is caseValues(40), so a reader given the larger count
  // can check old and new cases alike.
  for (int i = m.cases; i < m.cases + more; ++i) {
    // The second new case goes out as a whole image, which needs more to be at least 2.
    if (i == m.cases + 1) {
      writeWholeCase(r, h, i);
      continue;
    }
    CaseValues v = caseValues(i);
    SWEEP_CALL("KOVASETVALUENUMERIC", KOVASETVALUENUMERIC(h, vh[0], v.age), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUENUMERIC", KOVASETVALUENUMERIC(h, vh[1], v.income), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUENUMERIC", KOVASETVALUENUMERIC(h, vh[2], v.weight), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUECHAR", KOVASETVALUECHAR(h, vh[3], v.code.c_str()), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUECHAR", KOVASETVALUECHAR(h, vh[4], v.sex.c_str()), kOk, kNone, kNone, h, Left::Kept);
    SWEEP_CALL("KOVASETVALUECHAR", KOVASETVALUECHAR(h, vh[5], v.name.c_str()), kOk, kNone, kNone, h, Left::Kept);
    // Set even when the text is empty, unlike in writeScenario; both ways must read back as
    // blanks.
    SWEEP_CALL("KOVASETVALUECHAR", KOVASETVALUECHAR(h, vh[6], v.longtxt.c_str()), kOk, kNone, kNone, h, Left::Kept);
    commitCase(r, h, i);
  }
  closeWriting(r, h, true);
}

// ---- conversions and constants (no handle, no allocation, no file)

inline void conversionScenario(Trial& r) {
  double d = 0, t = 0;
  int16_t day = 0, month = 0, year = 0, hh = 0, mm = 0;
  int32_t days = 0;
  double secs = 0;
  // These functions take no handle, so -1 is passed and either handle state is accepted.
  const int16_t none = -1;
  // A leap day, so a calendar without 29 February 1996 would fail the round trip.
  SWEEP_CALL("KOVACONVERTDATE", KOVACONVERTDATE(29, 2, 1996, &d), kOk, kNone, kNone, none, Left::Either);
  SWEEP_CALL("KOVACONVERTKOVADATE", KOVACONVERTKOVADATE(&day, &month, &year, d), kOk, kNone, kNone, none,
             Left::Either);
  r.check(day == 29 && month == 2 && year == 1996, "date round trip");
  SWEEP_CALL("KOVACONVERTTIME", KOVACONVERTTIME(3, 4, 5, 6.5, &t), kOk, kNone, kNone, none, Left::Either);
  SWEEP_CALL("KOVACONVERTKOVATIME", KOVACONVERTKOVATIME(&days, &hh, &mm, &secs, t), kOk, kNone, kNone, none,
             Left::Either);
  // Days, hours and minutes must match exactly; the seconds get a tolerance because they are
  // recovered from a single floating-point value.
  r.check(days == 3 && hh == 4 && mm == 5 && std::fabs(secs - 6.5) < 1e-6, "time round trip");
  double sm = 0, lo = 0, hi = 0;
  KOVAHOSTSYSMISVAL(&sm);
  KOVALOWHIGHVAL(&lo, &hi);
  // The value delivered through a pointer and the one returned directly must have the same bits.
  r.check(sameBits(sm, KOVASYSMISVAL()) && lo < hi, "special values");
}

}  // namespace kova_sweep

#endif
