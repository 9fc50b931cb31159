// Shared by the fuzz targets and the regression replay: feed one input to the
// library through the public functions and check what must hold afterwards.
//
// exerciseRead opens the input for reading, queries the whole dictionary,
// reads every case, takes every value, seeks to a few case numbers (also
// hostile ones) and closes. exerciseAppend opens it for appending, adds a
// case and closes, then reads the result. Both return false when a promise
// is broken beyond what the sanitizers see: a handle left open, a heap block
// left over, a spool file left behind, a status outside the documented set.
#ifndef KOVA_FUZZ_FUZZ_SUPPORT_H
#define KOVA_FUZZ_FUZZ_SUPPORT_H

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova_fuzz {

// The first broken promise of the current input, reported on stderr.
inline bool& failed() {
  static bool f = false;
  return f;
}
inline void fail(int line, const char* what) {
  if (!failed()) std::fprintf(stderr, "kova fuzz: broken promise at fuzz_support.h:%d: %s\n", line, what);
  failed() = true;
}
#define FUZZ_CHECK(cond)                                  \
  do {                                                    \
    if (!(cond)) ::kova_fuzz::fail(__LINE__, #cond);      \
  } while (0)

// Upper bound on the cases read from one input, so that a file claiming
// millions of tiny cases cannot stall the fuzzer.
constexpr int kMaxCases = 20000;

// A private directory, made the TMPDIR of the process, that holds the input
// file and any spool file.
inline const std::string& workDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kovafuzz-XXXXXX";
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", tmpl.c_str());
    std::string d = mkdtemp(buf) ? buf : "/tmp";
    setenv("TMPDIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

inline bool writeInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline int spoolFilesLeft() {
  int n = 0;
  DIR* d = opendir(workDir().c_str());
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d))
    if (std::strncmp(e->d_name, "kov", 3) == 0) ++n;
  closedir(d);
  return n;
}

inline bool noHandleOpen() {
  for (int16_t h = 0; h < kova::kMaxHandles; ++h)
    if (kova::contextAt(h) != nullptr) return false;
  return true;
}

inline bool isOneOf(int16_t rc, std::initializer_list<int16_t> codes) {
  for (int16_t c : codes)
    if (rc == c) return true;
  return false;
}

// Statuses an open of arbitrary bytes may give.
inline bool openStatusKnown(int16_t rc) {
  return isOneOf(rc, {RC_OK, RC_OPEN_FAILED, RC_READ_FAILED, RC_BAD_FILE, RC_OUT_OF_MEMORY, RC_VAR_RECORD_MISSING,
                      RC_TERMINATOR_MISSING, RC_SPOOL_FILE_FAILED, RC_APPEND_INCOMPATIBLE});
}

// Whether names[i] repeats an earlier name. A file may hold two variables of
// one valid name; lookups by name find the earlier one, so the later one is
// reached only through the variable list and the whole-case functions.
inline bool repeatsEarlierName(char** names, int16_t i) {
  for (int16_t k = 0; k < i; ++k)
    if (std::strcmp(names[k], names[i]) == 0) return true;
  return false;
}

// Every query of the dictionary of open handle h. False on a status that no
// query may give.
inline bool queryAll(int16_t h) {
  bool ok = true;
  int16_t nvars = 0;
  int16_t rc = KOVAGETNUMBEROFVARIABLES(h, &nvars);
  FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_BAD_FILE}));
  int16_t count = 0;
  char** names = nullptr;
  int16_t* types = nullptr;
  rc = KOVAGETVARNAMES(h, &count, &names, &types);
  FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_BAD_FILE, RC_OUT_OF_MEMORY}));
  if (rc != RC_OK) return ok;
  for (int16_t i = 0; i < count; ++i) {
    const char* name = names[i];
    char buf[9];
    int16_t type = 0;
    FUZZ_CHECK(KOVAGETVARINFO(h, i, buf, &type) == RC_OK && std::strcmp(buf, name) == 0 && type == types[i]);
    if (repeatsEarlierName(names, i)) continue;
    VarHandle vh;
    FUZZ_CHECK(KOVAGETVARHANDLE(h, name, &vh) == RC_OK);
    char label[300];
    int16_t len = 0;
    FUZZ_CHECK(isOneOf(KOVAGETVARLABEL(h, name, label), {RC_OK, RC_W_NO_LABEL}));
    FUZZ_CHECK(isOneOf(KOVAGETVARLABELLONG(h, name, label, sizeof label, &len), {RC_OK, RC_W_NO_LABEL}));
    FUZZ_CHECK(isOneOf(KOVAGETVARLABELLONG(h, name, label, 5, &len), {RC_OK, RC_W_NO_LABEL}));
    int16_t t = 0, d = 0, w = 0;
    FUZZ_CHECK(KOVAGETVARPRINTFORMAT(h, name, &t, &d, &w) == RC_OK);
    FUZZ_CHECK(KOVAGETVARWRITEFORMAT(h, name, &t, &d, &w) == RC_OK);
    if (types[i] == 0) {
      int16_t code = 0;
      double a, b, c;
      FUZZ_CHECK(KOVAGETVARNMISSINGVALUES(h, name, &code, &a, &b, &c) == RC_OK);
      double* values = nullptr;
      char** labels = nullptr;
      int16_t n = 0;
      rc = KOVAGETVARNVALUELABELS(h, name, &values, &labels, &n);
      FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_W_NO_VALUE_LABELS, RC_OUT_OF_MEMORY}));
      if (rc == RC_OK) {
        for (int16_t k = 0; k < n && k < 4; ++k) {
          char one[61];
          // A NaN value equals nothing, not even itself.
          const bool nan = values[k] != values[k];
          FUZZ_CHECK(KOVAGETVARNVALUELABEL(h, name, values[k], one) == RC_OK || nan);
          FUZZ_CHECK(KOVAGETVARNVALUELABELLONG(h, name, values[k], one, 3, &len) == RC_OK || nan);
        }
        FUZZ_CHECK(KOVAFREEVARNVALUELABELS(values, labels, n) == RC_OK);
      }
    } else {
      char v1[256], v2[256], v3[256];
      int16_t n = 0;
      rc = KOVAGETVARCMISSINGVALUES(h, name, &n, v1, v2, v3);
      FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_NEEDS_SHORT_STRING}));
      char** values = nullptr;
      char** labels = nullptr;
      rc = KOVAGETVARCVALUELABELS(h, name, &values, &labels, &n);
      FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_W_NO_VALUE_LABELS, RC_OUT_OF_MEMORY, RC_NEEDS_SHORT_STRING}));
      if (rc == RC_OK) {
        for (int16_t k = 0; k < n && k < 4; ++k) {
          char one[61];
          // Values are handed out blank-padded, so one stored with NULs is
          // not found again; one with characters beyond the width is too long
          // to be asked for.
          rc = KOVAGETVARCVALUELABEL(h, name, values[k], one);
          FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_STRING_TOO_LONG, RC_W_NO_LABEL}));
          rc = KOVAGETVARCVALUELABELLONG(h, name, values[k], one, 2, &len);
          FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_STRING_TOO_LONG, RC_W_NO_LABEL}));
        }
        FUZZ_CHECK(KOVAFREEVARCVALUELABELS(values, labels, n) == RC_OK);
      }
    }
  }
  FUZZ_CHECK(KOVAFREEVARNAMES(names, types, count) == RC_OK);
  char weight[9];
  FUZZ_CHECK(isOneOf(KOVAGETCASEWEIGHTVAR(h, weight), {RC_OK, RC_W_NO_WEIGHT_VAR, RC_BAD_WEIGHT_VAR}));
  char* text = nullptr;
  rc = KOVAGETVARIABLESETS(h, &text);
  FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_W_NO_VAR_SETS, RC_OUT_OF_MEMORY}));
  KOVAFREEVARIABLESETS(text);
  text = nullptr;
  rc = KOVAGETMULTRESPDEFS(h, &text);
  FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_W_NO_MULT_RESP, RC_OUT_OF_MEMORY}));
  KOVAFREEMULTRESPDEFS(text);
  int16_t ndates = 0;
  int32_t* dates = nullptr;
  rc = KOVAGETDATEVARIABLES(h, &ndates, &dates);
  FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_W_NO_DATE_VARS, RC_OUT_OF_MEMORY}));
  KOVAFREEDATEVARIABLES(dates);
  int32_t total = 0, tail = 0, got = 0;
  rc = KOVAGETZEBINFO(h, &total, &tail);
  FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_W_NO_ZEB_DATA}));
  static unsigned char zeb[8192];
  rc = KOVAGETZEBFIRST(h, zeb, sizeof zeb, &got);
  FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_W_NO_ZEB_DATA, RC_SPOOL_FILE_FAILED}));
  int64_t seen = got;
  while (rc == RC_OK && got > 0 && seen <= total) {
    rc = KOVAGETZEBNEXT(h, zeb, sizeof zeb, &got);
    FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_SPOOL_FILE_FAILED}));
    seen += got;
  }
  if (total > 0) FUZZ_CHECK(seen == total || rc == RC_SPOOL_FILE_FAILED);
  char id[65], sys[41], date[10], time[9];
  int16_t comp = 0, rel[8];
  FUZZ_CHECK(KOVAGETIDSTRING(h, id) == RC_OK);
  FUZZ_CHECK(KOVAGETCOMPRESSION(h, &comp) == RC_OK);
  FUZZ_CHECK(KOVAGETSYSTEMSTRING(h, sys) == RC_OK);
  FUZZ_CHECK(KOVAGETTIMESTAMP(h, date, time) == RC_OK);
  FUZZ_CHECK(isOneOf(KOVAGETRELEASEINFO(h, rel), {RC_OK, RC_INT_INFO_MISSING}));
  int32_t n = 0, size = 0;
  FUZZ_CHECK(KOVAGETNUMBEROFCASES(h, &n) == RC_OK);
  FUZZ_CHECK(KOVAGETCASESIZE(h, &size) == RC_OK);
  return ok;
}

// Takes every value of the loaded case.
inline bool takeValues(int16_t h) {
  bool ok = true;
  int16_t count = 0;
  char** names = nullptr;
  int16_t* types = nullptr;
  if (KOVAGETVARNAMES(h, &count, &names, &types) != RC_OK) return ok;
  for (int16_t i = 0; i < count; ++i) {
    VarHandle vh;
    if (repeatsEarlierName(names, i) || KOVAGETVARHANDLE(h, names[i], &vh) != RC_OK) continue;
    if (types[i] == 0) {
      double d;
      FUZZ_CHECK(KOVAGETVALUENUMERIC(h, vh, &d) == RC_OK);
    } else {
      char buf[257];
      FUZZ_CHECK(KOVAGETVALUECHAR(h, vh, buf, static_cast<int16_t>(types[i] + 1)) == RC_OK);
      FUZZ_CHECK(KOVAGETVALUECHAR(h, vh, buf, 1) == RC_BUFFER_TOO_SMALL);
    }
  }
  KOVAFREEVARNAMES(names, types, count);
  return ok;
}

inline bool readStatusKnown(int16_t rc) {
  return isOneOf(rc, {RC_OK, RC_W_END_OF_DATA, RC_READ_FAILED, RC_CASE_DATA_CORRUPT, RC_OUT_OF_MEMORY});
}

// Reads cases from the current position until the end (or kMaxCases).
inline bool readCases(int16_t h, int limit) {
  bool ok = true;
  static unsigned char image[65504];
  for (int i = 0; i < limit; ++i) {
    int16_t rc = (i % 3 == 1) ? KOVAWHOLECASEIN(h, image) : KOVAREADCASERECORD(h);
    FUZZ_CHECK(readStatusKnown(rc));
    if (rc != RC_OK) break;
    if (i < 50) FUZZ_CHECK(takeValues(h));
  }
  return ok;
}

inline bool exerciseRead(const std::string& path) {
  failed() = false;
  long live = kova::seam::liveBlocks();
  bool ok = true;
  int16_t h = -1;
  int16_t rc = KOVAOPENREAD(path.c_str(), &h);
  FUZZ_CHECK(openStatusKnown(rc) && rc != RC_APPEND_INCOMPATIBLE);
  if (rc == RC_OK) {
    FUZZ_CHECK(queryAll(h));
    int32_t est = 0;
    FUZZ_CHECK(isOneOf(KOVAGETESTIMATEDNOFCASES(h, &est), {RC_OK, RC_READ_FAILED}));
    FUZZ_CHECK(readCases(h, kMaxCases));
    int32_t n = 0;
    KOVAGETNUMBEROFCASES(h, &n);
    const int32_t last = n > 0 ? n - 1 : 0;
    const int32_t targets[] = {0, 1, 7, n / 2, last, last < 0x7FFFFFFE ? last + 2 : 5, -1, 0x7FFFFFFF, 3};
    for (int32_t t : targets) {
      int16_t s = KOVASEEKNEXTCASE(h, t);
      FUZZ_CHECK(isOneOf(s, {RC_OK, RC_BAD_FILE, RC_READ_FAILED, RC_OUT_OF_MEMORY}));
      FUZZ_CHECK(readCases(h, 2));
    }
    FUZZ_CHECK(KOVACLOSEREAD(h) == RC_OK);
  }
  FUZZ_CHECK(noHandleOpen());
  FUZZ_CHECK(kova::seam::liveBlocks() == live);
  FUZZ_CHECK(spoolFilesLeft() == 0);
  return ok && !failed();
}

// Fills every variable of append handle h with a value and commits.
inline bool addCase(int16_t h, bool whole) {
  bool ok = true;
  if (whole) {
    int32_t size = 0;
    FUZZ_CHECK(KOVAGETCASESIZE(h, &size) == RC_OK);
    static unsigned char image[65504];
    std::memset(image, 0x20, sizeof image);
    int16_t rc = KOVAWHOLECASEOUT(h, image);
    FUZZ_CHECK(isOneOf(rc, {RC_OK, RC_WRITE_FAILED}));
    return ok;
  }
  int16_t count = 0;
  char** names = nullptr;
  int16_t* types = nullptr;
  if (KOVAGETVARNAMES(h, &count, &names, &types) == RC_OK) {
    for (int16_t i = 0; i < count; ++i) {
      VarHandle vh;
      if (repeatsEarlierName(names, i) || KOVAGETVARHANDLE(h, names[i], &vh) != RC_OK) continue;
      if (types[i] == 0)
        FUZZ_CHECK(KOVASETVALUENUMERIC(h, vh, 12.5 + i) == RC_OK);
      else
        FUZZ_CHECK(isOneOf(KOVASETVALUECHAR(h, vh, "appended value"), {RC_OK, RC_STRING_TOO_LONG}));
    }
    KOVAFREEVARNAMES(names, types, count);
  }
  FUZZ_CHECK(isOneOf(KOVACOMMITCASERECORD(h), {RC_OK, RC_WRITE_FAILED}));
  return ok;
}

inline bool exerciseAppend(const std::string& path) {
  failed() = false;
  long live = kova::seam::liveBlocks();
  bool ok = true;
  int16_t h = -1;
  int16_t rc = KOVAOPENAPPEND(path.c_str(), &h);
  FUZZ_CHECK(openStatusKnown(rc));
  if (rc == RC_OK) {
    int32_t before = 0;
    FUZZ_CHECK(KOVAGETNUMBEROFCASES(h, &before) == RC_OK);
    FUZZ_CHECK(addCase(h, false));
    FUZZ_CHECK(addCase(h, true));
    FUZZ_CHECK(isOneOf(KOVACLOSEAPPEND(h), {RC_OK, RC_WRITE_FAILED}));
    // The result must open again, and hold the two cases more.
    rc = KOVAOPENREAD(path.c_str(), &h);
    FUZZ_CHECK(rc == RC_OK);
    if (rc == RC_OK) {
      int32_t after = 0;
      KOVAGETNUMBEROFCASES(h, &after);
      FUZZ_CHECK(after == before + 2);
      FUZZ_CHECK(readCases(h, kMaxCases));
      KOVACLOSEREAD(h);
    }
  }
  FUZZ_CHECK(noHandleOpen());
  FUZZ_CHECK(kova::seam::liveBlocks() == live);
  FUZZ_CHECK(spoolFilesLeft() == 0);
  return ok && !failed();
}

}  // namespace kova_fuzz

#endif
