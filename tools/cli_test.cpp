// End-to-end tests: run the built kova binary on the data sets in tests/data
// and on small hand-written files.
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "csv_reader.h"
#include "kova.h"
#include "kovaio16.h"
#include "libcsv_reader.h"
#include "names.h"
#include "number_format.h"
#include "platform/file.h"
#include "tool_test_support.h"
#include "tests/zlib_files.h"

// POSIX leaves the declaration of this variable to the program. The spawned runs get it as their
// environment, so what is set around the tests also reaches the tool.
extern char** environ;

namespace kova_tool {
namespace {

using kova_tool_test::TempDir;
using json = nlohmann::json;

// The macro comes from the build; the tests name a data set by adding a slash and its file name.
const std::string kData = KOVA_TEST_DATA;

// What one run left behind. The status is the exit code, or 128 plus the signal number for a run
// ended by a signal; it keeps its -1 when the program could not be started or when kovaWithin()
// had to kill it.
struct Result {
  int status = -1;
  std::string out, err;
};

// Reads in binary mode, so the CR LF ends of exported records arrive unchanged. A path that cannot
// be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs kova with args; standard output and error are collected in files.
// Standard input is /dev/null, or stdinFd when given.
Result kova(const TempDir& t, std::vector<std::string> args, int stdinFd = -1) {
  // The tool's path goes in front as argv[0], and it has to go in before the pointers below are
  // taken, because an insert moves the strings.
  args.insert(args.begin(), KOVA_TOOL_PATH);
  // posix_spawn takes an array of writable char pointers closed by a null pointer. These point
  // into the strings of args, so args has to stay untouched until the child has been started.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The names are fixed, so two runs must not use one directory at the same time. listing() leaves
  // both names out, so they do not disturb a comparison of the directory.
  std::string outPath = t.path(".stdout"), errPath = t.path(".stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // With files instead of pipes the child can write output of any size while this process sits in
  // waitpid(); a full pipe that nobody reads would block both. Truncating keeps the text of an
  // earlier run out of the result.
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    // Exit code 2 stays 2, while a run ended by SIGKILL, signal 9, gives 137, so a crash is not
    // taken for one of the tool's own small exit codes.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  // Read after the child has been waited for, so the files hold everything it wrote.
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

// The visible entries of a directory (the captured outputs start with ".").
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // Just these four names are skipped. Any other name with a leading dot is kept, so a hidden
    // temporary file left by the tool shows up and fails the comparison.
    if (n != "." && n != ".." && n != ".stdout" && n != ".stderr") names.insert(n);
  }
  closedir(d);
  return names;
}

std::vector<CsvRow> parseCsv(const TempDir& t, const std::string& text, char sep = ',') {
  // CsvReader opens a path and not a string, so the text takes the way through a file.
  std::string p = t.write(".parse", text);
  CsvReader r(sep);
  std::vector<CsvRow> rows;
  EXPECT_TRUE(r.open(p));
  CsvRow row;
  while (r.next(row)) rows.push_back(row);
  EXPECT_EQ(r.error(), "");
  // listing() does not skip this name, so the file has to go before a test compares the directory.
  unlink(p.c_str());
  return rows;
}

// Reads a comma-separated input of a test with the same CsvReader that parses the exports, so both
// sides of a comparison follow one set of quoting rules. Row 0 is the header.
std::vector<CsvRow> parseCsvFile(const std::string& path) {
  CsvReader r;
  std::vector<CsvRow> rows;
  EXPECT_TRUE(r.open(path)) << path;
  CsvRow row;
  while (r.next(row)) rows.push_back(row);
  EXPECT_EQ(r.error(), "");
  return rows;
}

// The first line break must also be the last character. An empty text fails, and so does "a\nb\n",
// whose first break is at offset 1 and not at 3.
bool isOneLine(const std::string& s) {
  return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1;
}

// ---- files whose cases are in zlib blocks ---------------------------------

// A data set imported with byte code and re-wrapped into zlib blocks: info
// shows the blocks and the ratio, cases exports the same CSV as from the
// byte-code file.
TEST(ZlibFiles, InfoShowsTheBlocksAndCasesReadsThem) {
  TempDir t;
  const std::string sys = t.path("p.sys"), z = t.path("z.sys");
  Result imp = kova(t, {"import", kData + "/penguins.csv", sys, "--compress"});
  ASSERT_EQ(imp.status, 0) << imp.err;
  kova_test::ZlibWrap w;
  // A small block size, so that the data set needs several blocks; the assertion on the number of
  // entries below makes sure that it does.
  w.blockSize = 4096;
  std::vector<kova::ZlibEntry> entries;
  ASSERT_TRUE(kova_test::wrapAsZlib(kova_test::readFile(sys), kova_test::dataStartOf(sys), z, w, &entries));
  ASSERT_GT(entries.size(), 1u);
  // The sums over the blocks written are the reference: the sizes and the ratio that info prints
  // must be these, not figures it could take from somewhere else.
  std::int64_t byteCode = 0, compressed = 0;
  for (const kova::ZlibEntry& e : entries) {
    byteCode += e.uncompressedSize;
    compressed += e.compressedSize;
  }

  Result info = kova(t, {"info", "--json", z});
  ASSERT_EQ(info.status, 0) << info.err;
  json doc = json::parse(info.out);
  EXPECT_EQ(doc["compressed"], true);
  EXPECT_EQ(doc["cases"], 344);
  EXPECT_EQ(doc["zlib"]["blocks"], entries.size());
  EXPECT_EQ(doc["zlib"]["block_size"], 4096);
  EXPECT_EQ(doc["zlib"]["byte_code_bytes"], byteCode);
  EXPECT_EQ(doc["zlib"]["compressed_bytes"], compressed);
  EXPECT_DOUBLE_EQ(doc["zlib"]["ratio"].get<double>(), static_cast<double>(byteCode) / compressed);
  Result plain = kova(t, {"info", "--json", sys});
  // This holds for a null and for an absent key alike, because operator[] on a document that is
  // not const adds a missing key with the value null.
  EXPECT_TRUE(json::parse(plain.out)["zlib"].is_null());

  Result text = kova(t, {"info", z});
  ASSERT_EQ(text.status, 0) << text.err;
  // The text searched for ends in front of the digits of the ratio, so their rounding is not
  // pinned here; the exact value is checked in the JSON document.
  EXPECT_NE(text.out.find("Zlib blocks:  " + std::to_string(entries.size()) + " of 4096 bytes, " +
                          std::to_string(byteCode) + " bytes of byte code in " + std::to_string(compressed) +
                          ", ratio "),
            std::string::npos)
      << text.out;

  // The two exports are compared byte for byte, header and line ends included, so the way the data
  // are packed must not show anywhere in the output.
  Result a = kova(t, {"cases", sys}), b = kova(t, {"cases", z});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.out, a.out);
  // A first case above 1 takes runCases() through a seek instead of a read from the start, so this
  // checks that the seek lands on the same case in both kinds of file. The limit of 3 asks for
  // cases 200 to 202.
  Result c = kova(t, {"cases", z, "--first", "200", "--limit", "3"});
  Result d = kova(t, {"cases", sys, "--first", "200", "--limit", "3"});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, d.out);
}

// ---- import, then export ------------------------------------------------

struct RoundTripCase {
  const char* file;
  const char* compress;  // the --compress value; null: none given
};

// GoogleTest finds this overload through the namespace of the type. Without it a failing parameter
// would be shown as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.file << " " << (c.compress ? c.compress : "plain"); }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Sends a data set through import and export and compares it field by field. In between, info
// tells which variables became numeric, and that decides how each column is compared: numbers by
// value, everything else by its bytes.
TEST_P(RoundTrip, EveryFieldComesBack) {
  TempDir t;
  const RoundTripCase& c = GetParam();
  std::string csv = kData + "/" + c.file;
  std::string sys = t.path("out.sys");
  std::vector<std::string> args = {"import", csv, sys};
  if (c.compress) args.push_back(std::string("--compress=") + c.compress);
  Result imp = kova(t, args);
  ASSERT_EQ(imp.status, 0) << imp.err;
  EXPECT_EQ(imp.err, "");  // no progress line: standard error is no terminal
  // OUT must be the one new entry. A temporary file still lying beside it would make the set
  // larger.
  EXPECT_EQ(listing(t.dir()), std::set<std::string>{"out.sys"});

  Result info = kova(t, {"info", "--json", sys});
  ASSERT_EQ(info.status, 0) << info.err;
  json doc = json::parse(info.out);
  std::vector<CsvRow> original = parseCsvFile(csv);
  ASSERT_GT(original.size(), 1u);
  const CsvRow& header = original[0];
  EXPECT_EQ(doc["compression"], c.compress ? c.compress : "none");
  // The zlib details must be null for a plain and for a byte-code file, and present when the kind
  // is zlib.
  EXPECT_EQ(doc["zlib"].is_null(), !c.compress || std::string(c.compress) != "zlib");
  // The header row is no case, hence one less than the rows of the CSV file.
  EXPECT_EQ(doc["cases"], original.size() - 1);
  ASSERT_EQ(doc["variables"].size(), header.size());
  std::vector<bool> numeric;
  std::set<std::string> names;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const json& v = doc["variables"][i];
    EXPECT_EQ(v["label"], header[i]);  // the original header is kept as the label
    std::string name = v["name"];
    EXPECT_TRUE(isValidVarName(name)) << name;
    if (isValidVarName(header[i])) {
      EXPECT_EQ(name, header[i]);  // a valid header is kept
    }
    // The insert reports whether the name was new, so a name that occurs twice fails at its second
    // variable.
    EXPECT_TRUE(names.insert(name).second) << name;
    numeric.push_back(v["type"] == "numeric");
  }

  Result cases = kova(t, {"cases", sys});
  ASSERT_EQ(cases.status, 0) << cases.err;
  EXPECT_EQ(cases.err, "");
  std::vector<CsvRow> exported = parseCsv(t, cases.out);
  ASSERT_EQ(exported.size(), original.size());
  // The export is headed by the variable names and not by the original headers, so "Beak Length
  // (mm)" comes back as Beak_Length__mm_.
  for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(exported[0][i], doc["variables"][i]["name"]);
  int numericFields = 0;
  for (std::size_t r = 1; r < original.size(); ++r) {
    ASSERT_EQ(exported[r].size(), header.size()) << "row " << r;
    for (std::size_t i = 0; i < header.size(); ++i) {
      const std::string& want = original[r][i];
      const std::string& got = exported[r][i];
      // A missing number is exported as an empty field, so an empty input is compared as text even
      // in a numeric column; it has no value to parse.
      if (want.empty() || !numeric[i]) {
        ASSERT_EQ(got, want) << "row " << r << " column " << i;
        continue;
      }
      // Numbers are compared by value because the spelling may change on the way: 12.50 and 12.5
      // are the same double but not the same text.
      double a = 0, b = 0;
      ASSERT_TRUE(parseNumber(want, a));
      ASSERT_TRUE(parseNumber(got, b)) << got;
      ASSERT_EQ(a, b) << "row " << r << " column " << i << ": " << want << " vs " << got;
      ++numericFields;
    }
  }
  // Guards the test itself. If the import turned the columns into strings, the text comparison
  // would still succeed, and the numeric path would go unchecked without a sign.
  EXPECT_GT(numericFields, 0);
}

INSTANTIATE_TEST_SUITE_P(DataSets, RoundTrip,
                         ::testing::Values(RoundTripCase{"penguins.csv", nullptr}, RoundTripCase{"penguins.csv", "bytecode"},
                                           RoundTripCase{"penguins.csv", "zlib"},
                                           RoundTripCase{"seattle-weather.csv", nullptr},
                                           RoundTripCase{"seattle-weather.csv", "bytecode"},
                                           RoundTripCase{"seattle-weather.csv", "zlib"},
                                           RoundTripCase{"airports.csv", nullptr}, RoundTripCase{"airports.csv", "bytecode"},
                                           RoundTripCase{"airports.csv", "zlib"},
                                           RoundTripCase{"birdstrikes.csv", nullptr},
                                           RoundTripCase{"birdstrikes.csv", "bytecode"},
                                           RoundTripCase{"birdstrikes.csv", "zlib"}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           // A test name may hold just letters, digits and underscores, so the
                           // parameter seattle-weather.csv with zlib becomes seattle_weather_zlib.
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name + "_" + (info.param.compress ? info.param.compress : "plain");
                         });

TEST(RoundTripEdges, QuotingBlanksEmptyFieldsAndOneColumn) {
  TempDir t;
  // The first file puts the separator, doubled quotes and a line break inside quotes, and has
  // leading blanks and empty fields. The one-column files are there for blank lines and for "",
  // which have to give the same number of rows before and after the trip.
  struct Case {
    const char* name;
    const char* csv;
  } cases[] = {
      {"quoted.csv", "text,n\n\"a,b\",1\n\"say \"\"hi\"\"\",2\n\"two\r\nlines\",\n  lead,-0.5\n,1e300\n"},
      {"single.csv", "only\n1\n\n2\n\"\"\n"},
      {"strings.csv", "s\nx\n\n\"\"\ny\n"},
      {"allempty.csv", "a,b\n,\n,\n"},
  };
  for (const Case& c : cases) {
    for (bool compress : {false, true}) {
      std::string csv = t.write(c.name, c.csv);
      // The directory lasts for the whole test, so from the second import on out.sys already
      // exists and the import also has to replace it.
      std::string sys = t.path("out.sys");
      std::vector<std::string> args = {"import", csv, sys};
      if (compress) args.push_back("--compress");
      Result imp = kova(t, args);
      ASSERT_EQ(imp.status, 0) << c.name << ": " << imp.err;
      Result out = kova(t, {"cases", sys});
      ASSERT_EQ(out.status, 0) << out.err;
      std::vector<CsvRow> want = parseCsvFile(csv), got = parseCsv(t, out.out);
      ASSERT_EQ(got.size(), want.size()) << c.name << "\n" << out.out;
      for (std::size_t r = 1; r < want.size(); ++r) {
        ASSERT_EQ(got[r].size(), want[r].size());
        for (std::size_t i = 0; i < want[r].size(); ++i) {
          double a, b;
          // Fields that both read as numbers are compared by value, since 1e300 may come back in
          // another spelling such as 1e+300. Everything else, empty fields included, must match
          // byte for byte.
          if (parseNumber(want[r][i], a) && parseNumber(got[r][i], b))
            EXPECT_EQ(a, b) << c.name;
          else
            EXPECT_EQ(got[r][i], want[r][i]) << c.name << " row " << r;
        }
      }
    }
  }
}

// The import's own CSV reader and number reading against the reading it
// replaced (libcsv, parseNumber): a file of tricky fields, longer than one
// 64 KiB piece, comes back field for field and bit for bit, its columns
// typed as that reading types them.
TEST(RoundTripEdges, TrickyFieldsAgreeWithTheReferenceReading) {
  TempDir t;
  // Odd spellings and hard roundings. 9007199254740993 is 2 to the power 53 plus 1, which no
  // double can hold, so it rounds to 9007199254740992; 4.9e-324 is the smallest number above zero
  // and 1.7976931348623157e308 the largest finite one.
  const char* numbers[] = {"0", "-0", "+0", "0.0", "-0.0", "1.", "-.5", ".5", "+.5", "+1.", "12.8", "-007.50",
                           "9007199254740993", "0.30000000000000004", "123456789012345678901234567890",
                           "0.00000000000000000000001", "1e5", "1E-5", "+1.5e+300", "-2.5E-07", "4.9e-324",
                           "2.2250738585072011e-308", "1.7976931348623157e308", "1.e3", ".5e1", "", "2.675"};
  // The text opens with a byte order mark and has a blank line behind the header. The later check
  // for rows + 1 rows holds only if blank lines count for nothing.
  std::string text = "\xEF\xBB\xBFplain,late,sysmis,range,quoted,text\r\n\r\n";
  const std::size_t rows = 3000;
  for (std::size_t r = 0; r < rows; ++r) {
    // The list is repeated through the 3000 rows, so each spelling turns up at many different
    // offsets in the file.
    std::string n = numbers[r % std::size(numbers)];
    // The column "late" looks numeric until its last row holds an x. A column may therefore not be
    // typed from its first rows.
    text += n + "," + (r + 1 == rows ? "x" : std::to_string(r) + ".25") + ",";
    // One field of the column "sysmis" has the very value that stands for a missing number. Stored
    // as a number it would be exported as an empty field, so the column has to become a string.
    text += r == 2500 ? "-1.7976931348623157e308" : "-1.5";
    // 1e309 is beyond the range of a double, so this one field makes the column "range" a string.
    // The next column repeats the numbers in quotes, and the quotes alone must not turn it into
    // text.
    text += "," + std::string(r == 2999 ? "1e309" : "7e307") + ",\"" + n + "\",";
    // Takes turns by row between a field with doubled quotes and a line break inside, an empty
    // quoted field and plain words.
    text += r % 3 == 0 ? "\"say \"\"hi\"\",\r\nthen\"" : r % 3 == 1 ? "\"\"" : "plain words";
    text += r % 500 == 0 ? "\r\n\r\n" : "\r\n";
  }
  std::string csv = t.write("tricky.csv", text);
  // The text must be longer than two 64 KiB pieces, or reading across the border of a piece would
  // go untested.
  ASSERT_GT(text.size(), 2u * 64 * 1024);

  std::vector<CsvRow> want;
  {
    kova_tool_test::LibcsvReader r;
    ASSERT_TRUE(r.open(csv));
    CsvRow row;
    while (r.next(row)) want.push_back(row);
    ASSERT_EQ(r.error(), "");
  }
  ASSERT_EQ(want.size(), rows + 1);
  const double sysmis = KOVASYSMISVAL();
  std::vector<bool> wantNumeric;
  for (std::size_t i = 0; i < want[0].size(); ++i) {
    // A column counts as numeric until a field that is not empty fails to parse or has the bits of
    // the missing value. Empty fields decide nothing, so a column with no other fields would stay
    // numeric.
    bool numeric = true;
    for (std::size_t r = 1; r < want.size(); ++r) {
      double v = 0;
      const std::string& f = want[r][i];
      if (!f.empty() && (!parseNumber(f, v) || std::memcmp(&v, &sysmis, sizeof v) == 0)) numeric = false;
    }
    wantNumeric.push_back(numeric);
  }
  // Pins the reference itself: only "plain" and "quoted" are numeric. Without this line a mistake
  // shared by the reference and the import would go unseen.
  EXPECT_EQ(wantNumeric, (std::vector<bool>{true, false, false, false, true, false}));

  for (bool compress : {false, true}) {
    std::string sys = t.path("out.sys");
    // Each pass imports the same CSV file, first without and then with byte code, and both must
    // agree with the one reference reading.
    std::vector<std::string> args = {"import", csv, sys};
    if (compress) args.push_back("--compress");
    Result imp = kova(t, args);
    ASSERT_EQ(imp.status, 0) << imp.err;
    Result info = kova(t, {"info", "--json", sys});
    ASSERT_EQ(info.status, 0) << info.err;
    json doc = json::parse(info.out);
    ASSERT_EQ(doc["variables"].size(), want[0].size());
    for (std::size_t i = 0; i < want[0].size(); ++i) {
      EXPECT_EQ(doc["variables"][i]["label"], want[0][i]);
      EXPECT_EQ(doc["variables"][i]["type"] == "numeric", wantNumeric[i]) << want[0][i];
    }
    Result out = kova(t, {"cases", sys});
    ASSERT_EQ(out.status, 0) << out.err;
    std::vector<CsvRow> got = parseCsv(t, out.out);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 1; r < want.size(); ++r) {
      ASSERT_EQ(got[r].size(), want[r].size()) << "row " << r + 1;
      for (std::size_t i = 0; i < want[r].size(); ++i) {
        const std::string& w = want[r][i];
        // Strings are compared as they are, and so is an empty field of a numeric column, which
        // stands for a missing number.
        if (!wantNumeric[i] || w.empty()) {
          ASSERT_EQ(got[r][i], w) << "row " << r + 1 << " column " << i + 1;
          continue;
        }
        double a = 0, b = 0;
        ASSERT_TRUE(parseNumber(w, a));
        ASSERT_TRUE(parseNumber(got[r][i], b)) << got[r][i];
        // The comparison of the bytes tells -0 from 0, which == would take as equal, so the sign
        // of a zero has to survive the trip as well.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "row " << r + 1 << ": " << w << " came back as " << got[r][i];
      }
    }
  }
}

TEST(Export, TabSeparatedHoldsTheSameFields) {
  TempDir t;
  std::string csv = t.write("t.csv", "a,b\n\"x\ty\",1\n\"p,q\",2.5\n");
  ASSERT_EQ(kova(t, {"import", csv, t.path("t.sys")}).status, 0);
  Result c = kova(t, {"cases", t.path("t.sys")});
  Result s = kova(t, {"cases", "--tsv", t.path("t.sys")});
  ASSERT_EQ(s.status, 0) << s.err;
  // Quotes depend on the separator in use: with tabs the field "x\ty" needs them and "p,q" does
  // not. The records end in LF here, while the CSV export ends them in CR LF.
  EXPECT_EQ(s.out, "a\tb\n\"x\ty\"\t1\np,q\t2.5\n");
  // Once parsed with their own separators, the two exports must hold identical fields.
  EXPECT_EQ(parseCsv(t, s.out, '\t'), parseCsv(t, c.out));
}

// ---- first and limit ----------------------------------------------------

TEST(Export, FirstAndLimitAgreeWithTheFullExport) {
  TempDir t;
  for (const char* file : {"penguins.csv", "birdstrikes.csv"}) {
    for (bool compress : {false, true}) {
      std::string sys = t.path("f.sys");
      std::vector<std::string> args = {"import", kData + "/" + file, sys};
      if (compress) args.push_back("--compress");
      ASSERT_EQ(kova(t, args).status, 0);
      Result full = kova(t, {"cases", sys});
      std::vector<CsvRow> all = parseCsv(t, full.out);
      // Row 0 of the parsed export is the header, so n is the number of cases and row r holds case
      // r.
      const long n = static_cast<long>(all.size()) - 1;
      // The slices cover one case, the middle, the last case with a limit that reaches past it, a
      // start right behind the end, a limit of 0, and no limit. With the 344 penguins {n, 5} gives
      // case 344 alone and {n + 1, 2} the header alone.
      struct Slice {
        long first, limit;
      } slices[] = {{1, 1}, {2, 3}, {n, 5}, {n + 1, 2}, {n / 2, 100}, {17, 0}, {n - 20, -1}, {1, n + 10}, {5000, 3}};
      for (const Slice& s : slices) {
        std::vector<std::string> a = {"cases", sys, "--first", std::to_string(s.first)};
        if (s.limit >= 0) {
          a.push_back("--limit");
          a.push_back(std::to_string(s.limit));
        }
        Result part = kova(t, a);
        // A start behind the end is no error as long as the recorded count is right: the tool
        // writes the header and exits with 0.
        ASSERT_EQ(part.status, 0) << part.err;
        std::vector<CsvRow> got = parseCsv(t, part.out);
        std::vector<CsvRow> want = {all[0]};
        // Builds the expected slice from the full export. First 2 and limit 3 take rows 2, 3 and
        // 4; a start above n takes none.
        for (long r = s.first; r <= n && (s.limit < 0 || r < s.first + s.limit); ++r) want.push_back(all[r]);
        EXPECT_EQ(got, want) << file << (compress ? " compressed" : "") << " first " << s.first << " limit "
                             << s.limit;
      }
    }
  }
}

// ---- info ---------------------------------------------------------------

const char* kPenguinDictionary = R"js({
  "label": "Palmer penguins",
  "weight": "MASS",
  "columns": [
    {"column": "Body Mass (g)", "name": "mass", "label": "Body mass in grams",
     "print": {"type": 5, "width": 6, "decimals": 0}, "missing": {"range": ["lowest", 0], "value": 9999}},
    {"column": "Sex", "missing": ["NA"], "value_labels": {"MALE": "male", "FEMALE": "female"}},
    {"column": 5, "missing": [1, 2, 3], "value_labels": {"181": "short", "195": "medium"}},
    {"column": "Island", "type": "string", "width": 12}
  ]})js";

// Imports the penguins with the dictionary above. Tests compare the output for this file
// literally, so a change to the dictionary has to be carried into their expected texts. The weight
// is given as MASS and found as the column named mass, so case does not matter there.
std::string makePenguins(const TempDir& t, bool compress) {
  std::string dict = t.write("penguins.json", kPenguinDictionary);
  std::string sys = t.path("penguins.sys");
  std::vector<std::string> args = {"import", kData + "/penguins.csv", sys, "--dictionary", dict};
  if (compress) args.push_back("--compress");
  Result r = kova(t, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return sys;
}

TEST(Info, TextReportOfAKnownFile) {
  TempDir t;
  std::string sys = makePenguins(t, true);
  Result r = kova(t, {"info", "--labels", sys});
  ASSERT_EQ(r.status, 0) << r.err;
  // The creation time is the clock's: check its form, then the rest exactly.
  std::regex created("Created:      \\d\\d [A-Z][a-z][a-z] \\d\\d \\d\\d:\\d\\d:\\d\\d\n");
  // The match holds positions inside r.out, so r.out must stay unchanged until the text below has
  // been put together.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, created)) << r.out;
  // Replaces the one line that depends on the clock by fixed words, so that everything else can be
  // compared in one piece.
  std::string text = r.out.substr(0, m.position(0)) + "Created:      (time)\n" + m.suffix().str();
  // The case size can be checked by hand with slots of 8 bytes: strings of 9 and 12 bytes take 2
  // slots each, the string of 6 takes 1 and the four numbers 1 each, together 9 slots or 72 bytes.
  EXPECT_EQ(text,
            "File:         " + sys + "\n"
            "Label:        Palmer penguins\n"
            "Created:      (time)\n"
            "Written by:   MS WINDOWS Release 7.5 KOVAIO16.DLL\n"
            "Encoding:     UTF-8\n"
            "Compression:  bytecode\n"
            "Cases:        344\n"
            "Case size:    72 bytes (9 slots)\n"
            "Weight:       mass\n"
            "Auxiliary:    none\n"
            "Variables:    7\n"
            "\n"
            "Pos  Name                 Type        Print  Write  Missing            Labels  Measure  Display  Align  Role   Label\n"
            "  1  Species              string(9)   A9     A9                             0  unknown        9  left   input  Species\n"
            "  2  Island               string(12)  A12    A12                            0  unknown       12  left   input  Island\n"
            "  3  Beak_Length__mm_     numeric     F4.1   F4.1                           0  scale          8  right  input  Beak Length (mm)\n"
            "  4  Beak_Depth__mm_      numeric     F4.1   F4.1                           0  scale          8  right  input  Beak Depth (mm)\n"
            "  5  Flipper_Length__mm_  numeric     F3     F3     1; 2; 3                 2  scale          8  right  input  Flipper Length (mm)\n"
            "  6  mass                 numeric     F6     F6     lowest to 0; 9999       0  scale          8  right  input  Body mass in grams\n"
            "  7  Sex                  string(6)   A6     A6     \"NA\"                    2  unknown        6  left   input  Sex\n"
            "\n"
            "Value labels of Flipper_Length__mm_:\n"
            "  181  short\n"
            "  195  medium\n"
            "\n"
            "Value labels of Sex:\n"
            "  \"MALE\"    male\n"
            "  \"FEMALE\"  female\n");
}

TEST(Info, JsonDocumentOfAKnownFile) {
  TempDir t;
  std::string sys = makePenguins(t, false);
  Result r = kova(t, {"info", "--json", "--labels", sys});
  ASSERT_EQ(r.status, 0) << r.err;
  json d = json::parse(r.out);
  EXPECT_EQ(d["file"], sys);
  EXPECT_EQ(d["label"], "Palmer penguins");
  // The date and the time come from the clock, so just their form is checked.
  EXPECT_TRUE(std::regex_match(d["created"]["date"].get<std::string>(), std::regex("\\d\\d [A-Z][a-z][a-z] \\d\\d")));
  EXPECT_TRUE(std::regex_match(d["created"]["time"].get<std::string>(), std::regex("\\d\\d:\\d\\d:\\d\\d")));
  EXPECT_EQ(d["system"], "MS WINDOWS Release 7.5 KOVAIO16.DLL");
  EXPECT_EQ(d["encoding"], "UTF-8");
  EXPECT_EQ(d["compression"], "none");
  EXPECT_EQ(d["compressed"], false);
  EXPECT_EQ(d["cases"], 344);
  EXPECT_EQ(d["case_size"], 72);
  EXPECT_EQ(d["weight"], "mass");
  EXPECT_EQ(d["documents"], json::array());
  EXPECT_EQ(d["attributes"], json::object());
  // A file without auxiliary records still has the four keys, each with the value null.
  EXPECT_EQ(d["auxiliary"], json::parse(R"({"variable_sets": null, "date_variables": null,
                                             "multiple_response": null, "zeb": null})"));
  EXPECT_EQ(d["warnings"], json::array());
  ASSERT_EQ(d["variables"].size(), 7u);
  // JSON objects are compared by their content and not by the order of their keys. An added or a
  // missing key fails here, a new order does not.
  EXPECT_EQ(d["variables"][0], json::parse(R"js({"position": 1, "name": "Species", "short_name": "SPECIES",
      "type": "string", "width": 9, "label": "Species", "print": "A9", "write": "A9", "missing": null,
      "value_label_count": 0, "value_labels": {}, "measure": "unknown", "display_width": 9,
      "alignment": "left", "role": "input", "attributes": {}})js"));
  // The short name is the start of the long one in capitals, cut at 8 bytes: Flipper_Length__mm_
  // becomes FLIPPER_.
  EXPECT_EQ(d["variables"][4], json::parse(R"js({"position": 5, "name": "Flipper_Length__mm_",
      "short_name": "FLIPPER_", "type": "numeric", "label": "Flipper Length (mm)", "print": "F3", "write": "F3",
      "missing": [1, 2, 3], "value_label_count": 2, "value_labels": {"181": "short", "195": "medium"},
      "measure": "scale", "display_width": 8, "alignment": "right", "role": "input", "attributes": {}})js"));
  EXPECT_EQ(d["variables"][5]["missing"], json::parse(R"({"range": ["lowest", 0], "value": 9999})"));
  EXPECT_EQ(d["variables"][6]["missing"], json::parse(R"(["NA"])"));
  EXPECT_EQ(d["variables"][6]["value_labels"], json::parse(R"({"FEMALE": "female", "MALE": "male"})"));

  // Without --labels the count stays, the labels go.
  Result plain = kova(t, {"info", "--json", sys});
  json p = json::parse(plain.out);
  EXPECT_EQ(p["variables"][4]["value_label_count"], 2);
  // contains() is used here because it tells an absent key from one that is null.
  EXPECT_FALSE(p["variables"][4].contains("value_labels"));
}

// A file made through the library itself, with every auxiliary record.
std::string makeFileWithExtras(const TempDir& t) {
  std::string path = t.path("extras.sys");
  // The rest goes by the order of the classic interface: the dictionary is described first,
  // KOVACOMMITHEADER ends that part, and then the variables are looked up and the cases written
  // one by one.
  std::int16_t h = -1;
  EXPECT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
  EXPECT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
  EXPECT_EQ(KOVASETVARNAME(h, "NAME", 4), RC_OK);
  EXPECT_EQ(KOVASETVARNAME(h, "W", 0), RC_OK);
  EXPECT_EQ(KOVASETVARLABEL(h, "AGE", "Age, in \"years\""), RC_OK);
  EXPECT_EQ(KOVASETCASEWEIGHTVAR(h, "W"), RC_OK);
  EXPECT_EQ(KOVASETVARIABLESETS(h, "SET1= AGE NAME"), RC_OK);
  const std::int32_t dates[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(KOVASETDATEVARIABLES(h, 9, dates), RC_OK);
  EXPECT_EQ(KOVASETMULTRESPDEFS(h, "$M=C 1 x AGE W"), RC_OK);
  // A run of 100 different bytes; info is expected to report the length of this block and not its
  // content.
  unsigned char zeb[100];
  for (int i = 0; i < 100; ++i) zeb[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(KOVASETZEBFIRST(h, zeb, 100), RC_OK);
  EXPECT_EQ(KOVASETIDSTRING(h, "Extras"), RC_OK);
  EXPECT_EQ(KOVASETCOMPRESSION(h, 1), RC_OK);
  EXPECT_EQ(KOVACOMMITHEADER(h), RC_OK);
  VarHandle age, name, w;
  EXPECT_EQ(KOVAGETVARHANDLE(h, "AGE", &age), RC_OK);
  EXPECT_EQ(KOVAGETVARHANDLE(h, "NAME", &name), RC_OK);
  EXPECT_EQ(KOVAGETVARHANDLE(h, "W", &w), RC_OK);
  // The three cases hold a fraction, a number large enough to be exported with an exponent, and a
  // missing value that must come out as an empty field.
  const double ages[3] = {0.1, 1e20, KOVASYSMISVAL()};
  const char* names[3] = {"ab", "", "a,b"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(KOVASETVALUENUMERIC(h, age, ages[i]), RC_OK);
    EXPECT_EQ(KOVASETVALUECHAR(h, name, names[i]), RC_OK);
    // Gives the weights -2.5, -1 and 0.5, which the export test expects in its last column.
    EXPECT_EQ(KOVASETVALUENUMERIC(h, w, 1.5 * i - 2.5), RC_OK);
    EXPECT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  }
  EXPECT_EQ(KOVACLOSEWRITE(h), RC_OK);
  return path;
}

TEST(Info, AuxiliaryRecordsOfAFileMadeByTheLibrary) {
  TempDir t;
  std::string sys = makeFileWithExtras(t);
  Result text = kova(t, {"info", sys});
  ASSERT_EQ(text.status, 0) << text.err;
  // The 14 bytes are the length of the text "SET1= AGE NAME" handed to the library; the other
  // figures also follow from what makeFileWithExtras() set.
  EXPECT_NE(text.out.find("Auxiliary:    variable sets (14 bytes), date variables (9 values), "
                          "multiple-response sets (1), ZEB data (100 bytes)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Weight:       W\n"), std::string::npos);
  // Two numbers and a string of 4 bytes take one slot of 8 bytes each, together 24 bytes.
  EXPECT_NE(text.out.find("Case size:    24 bytes (3 slots)\n"), std::string::npos);
  json d = json::parse(kova(t, {"info", "--json", sys}).out);
  EXPECT_EQ(d["auxiliary"], json::parse(R"({"variable_sets": {"length": 14}, "date_variables": {"count": 9},
                                             "multiple_response": {"count": 1}, "zeb": {"length": 100}})"));
  // A file of the classic interface, without an encoding record: its code
  // page is the one it names.
  EXPECT_EQ(d["encoding"], "windows-1252");
  EXPECT_EQ(d["variables"][1]["short_name"], "NAME");
  EXPECT_EQ(d["label"], "Extras");
  EXPECT_EQ(d["weight"], "W");
  EXPECT_EQ(d["variables"][0]["label"], "Age, in \"years\"");

  Result cases = kova(t, {"cases", sys});
  ASSERT_EQ(cases.status, 0) << cases.err;
  // The second case has an empty string and the third a missing number: both come out as empty
  // fields. Just the name with a comma is quoted.
  EXPECT_EQ(cases.out, "AGE,NAME,W\r\n0.1,ab,-2.5\r\n1e+20,,-1\r\n,\"a,b\",0.5\r\n");
}

TEST(Export, LabelsReplaceTheValuesThatHaveOne) {
  TempDir t;
  std::string sys = makePenguins(t, true);
  // The limit ends the export before the end of the data is seen. The count in the header is then
  // checked only against the cases written, and the status stays 0.
  Result r = kova(t, {"cases", "--labels", "--limit", "4", sys});
  ASSERT_EQ(r.status, 0) << r.err;
  // The flipper lengths 181 and 195 have labels and are replaced, while 186 has none and stays a
  // number. The fourth case shows that missing values stay empty with labels switched on.
  EXPECT_EQ(r.out,
            "Species,Island,Beak_Length__mm_,Beak_Depth__mm_,Flipper_Length__mm_,mass,Sex\r\n"
            "Adelie,Torgersen,39.1,18.7,short,3750,male\r\n"
            "Adelie,Torgersen,39.5,17.4,186,3800,female\r\n"
            "Adelie,Torgersen,40.3,18,medium,3250,female\r\n"
            "Adelie,Torgersen,,,,,\r\n");
}

// ---- today's files: long names, very long strings, encodings -------------

#define KOVA_OK_OR_FAIL(call) ASSERT_EQ((call), KOVA_OK) << kova_writer_errmsg(w)

// A file written through the second interface in the given encoding: a long
// name in two scripts, a 300-byte string, a date format, display
// parameters, roles, attributes, documents and a file label; two cases.
void writeModernFile(const std::string& path, const std::string& encoding, int compression) {
  // KOVA_OK_OR_FAIL refers to this variable by its name and leaves the function on a failure. The
  // function therefore returns nothing, and its callers wrap it in ASSERT_NO_FATAL_FAILURE so that
  // they stop as well.
  kova_writer* w = nullptr;
  ASSERT_EQ(kova_writer_open(path.data(), path.size(), &w), KOVA_OK);
  auto text = [](const std::string& s) { return std::make_pair(s.data(), s.size()); };
  (void)text;
  // The texts handed over below are UTF-8 whatever encoding is set here; the conversion is left to
  // the writer, and the tests look for the converted bytes in the file.
  KOVA_OK_OR_FAIL(kova_writer_set_encoding(w, encoding.data(), encoding.size()));
  KOVA_OK_OR_FAIL(kova_writer_set_compression(w, compression, 1));
  const std::string label = "Erhebung Grüße";
  KOVA_OK_OR_FAIL(kova_writer_set_file_label(w, label.data(), label.size()));
  const std::string doc1 = "Erste Zeile", doc2 = "Zweite Zeile: Müller";
  KOVA_OK_OR_FAIL(kova_writer_add_document(w, doc1.data(), doc1.size()));
  KOVA_OK_OR_FAIL(kova_writer_add_document(w, doc2.data(), doc2.size()));
  KOVA_OK_OR_FAIL(kova_writer_add_file_attribute(w, "Quelle", 6, "Amt", 3));
  // The name has 45 characters and 48 bytes in UTF-8, within the 64 bytes a name may have but far
  // beyond the 8 of a short name.
  const std::string longName = "Körpergröße_in_Zentimetern_gemessen_am_Morgen";
  std::int32_t size = -1, remark = -1, day = -1;
  KOVA_OK_OR_FAIL(kova_writer_add_variable(w, longName.data(), longName.size(), 0, &size));
  KOVA_OK_OR_FAIL(kova_writer_add_variable(w, "Bemerkung", 9, 300, &remark));
  KOVA_OK_OR_FAIL(kova_writer_add_variable(w, "Tag", 3, 0, &day));
  const std::string sizeLabel = "Größe (cm)";
  KOVA_OK_OR_FAIL(kova_writer_set_label(w, size, sizeLabel.data(), sizeLabel.size()));
  KOVA_OK_OR_FAIL(kova_writer_set_format_name(w, size, 0, "F5.1", 4));
  KOVA_OK_OR_FAIL(kova_writer_set_format_name(w, size, 1, "F8.2", 4));
  KOVA_OK_OR_FAIL(kova_writer_set_format_name(w, day, 0, "DATE11", 6));
  KOVA_OK_OR_FAIL(kova_writer_set_format_name(w, day, 1, "DATE11", 6));
  KOVA_OK_OR_FAIL(kova_writer_set_display(w, size, KOVA_MEASURE_SCALE, 7, KOVA_ALIGN_CENTER));
  KOVA_OK_OR_FAIL(kova_writer_set_display(w, remark, KOVA_MEASURE_NOMINAL, 40, KOVA_ALIGN_LEFT));
  KOVA_OK_OR_FAIL(kova_writer_set_role(w, size, KOVA_ROLE_TARGET));
  KOVA_OK_OR_FAIL(kova_writer_set_role(w, remark, KOVA_ROLE_SPLIT));
  KOVA_OK_OR_FAIL(kova_writer_add_attribute(w, size, "Einheit", 7, "cm", 2));
  // Lengths are in bytes: Prüfung has 7 letters but its ü takes two bytes, hence 8. Setting the
  // same attribute again adds a second value instead of replacing the first.
  KOVA_OK_OR_FAIL(kova_writer_add_attribute(w, size, "Prüfung", 8, "ja", 2));
  KOVA_OK_OR_FAIL(kova_writer_add_attribute(w, size, "Prüfung", 8, "zweimal", 7));
  // One single value, 999, together with a range whose lower end is minus infinity; info shows
  // that end as "lowest".
  const double missing[1] = {999};
  KOVA_OK_OR_FAIL(kova_writer_set_missing_numbers(w, size, missing, 1, 1, -HUGE_VAL, 0));
  const std::string sehr = "sehr groß";
  KOVA_OK_OR_FAIL(kova_writer_add_value_label_number(w, size, 200, sehr.data(), sehr.size()));
  // The value has 294 bytes, more than one segment of a very long string holds, so its label can
  // be found again only if the segments are joined correctly.
  const std::string value = std::string(290, 'a') + "ende", valueLabel = "lang";
  KOVA_OK_OR_FAIL(kova_writer_add_value_label_text(w, remark, value.data(), value.size(), valueLabel.data(),
                                                   valueLabel.size()));
  KOVA_OK_OR_FAIL(kova_writer_commit(w));
  // The first remark takes 299 bytes in UTF-8 and 295 in windows-1252, so it fits the width of 300
  // in both. Its last letter is not ASCII, so damage at the far end of the string would show.
  const std::string remarks[2] = {"Grüße aus Köln, " + std::string(278, 'x') + "ß", value};
  // The second day is missing, which lets the tests see an empty field in a column that has a date
  // format.
  const double sizes[2] = {172.5, 200}, days[2] = {13000000000.0, KOVASYSMISVAL()};
  for (int i = 0; i < 2; ++i) {
    KOVA_OK_OR_FAIL(kova_writer_set_number(w, size, sizes[i]));
    KOVA_OK_OR_FAIL(kova_writer_set_text(w, remark, remarks[i].data(), remarks[i].size()));
    KOVA_OK_OR_FAIL(kova_writer_set_number(w, day, days[i]));
    KOVA_OK_OR_FAIL(kova_writer_commit_case(w));
  }
  // The macro is not used here: on a failure it would ask w for a message after w has been given
  // to the close call.
  ASSERT_EQ(kova_writer_close(w), KOVA_OK);
}

struct ModernCase {
  const char* encoding;
  int compression;
  const char* stored;  // the bytes of "Grüße" as the file holds them
};

// Gives failing parameters a readable form, as for RoundTripCase.
void PrintTo(const ModernCase& c, std::ostream* os) { *os << c.encoding << " compression " << c.compression; }

class ModernFiles : public ::testing::TestWithParam<ModernCase> {};

// Whatever the file's encoding, info shows the texts in UTF-8 with long
// names, full widths, format names and display parameters, and cases writes
// UTF-8 with the 300-byte string as one column.
TEST_P(ModernFiles, InfoAndCasesShowThemInUtf8) {
  const ModernCase& c = GetParam();
  TempDir t;
  const std::string sys = t.path("m.sys");
  // Stops this test when writing the file failed; the assertion inside the function leaves just
  // that function.
  ASSERT_NO_FATAL_FAILURE(writeModernFile(sys, c.encoding, c.compression));
  // The file really holds its texts in its encoding.
  EXPECT_NE(slurp(sys).find(std::string("Erhebung ") + c.stored), std::string::npos);

  Result j = kova(t, {"info", "--json", "--labels", sys});
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(j.err, "");
  json d = json::parse(j.out);
  EXPECT_EQ(d["encoding"], c.encoding);
  EXPECT_EQ(d["label"], "Erhebung Grüße");
  EXPECT_EQ(d["documents"], json::parse(R"(["Erste Zeile", "Zweite Zeile: Müller"])"));
  EXPECT_EQ(d["attributes"], json::parse(R"({"Quelle": ["Amt"]})"));
  EXPECT_EQ(d["cases"], 2);
  EXPECT_EQ(d["compression"], c.compression == KOVA_COMPRESSION_ZLIB ? "zlib" : "bytecode");
  // 1 + 300 bytes in two segments (32 + 6 slots) + 1.
  EXPECT_EQ(d["case_size"], 8 * (1 + 38 + 1));
  ASSERT_EQ(d["variables"].size(), 3u);
  // A reference into the document d, which has to stay unchanged while the variable is being
  // checked.
  const json& size = d["variables"][0];
  EXPECT_EQ(size["name"], "Körpergröße_in_Zentimetern_gemessen_am_Morgen");
  // The short name older readers see: at most 8 bytes in the file's
  // encoding, so not the long name.
  EXPECT_FALSE(size["short_name"].get<std::string>().empty());
  EXPECT_NE(size["short_name"], size["name"]);
  EXPECT_EQ(size["label"], "Größe (cm)");
  EXPECT_EQ(size["print"], "F5.1");
  EXPECT_EQ(size["write"], "F8.2");
  EXPECT_EQ(size["missing"], json::parse(R"({"range": ["lowest", 0], "value": 999})"));
  EXPECT_EQ(size["value_labels"], json::parse(R"({"200": "sehr groß"})"));
  EXPECT_EQ(size["measure"], "scale");
  EXPECT_EQ(size["display_width"], 7);
  EXPECT_EQ(size["alignment"], "center");
  EXPECT_EQ(size["role"], "target");
  EXPECT_EQ(size["attributes"], json::parse(R"({"Einheit": ["cm"], "Prüfung": ["ja", "zweimal"]})"));
  const json& remark = d["variables"][1];
  EXPECT_EQ(remark["type"], "string");
  EXPECT_EQ(remark["width"], 300);
  EXPECT_EQ(remark["print"], "A300");
  EXPECT_EQ(remark["measure"], "nominal");
  EXPECT_EQ(remark["display_width"], 40);
  EXPECT_EQ(remark["role"], "split");
  EXPECT_EQ(remark["value_label_count"], 1);
  EXPECT_EQ(remark["value_labels"][std::string(290, 'a') + "ende"], "lang");
  EXPECT_EQ(d["variables"][2]["print"], "DATE11");

  Result text = kova(t, {"info", sys});
  ASSERT_EQ(text.status, 0) << text.err;
  // Each fragment has to occur somewhere in the report, so the order of the sections is left open.
  // The table is one single fragment because its column widths depend on each other; its padding
  // counts characters, as the long name has 45 of them but 48 bytes.
  for (const std::string& line :
       {std::string("\nEncoding:     ") + c.encoding + "\n", std::string("\nLabel:        Erhebung Grüße\n"),
        std::string("\nDocuments:\n  Erste Zeile\n  Zweite Zeile: Müller\n"),
        std::string("\nAttributes of the file:\n  Quelle: Amt\n"),
        std::string("\nAttributes of Körpergröße_in_Zentimetern_gemessen_am_Morgen:\n  Einheit: cm\n"
                    "  Prüfung[1]: ja\n  Prüfung[2]: zweimal\n"),
        std::string("Pos  Name                                           Type         Print   Write   Missing"
                    "           Labels  Measure  Display  Align   Role    Label\n"
                    "  1  Körpergröße_in_Zentimetern_gemessen_am_Morgen  numeric      F5.1    F8.2    "
                    "lowest to 0; 999       1  scale          7  center  target  Größe (cm)\n"
                    "  2  Bemerkung                                      string(300)  A300    A300    "
                    "                       1  nominal       40  left    split\n"
                    "  3  Tag                                            numeric      DATE11  DATE11  "
                    "                       0  scale          8  right   input\n")})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;
  if (c.compression == KOVA_COMPRESSION_ZLIB) {
    // The data of two cases fit into one block, whatever size the writer gives it.
    EXPECT_NE(text.out.find("\nZlib blocks:  1 of "), std::string::npos) << text.out;
  }

  Result cases = kova(t, {"cases", sys});
  ASSERT_EQ(cases.status, 0) << cases.err;
  std::vector<CsvRow> rows = parseCsv(t, cases.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (CsvRow{"Körpergröße_in_Zentimetern_gemessen_am_Morgen", "Bemerkung", "Tag"}));
  // The export ignores the date format of the column: the day is written as a plain number,
  // 1.3e+10.
  EXPECT_EQ(rows[1], (CsvRow{"172.5", "Grüße aus Köln, " + std::string(278, 'x') + "ß", "1.3e+10"}));
  EXPECT_EQ(rows[2], (CsvRow{"200", std::string(290, 'a') + "ende", ""}));
  Result labelled = kova(t, {"cases", "--labels", sys});
  // With labels on, 200 and the value of 294 bytes are both replaced, while the missing day stays
  // empty.
  EXPECT_EQ(parseCsv(t, labelled.out)[2], (CsvRow{"sehr groß", "lang", ""}));
}

INSTANTIATE_TEST_SUITE_P(Encodings, ModernFiles,
                         ::testing::Values(ModernCase{"UTF-8", KOVA_COMPRESSION_BYTECODE, "Gr\xC3\xBC\xC3\x9F" "e"},
                                           ModernCase{"windows-1252", KOVA_COMPRESSION_BYTECODE, "Gr\xFC\xDF" "e"},
                                           ModernCase{"UTF-8", KOVA_COMPRESSION_ZLIB, "Gr\xC3\xBC\xC3\x9F" "e"},
                                           ModernCase{"windows-1252", KOVA_COMPRESSION_ZLIB, "Gr\xFC\xDF" "e"}),
                         [](const ::testing::TestParamInfo<ModernCase>& info) {
                           std::string name = info.param.encoding;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name + (info.param.compression == KOVA_COMPRESSION_ZLIB ? "_zlib" : "_bytecode");
                         });

// --encoding reads the texts of a file as another encoding than the one it
// names (for a file that names a wrong one); an unknown name is a warning,
// and the file's own encoding is used.
TEST(ModernFiles, EncodingOverride) {
  TempDir t;
  const std::string sys = t.path("m.sys");
  ASSERT_NO_FATAL_FAILURE(writeModernFile(sys, "windows-1252", KOVA_COMPRESSION_BYTECODE));
  struct Case {
    // The options are added behind the file name, so this also checks that options may follow the
    // file.
    std::vector<std::string> extra;
    const char* label;     // of the file, as info shows it
    const char* remark;    // start of the first case's string, as cases writes it
    const char* warning;   // on standard error; "" none
  } cases[] = {
      {{}, "Erhebung Grüße", "Grüße aus Köln", ""},
      {{"--encoding", "windows-1252"}, "Erhebung Grüße", "Grüße aus Köln", ""},
      // 0xFC and 0xDF are "ь" and "Я" in windows-1251, 0xF6 is "ц".
      {{"--encoding", "windows-1251"}, "Erhebung GrьЯe", "GrьЯe aus Kцln",
       "the file says windows-1252; windows-1251 used as asked"},
      {{"--encoding", "no-such-encoding"}, "Erhebung Grüße", "Grüße aus Köln", "unknown encoding 'no-such-encoding'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "the file's own" : c.extra[1]);
    std::vector<std::string> info = {"info", "--json", sys}, export_ = {"cases", sys};
    // Both commands get the same options, since each opens the file by itself and has to treat the
    // encoding in the same way.
    info.insert(info.end(), c.extra.begin(), c.extra.end());
    export_.insert(export_.end(), c.extra.begin(), c.extra.end());
    Result i = kova(t, info);
    ASSERT_EQ(i.status, 0) << i.err;
    json d = json::parse(i.out);
    EXPECT_EQ(d["label"], c.label);
    Result e = kova(t, export_);
    ASSERT_EQ(e.status, 0) << e.err;
    // rfind() with the start position 0 tests whether the text begins with the remark; the long
    // run of x behind it does not matter.
    EXPECT_EQ(parseCsv(t, e.out)[1][1].rfind(c.remark, 0), 0u) << e.out;
    // A warning ends neither command. The export prints it as one line on standard error, and the
    // JSON document of info lists it under "warnings".
    if (*c.warning) {
      EXPECT_NE(e.err.find("kova: warning: " + sys + ": " + c.warning), std::string::npos) << e.err;
      EXPECT_TRUE(isOneLine(e.err)) << e.err;
      EXPECT_EQ(d["warnings"].size(), 1u);
    } else {
      EXPECT_EQ(e.err, "");
      EXPECT_EQ(d["warnings"], json::array());
    }
  }
}

// The dictionary file sets what the second interface can set; info reads
// it back. The encoding is windows-1252, so the CSV's UTF-8 is stored in
// that code page and comes back as UTF-8.
TEST(Import, DictionarySetsEverything) {
  TempDir t;
  // The longest remark has 300 bytes and the dictionary gives no width, so the width of 300
  // expected below comes from the data.
  std::string csv = t.write("in.csv", "Größe,Bemerkung,Tag,Gewicht,a1,a2\n"
                                      "172.5," + std::string(300, 'r') + ",13000000000,1.5,1,0\n"
                                      "999,Grüße,,2,0,1\n");
  std::string dict = t.write("d.json", R"js({
    "label": "Grüße", "encoding": "windows-1252", "weight": "Gewicht",
    "documents": ["Zeile eins", "Zeile zwei"],
    "attributes": {"Quelle": "Amt", "Jahre": ["2019", "2020"]},
    "variable_sets": "Alles= Größe Tag",
    "mr_sets": [{"name": "$A", "kind": "dichotomy", "counted": "1", "label": "Antworten",
                 "variables": ["a1", "a2"]}],
    "columns": [
      {"column": "Größe", "label": "Größe in cm", "print": "F6.1", "write": "F8.2",
       "missing": {"range": [900, "highest"]}, "value_labels": {"172.5": "mittel"},
       "measure": "ordinal", "display_width": 9, "alignment": "left", "role": "target",
       "attributes": {"Einheit": "cm"}},
      {"column": "Bemerkung", "missing": ["keine"], "value_labels": {"Grüße": "Gruß"}, "role": "none"},
      {"column": "Tag", "print": "DATE11", "write": "DATE11", "measure": "scale"},
      {"column": "Gewicht", "name": "w"}
    ]})js");
  std::string sys = t.path("o.sys");
  Result r = kova(t, {"import", csv, sys, "--dictionary", dict});
  ASSERT_EQ(r.status, 0) << r.err;
  // The bytes FC DF are ü and ß in windows-1252; finding them proves that the file is stored in
  // that code page and not merely labelled with it.
  EXPECT_NE(slurp(sys).find("Gr\xFC\xDF" "e"), std::string::npos);  // stored in windows-1252
  json d = json::parse(kova(t, {"info", "--json", "--labels", sys}).out);
  EXPECT_EQ(d["label"], "Grüße");
  EXPECT_EQ(d["encoding"], "windows-1252");
  // The dictionary names the weight by its header Gewicht, while the column is renamed to w. The
  // file has to refer to the new name.
  EXPECT_EQ(d["weight"], "w");
  EXPECT_EQ(d["documents"], json::parse(R"(["Zeile eins", "Zeile zwei"])"));
  // A single text given for an attribute is read back as a list with one value.
  EXPECT_EQ(d["attributes"], json::parse(R"({"Quelle": ["Amt"], "Jahre": ["2019", "2020"]})"));
  // "Alles= Größe Tag" has 16 characters, of which ö and ß take two bytes each in UTF-8: 18.
  EXPECT_EQ(d["auxiliary"]["variable_sets"], json::parse(R"({"length": 18})"));  // bytes of UTF-8
  EXPECT_EQ(d["auxiliary"]["multiple_response"], json::parse(R"({"count": 1})"));
  const json& size = d["variables"][0];
  EXPECT_EQ(size["name"], "Größe");
  EXPECT_EQ(size["label"], "Größe in cm");
  EXPECT_EQ(size["print"], "F6.1");
  EXPECT_EQ(size["write"], "F8.2");
  EXPECT_EQ(size["missing"], json::parse(R"({"range": [900, "highest"]})"));
  EXPECT_EQ(size["value_labels"], json::parse(R"({"172.5": "mittel"})"));
  EXPECT_EQ(size["measure"], "ordinal");
  EXPECT_EQ(size["display_width"], 9);
  EXPECT_EQ(size["alignment"], "left");
  EXPECT_EQ(size["role"], "target");
  EXPECT_EQ(size["attributes"], json::parse(R"({"Einheit": ["cm"]})"));
  const json& remark = d["variables"][1];
  EXPECT_EQ(remark["width"], 300);
  EXPECT_EQ(remark["missing"], json::parse(R"(["keine"])"));
  EXPECT_EQ(remark["value_labels"], json::parse(R"({"Grüße": "Gruß"})"));
  EXPECT_EQ(remark["role"], "none");
  // Display parameters not given keep the writer's defaults.
  EXPECT_EQ(remark["measure"], "unknown");
  EXPECT_EQ(remark["alignment"], "left");
  EXPECT_EQ(d["variables"][2]["print"], "DATE11");
  EXPECT_EQ(d["variables"][2]["measure"], "scale");
  EXPECT_EQ(d["variables"][2]["display_width"], 8);

  Result c = kova(t, {"cases", "--labels", sys});
  ASSERT_EQ(c.status, 0) << c.err;
  std::vector<CsvRow> rows = parseCsv(t, c.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (CsvRow{"Größe", "Bemerkung", "Tag", "w", "a1", "a2"}));
  EXPECT_EQ(rows[1], (CsvRow{"mittel", std::string(300, 'r'), "1.3e+10", "1.5", "1", "0"}));
  // 999 lies in the range declared missing from 900 up, yet it is exported as the number it is;
  // only a value that is absent gives an empty field.
  EXPECT_EQ(rows[2], (CsvRow{"999", "Gruß", "", "2", "0", "1"}));
}

// A text the file's encoding cannot hold is refused with the rows that
// hold it; nothing is left at OUT.
TEST(Import, TextTheEncodingCannotHoldIsNamed) {
  TempDir t;
  std::string csv = t.write("in.csv", "s\nabc\n日本\n");
  std::string dict = t.write("d.json", R"({"encoding": "windows-1252"})");
  Result r = kova(t, {"import", csv, t.path("o.sys"), "--dictionary", dict});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(isOneLine(r.err)) << r.err;
  // Row 1 is the header, so abc is in row 2 and the text that cannot be stored in row 3. The
  // message gives the range of rows written together, not the single row.
  EXPECT_EQ(r.err.rfind("kova: " + t.path("o.sys") + ": cannot write rows 2 to 3: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(KOVA_E_ENCODING)"), std::string::npos) << r.err;
  EXPECT_EQ(listing(t.dir()), (std::set<std::string>{"in.csv", "d.json"}));
}

// ---- failures -----------------------------------------------------------

struct FailureCase {
  const char* what;
  const char* csv;          // written to in.csv; null: no input file
  const char* dictionary;   // written to d.json and passed when not null
  const char* out;          // output name in the directory; "/" prefix: absolute
  int status;
  const char* message;      // part of the one-line message
};

TEST(Failures, EachGivesItsErrorAndLeavesNoOutput) {
  // The rows need no particular order, since every case runs in a directory of its own. Three
  // cases are picked out by their text in the loop below, so renaming "field of 32768 bytes" or
  // "missing dictionary" here means renaming it there.
  const FailureCase cases[] = {
      {"ragged row", "a,b\n1,2\n3\n4,5\n", nullptr, "out.sys", 2, "in.csv: row 3 has 1 field, the header has 2"},
      {"long row", "a,b\n1,2\n3,4,5\n", nullptr, "out.sys", 2, "row 3 has 3 fields"},
      {"broken quote", "a,b\n\"1,2\n", nullptr, "out.sys", 2, "in.csv: row 2: unterminated quoted field"},
      {"empty csv", "", nullptr, "out.sys", 2, "in.csv: empty file: no header row"},
      {"missing input", nullptr, nullptr, "out.sys", 2, "in.csv: No such file or directory"},
      {"unwritable output", "a\n1\n", nullptr, "/nonexistent-dir/out.sys", 2, "/nonexistent-dir/out.sys: cannot create"},
      {"output is a directory", "a\n1\n", nullptr, "sub", 2, "cannot put the file in place"},
      {"dictionary not JSON", "a\n1\n", "{\"columns\": [", "out.sys", 2, "d.json: not valid JSON"},
      {"dictionary unknown key", "a\n1\n", "{\"colums\": []}", "out.sys", 2, "d.json: the document: unknown key"},
      {"dictionary unknown column", "a\n1\n", "{\"columns\": [{\"column\": \"b\"}]}", "out.sys", 2,
       "d.json: columns[0].column: no column is headed \"b\""},
      {"dictionary bad name", "a\n1\n", "{\"columns\": [{\"column\": 1, \"name\": \"1x\"}]}", "out.sys", 2,
       "columns[0].name: \"1x\" is not a valid variable name (a name must start with a letter or '@')"},
      {"dictionary name too long", "a\n1\n",
       "{\"columns\": [{\"column\": 1, \"name\": \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\"}]}",
       "out.sys", 2, "is not a valid variable name (the name is longer than 64 bytes"},
      {"dictionary format refused", "a\n1\n",
       "{\"columns\": [{\"column\": 1, \"print\": {\"type\": 5, \"width\": 2, \"decimals\": 2}}]}", "out.sys", 2,
       "d.json: cannot write the dictionary: variable 1 'a': print format 5/2.2 not valid for it (KOVA_E_VALUE)"},
      {"dictionary format name unknown", "a\n1\n", "{\"columns\": [{\"column\": 1, \"print\": \"G8.2\"}]}",
       "out.sys", 2, "d.json: columns[0].print: format G8.2 refused for a: "},
      {"dictionary label value wider than the string", "a\nxx\n",
       "{\"columns\": [{\"column\": 1, \"value_labels\": {\"xxx\": \"y\"}}]}", "out.sys", 2,
       "d.json: columns[0].value_labels of a refused: "},
      {"dictionary weight on a string", "a,b\nx,1\n", "{\"weight\": \"A\"}", "out.sys", 2,
       "d.json: weight: a is a string; the weight must be numeric"},
      {"dictionary repeated value", "a\n1\n", "{\"columns\": [{\"column\": 1, \"value_labels\": {\"1\": \"x\", \"1.0\": \"y\"}}]}",
       "out.sys", 2, "d.json: columns[0].value_labels: the value 1.0 is labelled twice"},
      {"dictionary name repeated in another case", "a,b\n1,2\n",
       "{\"columns\": [{\"column\": 1, \"name\": \"Size\"}, {\"column\": 2, \"name\": \"SIZE\"}]}", "out.sys", 2,
       "d.json: columns[1].name: \"SIZE\" is used twice"},
      {"dictionary unknown encoding", "a\n1\n", "{\"encoding\": \"no-such-code\"}", "out.sys", 2,
       "d.json: cannot write the dictionary: "},
      {"dictionary bad role", "a\n1\n", "{\"columns\": [{\"column\": 1, \"role\": \"output\"}]}", "out.sys", 2,
       "d.json: columns[0].role: must be one of \"input\", \"target\""},
      {"not UTF-8", "s\nab\xE9\n", nullptr, "out.sys", 2,
       "in.csv: row 2, column 1 (\"s\"): not UTF-8 at byte 3 of the field"},
      {"field of 32768 bytes", nullptr, nullptr, "out.sys", 2,
       "in.csv: row 3, column 1 (\"s\"): a field of 32768 bytes is longer than the 32767"},
      {"dictionary numeric column with text", "a\n1\nx\n", "{\"columns\": [{\"column\": 1, \"type\": \"numeric\"}]}",
       "out.sys", 2, "in.csv: row 3, column 1 (\"a\"): not a number"},
      {"missing dictionary", "a\n1\n", nullptr, "out.sys", 2, "nothing.json: No such file"},
      {"dictionary width on a numeric column", "a\n1\n",
       "{\"columns\": [{\"column\": 1, \"type\": \"numeric\", \"width\": 3}]}", "out.sys", 2,
       "d.json: columns[0].width: a numeric column has no width"},
      {"output is the input", "a\n1\n", nullptr, "in.csv", 2, "in.csv: is the CSV file itself"},
      {"output is the dictionary", "a\n1\n", "{}", "d.json", 2, "d.json: is the dictionary file"},
      {"line break in a quoted header", "a,\"b\nc\"\n1,2\n", "{\"columns\": [{\"column\": \"b\\nd\"}]}",
       "out.sys", 2, "no column is headed \"b\\nd\""},
  };
  for (const FailureCase& c : cases) {
    TempDir t;
    mkdir(t.path("sub").c_str(), 0755);
    // The directory holds an entry, so the check at the end of the loop notices when something is
    // put into it or lost from it.
    mkdir(t.path("sub/inner").c_str(), 0755);
    if (c.csv) t.write("in.csv", c.csv);
    // The input of this case is too long for the table and is built here. Row 2 has 32767 bytes
    // and is still accepted; row 3 has one more and is the one the message must name.
    if (std::string(c.what) == "field of 32768 bytes")
      t.write("in.csv", "s\n" + std::string(32767, 's') + "\n" + std::string(32768, 's') + "\n");
    // A name that begins with a slash is used as it stands, the others are placed in the directory
    // of the test.
    std::vector<std::string> args = {"import", t.path("in.csv"), c.out[0] == '/' ? c.out : t.path(c.out)};
    if (c.dictionary) {
      args.push_back("--dictionary");
      args.push_back(t.write("d.json", c.dictionary));
    }
    // The path is passed but the file is not written, so opening the dictionary has to fail.
    if (std::string(c.what) == "missing dictionary") {
      args.push_back("--dictionary");
      args.push_back(t.path("nothing.json"));
    }
    // Taken when the inputs exist and before the run, so that a partial output or a temporary file
    // makes the difference.
    std::set<std::string> before = listing(t.dir());
    Result r = kova(t, args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    // Whatever went wrong, the user gets a single line that begins with the name of the tool.
    EXPECT_TRUE(isOneLine(r.err)) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("kova: ", 0), 0u) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(listing(t.dir()), before) << c.what;
    EXPECT_EQ(listing(t.path("sub")), std::set<std::string>{"inner"}) << c.what;
  }
}

TEST(Failures, PipesAndDevicesAreRefused) {
  TempDir t;
  const std::string csv = "a,b\n1,2\n";
  // A CSV file from a pipe cannot be read a second time.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The text is far smaller than the buffer of a pipe, so the write returns although nobody is
  // reading yet.
  ASSERT_EQ(write(fds[1], csv.data(), csv.size()), static_cast<ssize_t>(csv.size()));
  // With the writing end closed, a reader would get the end of the file after the text instead of
  // waiting for more.
  close(fds[1]);
  // The reading end becomes the standard input of the child, and /dev/stdin leads the import to it
  // by an ordinary path.
  Result r = kova(t, {"import", "/dev/stdin", t.path("out.sys")}, fds[0]);
  close(fds[0]);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kova: /dev/stdin: not a regular file: the import reads the CSV file twice, so it cannot come from a pipe\n");
  EXPECT_EQ(listing(t.dir()), std::set<std::string>{});

  // An OUT that is a pipe (or a device) is not replaced by a regular file.
  std::string in = t.write("in.csv", csv);
  ASSERT_EQ(mkfifo(t.path("out.fifo").c_str(), 0644), 0);
  r = kova(t, {"import", in, t.path("out.fifo")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("out.fifo: not a regular file"), std::string::npos) << r.err;
  struct stat st;
  // Looks at the kind of the file again: a name still present in the listing could by now belong
  // to a regular file put in place of the FIFO.
  ASSERT_EQ(stat(t.path("out.fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(listing(t.dir()), (std::set<std::string>{"in.csv", "out.fifo"}));
}

TEST(Failures, ExistingOutputIsKeptWhenTheImportFails) {
  TempDir t;
  std::string out = t.write("out.sys", "previous content");
  // Row 2 has one field less than the header, so the import fails, and OUT must then still hold
  // its old bytes.
  Result r = kova(t, {"import", t.write("in.csv", "a,b\n1\n"), out});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(slurp(out), "previous content");
}

// Fields up to 32767 bytes fit a string (its width as wide as the longest
// field); a longer one needs --truncate, which cuts it between characters.
TEST(Failures, LongFieldsNeedTruncate) {
  TempDir t;
  std::string longText(32768, 'x');
  // A 2-byte character straddling byte 32767 is not split.
  std::string accent = std::string(32766, 'y') + "\xC3\xA9" + "zz";
  std::string csv = t.write("in.csv", "id,text\n1,short\n2," + longText + "\n3," + accent + "\n");
  Result r = kova(t, {"import", csv, t.path("out.sys")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(isOneLine(r.err)) << r.err;
  // Rows are counted with the header, so the field of case 2 is in row 3. Row 4 is too long as
  // well, but the first such row is the one reported.
  EXPECT_NE(r.err.find("row 3, column 2 (\"text\"): a field of 32768 bytes is longer than the 32767"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(listing(t.dir()), std::set<std::string>{"in.csv"});

  r = kova(t, {"import", "--truncate", csv, t.path("out.sys")});
  ASSERT_EQ(r.status, 0) << r.err;
  Result c = kova(t, {"cases", t.path("out.sys")});
  std::vector<CsvRow> rows = parseCsv(t, c.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][1], "short");
  EXPECT_EQ(rows[2][1], std::string(32767, 'x'));
  // The character é takes bytes 32767 and 32768. A cut at 32767 would leave half of it, so the
  // whole character goes and 32766 bytes remain.
  EXPECT_EQ(rows[3][1], std::string(32766, 'y'));
  json d = json::parse(kova(t, {"info", "--json", t.path("out.sys")}).out);
  EXPECT_EQ(d["variables"][1]["width"], 32767);

  // A width from the dictionary is a limit too.
  std::string dict = t.write("d.json", R"({"columns": [{"column": "text", "width": 4}]})");
  r = kova(t, {"import", csv, t.path("out2.sys"), "--dictionary", dict});
  EXPECT_EQ(r.status, 2);
  // "short" has 5 bytes and the dictionary allows 4, so now row 2 is already refused, long before
  // the fields that broke the general limit.
  EXPECT_NE(r.err.find("row 2, column 2 (\"text\"): a field of 5 bytes is longer than the 4"), std::string::npos) << r.err;
}

TEST(Import, DictionaryWidthMakesAStringColumn) {
  TempDir t;
  std::string csv = t.write("in.csv", "zip,n\n01234,1\n00500,2\n");
  // Without the width the column would be read as numbers and 01234 would come back as 1234. A
  // width makes it a string and keeps the zeros.
  std::string dict = t.write("d.json", R"({"columns": [{"column": "zip", "width": 5}]})");
  ASSERT_EQ(kova(t, {"import", csv, t.path("o.sys"), "--dictionary", dict}).status, 0);
  Result r = kova(t, {"cases", t.path("o.sys")});
  EXPECT_EQ(r.out, "zip,n\r\n01234,1\r\n00500,2\r\n");
}

TEST(Failures, UnreadableSystemFiles) {
  TempDir t;
  // The entries are built in order, so text.sys exists once the third one has been made, and the
  // entries behind it just name the file.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"info", t.path("none.sys")}, "none.sys: No such file or directory"},
      {{"cases", t.path("none.sys")}, "none.sys: No such file or directory"},
      {{"info", t.write("text.sys", "a,b\n1,2\n")}, "text.sys: cannot read the system file: "},
      {{"info", t.path("text.sys")}, "(KOVA_E_BAD_FILE)"},
      {{"cases", t.path("text.sys")}, "(KOVA_E_BAD_FILE)"},
      {{"info", t.dir()}, "is a directory"},
  };
  for (const Case& c : cases) {
    Result r = kova(t, c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    // Standard output must stay empty: not even a header line may come out before the file has
    // been opened.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(CommandLine, UsageErrorsHelpAndVersion) {
  TempDir t;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"bogus"}, {"info"}, {"import", "a.csv"}, {"cases", "x.sys", "--first", "0"},
           {"cases", "x.sys", "--limit", "-1"}, {"cases", "x.sys", "--first", "abc"}, {"info", "x", "--nope"}}) {
    Result r = kova(t, args);
    // Mistakes on the command line give 1, trouble with files gives 2. As x.sys does not exist, a
    // 1 also shows that the options are checked before the file is opened.
    EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
  }
  Result help = kova(t, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"info", "cases", "import"}) EXPECT_NE(help.out.find(word), std::string::npos);
  Result importHelp = kova(t, {"import", "--help"});
  EXPECT_EQ(importHelp.status, 0);
  for (const char* word : {"--compress", "--label", "--truncate", "--dictionary"})
    EXPECT_NE(importHelp.out.find(word), std::string::npos) << word;
  Result casesHelp = kova(t, {"cases", "--help"});
  for (const char* word : {"--first", "--limit", "--labels", "--tsv"})
    EXPECT_NE(casesHelp.out.find(word), std::string::npos) << word;
  Result version = kova(t, {"--version"});
  EXPECT_EQ(version.status, 0);
  // The expression has to match the whole output, so nothing may stand around the version line.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("kova \\d+\\.\\d+\\.\\d+\n"))) << version.out;
}

// Headers that are valid names are kept exactly; the others are repaired
// into names that clash with none, also not with a valid header further
// on ("a b" would become "a_b", which the third column keeps).
TEST(Import, FileLabelAndNamesFromHeaders) {
  TempDir t;
  // 64 bytes, the longest name allowed. The last header is the same with one byte more, so it
  // cannot be kept.
  const std::string longest(64, 'L');
  std::string csv = t.write("in.csv", "Cost Total $,cost total $,a b,a_b,and,,1st,Größe," + longest + "," + longest +
                                          "x\n1,2,3,4,5,6,7,8,9,10\n");
  std::string sys = t.path("out.sys");
  ASSERT_EQ(kova(t, {"import", csv, sys, "--label", "A label"}).status, 0);
  json d = json::parse(kova(t, {"info", "--json", sys}).out);
  EXPECT_EQ(d["label"], "A label");
  std::vector<std::string> names;
  for (const json& v : d["variables"]) names.push_back(v["name"]);
  // Names that differ just in case clash, hence cost_total_$_2. The word "and" is not accepted as
  // a name, an empty header becomes V, and 1st gets a letter in front. The header of 65 bytes is
  // cut to 62 so that the suffix _2 still fits into 64.
  EXPECT_EQ(names, (std::vector<std::string>{"Cost_Total_$", "cost_total_$_2", "a_b_2", "a_b", "and_2", "V",
                                             "V1st", "Größe", longest, longest.substr(0, 62) + "_2"}));
  EXPECT_EQ(d["variables"][5]["label"], nullptr);  // an empty header gives no label
  EXPECT_EQ(d["variables"][7]["label"], "Größe");
  // Short names are unique too: the 8-byte names older readers see.
  std::set<std::string> shorts;
  // The insert reports false for a short name that has been seen before.
  for (const json& v : d["variables"]) EXPECT_TRUE(shorts.insert(v["short_name"]).second) << v["short_name"];
  Result c = kova(t, {"cases", sys});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(parseCsv(t, c.out)[0], CsvRow(names.begin(), names.end()));
}

// ---- progress -----------------------------------------------------------

TEST(Progress, ShownOnATerminalOnly) {
  TempDir t;
  std::string sys = t.path("b.sys");
  int master = -1;
  // The child gets a new terminal as its standard streams, and this process reads at the other end
  // what it prints there.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(KOVA_TOOL_PATH, KOVA_TOOL_PATH, "import", (kData + "/birdstrikes.csv").c_str(), sys.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when the program could not be started. _exit() ends the copy at once, without
    // running the exit handlers or flushing the buffered output of the test process a second time.
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    // On Linux a read at this end fails once the child has closed its side of the terminal, so an
    // error is the normal end here, just like 0.
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  int ws = 0;
  // Waiting comes after the output has been read to its end; a child that fills the terminal's
  // buffer would otherwise never finish.
  waitpid(pid, &ws, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 0) << seen;
  EXPECT_NE(seen.find("rows"), std::string::npos) << seen;
  // On a pipe the same work prints nothing.
  Result r = kova(t, {"import", kData + "/birdstrikes.csv", sys});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// ---- replacing OUT ------------------------------------------------------

// A CSV whose import takes long enough to be caught half-way (about 9 MB of
// cases).
std::string writeBigCsv(const TempDir& t) {
  std::string csv = t.path("big.csv");
  std::ofstream out(csv);
  out << "id,half,text\n";
  // The test that kills the import expects 400000 cases when the import wins the race, so the two
  // numbers belong together.
  for (int i = 0; i < 400000; ++i) out << i << ',' << i * 0.5 << ",row " << i << '\n';
  return csv;
}

// True while process pid holds a descriptor of a file in dir, other than
// except, that has bytes in it: the output being written, named or not.
bool writesFileIn(pid_t pid, const std::string& dir, const std::string& except) {
  // Linux lists the open descriptors of a process here as links to the files behind them. This
  // also shows a file that has no name in any directory.
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  // Without access to the list, for example because the process is gone, the answer is false, and
  // the caller just asks again.
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    // readlink() does not add a closing zero byte; the length comes from its result.
    ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string where(target, static_cast<std::size_t>(n));
    struct stat st;
    // The slash behind the directory keeps a neighbour whose name merely begins alike from
    // matching. Asking for a size above 0 makes sure that data have been written, not just that
    // the file has been created.
    if (where.rfind(dir + "/", 0) == 0 && where != except &&
        stat((fds + "/" + e->d_name).c_str(), &st) == 0 && st.st_size > 0)
      found = true;
  }
  closedir(d);
  return found;
}

// The number of cases as the library reports it for the file, or -1 when the file cannot be
// opened, which makes it fail any comparison with a real count.
std::int32_t caseCount(const std::string& sys) {
  std::int16_t h = -1;
  std::int32_t n = -1;
  if (KOVAOPENREAD(sys.c_str(), &h) != RC_OK) return -1;
  KOVAGETNUMBEROFCASES(h, &n);
  KOVACLOSEREAD(h);
  return n;
}

TEST(ImportReplace, AnOutHeldOpenIsRefusedAndKept) {
  TempDir t;
  std::string out = t.path("out.sys");
  // The file to be fought over holds three cases of the variable x.
  ASSERT_EQ(kova(t, {"import", t.write("old.csv", "x\n1\n2\n3\n"), out}).status, 0);
  std::string csv = t.write("new.csv", "y\n7\n");
  for (bool append : {true, false}) {
    SCOPED_TRACE(append ? "held for appending" : "held for reading");
    std::string before = slurp(out);
    std::int16_t h = -1;
    // The test process itself plays the other program: it keeps the handle open while the import
    // runs as a child.
    ASSERT_EQ(append ? KOVAOPENAPPEND(out.c_str(), &h) : KOVAOPENREAD(out.c_str(), &h), RC_OK);
    Result r = kova(t, {"import", csv, out});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kova: " + out +
                         ": in use: another program has it open for reading or appending, so it is not replaced\n");
    EXPECT_EQ(listing(t.dir()), (std::set<std::string>{"old.csv", "new.csv", "out.sys"}));
    if (append) {
      VarHandle x;
      // The variable was imported as x and is looked up as X. The handle must still work after the
      // refused import, and the append is then completed to prove it.
      ASSERT_EQ(KOVAGETVARHANDLE(h, "X", &x), RC_OK);
      ASSERT_EQ(KOVASETVALUENUMERIC(h, x, 4), RC_OK);
      ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
      ASSERT_EQ(KOVACLOSEAPPEND(h), RC_OK);
      EXPECT_EQ(caseCount(out), 4);  // the three old cases and the appended one
    } else {
      ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);
      // Compared just for the reader, since the append in the other pass changes the file on
      // purpose.
      EXPECT_EQ(slurp(out), before);
    }
  }
  // Once nobody holds it, it is replaced.
  ASSERT_EQ(kova(t, {"import", csv, out}).status, 0);
  // The new CSV file has one case, so a count of 1 shows that the old file has really been
  // replaced.
  EXPECT_EQ(caseCount(out), 1);
}

TEST(ImportReplace, KeepsTheModeOwnerAndGroupOfTheFileItReplaces) {
  TempDir t;
  std::string csv = t.write("in.csv", "a\n1\n");
  struct Case {
    mode_t mode;
    bool otherOwner;  // owned by another user and group (when this process may give it away)
  } cases[] = {{0600, true}, {0640, false}, {0604, true}, {0660, false}};
  for (const Case& c : cases) {
    // The mode appears in the trace as a decimal number: 0600 is shown as 384.
    SCOPED_TRACE(std::to_string(c.mode) + (c.otherOwner ? " other owner" : ""));
    std::string out = t.write("out.sys", "old");
    uid_t uid = getuid();
    gid_t gid = getgid();
    // Giving a file away takes privileges. Where chown() fails, the expected owner stays the user
    // running the test, so the rest of the check works without them.
    if (c.otherOwner && chown(out.c_str(), 4242, 4343) == 0) {
      uid = 4242;
      gid = 4343;
    }
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    Result r = kova(t, {"import", csv, out});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the bits for the kind of file.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(caseCount(out), 1);
    // The next case has to start from a file that belongs to this process again.
    unlink(out.c_str());
  }
}

TEST(ImportReplace, OutNamesUpToTheLongestTheFileSystemTakes) {
  TempDir t;
  std::string csv = t.write("in.csv", "a\n1\n");
  for (std::size_t length : {244u, 250u, 255u}) {
    // The ending .sys takes 4 of the bytes, so a length of 255 means 251 letters. At that length a
    // temporary name made by adding something to OUT would no longer be allowed.
    std::string name = std::string(length - 4, 'n') + ".sys";
    std::string out = t.path(name);
    t.write(name, "old");  // replacing one
    Result r = kova(t, {"import", csv, out});
    EXPECT_EQ(r.status, 0) << length << ": " << r.err;
    EXPECT_EQ(caseCount(out), 1) << length;
    unlink(out.c_str());
    r = kova(t, {"import", csv, out});  // and making one
    EXPECT_EQ(r.status, 0) << length << ": " << r.err;
    // The listing must hold the full name and nothing else, neither a shortened name nor a
    // temporary one.
    EXPECT_EQ(listing(t.dir()), (std::set<std::string>{"in.csv", name})) << length;
    unlink(out.c_str());
  }
  // One byte more is no valid name: refused, and nothing is left.
  Result r = kova(t, {"import", csv, t.path(std::string(256, 'n'))});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
  EXPECT_EQ(listing(t.dir()), std::set<std::string>{"in.csv"});
}

// Signals that end the import half-way, SIGKILL among them, leave nothing in
// OUT's directory: the output has no name until it is complete.
TEST(ImportSignals, KilledHalfWayLeavesNothing) {
  TempDir t;
  std::string csv = writeBigCsv(t);
  // SIGKILL cannot be caught, so no cleaning up in a handler can help there; the others end a
  // process by default and must leave the directory just as empty.
  for (int sig : {SIGKILL, SIGQUIT, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    // OUT in a directory of its own, which must stay empty.
    std::string dir = t.path("sig" + std::to_string(sig));
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string sys = dir + "/out.sys";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct rlimit none = {0, 0};
      setrlimit(RLIMIT_CORE, &none);  // SIGQUIT dumps no core
      int devnull = open("/dev/null", O_WRONLY);
      // Keeps messages of the dying tool out of the output of the tests.
      dup2(devnull, 2);
      execl(KOVA_TOOL_PATH, KOVA_TOOL_PATH, "import", csv.c_str(), sys.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the output is being written, then end the process.
    bool writing = false;
    // Looks every 250 microseconds, up to 40000 times, so it sleeps for about 10 seconds at the
    // least before it gives up.
    for (int i = 0; i < 40000 && !writing; ++i) {
      writing = writesFileIn(pid, dir, "");
      if (!writing) usleep(250);
    }
    kill(pid, sig);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // A signal sent before anything was written would prove little, so the output must have been
    // seen growing.
    EXPECT_TRUE(writing);
    // The import may still finish between the last look and the signal. Both ends are allowed, but
    // nothing between them: no file at all, or the complete one.
    if (WIFSIGNALED(ws)) {
      EXPECT_EQ(WTERMSIG(ws), sig);
      EXPECT_EQ(listing(dir), std::set<std::string>{});
    } else {
      // Finished before the signal arrived: then the whole file is there.
      EXPECT_EQ(listing(dir), std::set<std::string>{"out.sys"});
      EXPECT_EQ(caseCount(sys), 400000);
    }
  }
}

TEST(ImportSignals, FileSizeLimitIsNamedAndLeavesNothing) {
  TempDir t;
  std::string csv = writeBigCsv(t);
  std::string sys = t.write("out.sys", "previous content");
  std::string errPath = t.path(".stderr");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Opened before the limit is set. The name is one that listing() leaves out, so the check of
    // the directory below is not disturbed.
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    struct rlimit limit = {1 << 20, 1 << 20};  // 1 MiB: the output outgrows it
    // Writing past this limit raises SIGXFSZ, which by default ends the process. The tool has to
    // turn that into an ordinary error, hence the assertion below that it exited by itself.
    setrlimit(RLIMIT_FSIZE, &limit);
    execl(KOVA_TOOL_PATH, KOVA_TOOL_PATH, "import", csv.c_str(), sys.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  std::string err = slurp(errPath);
  ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0);
  EXPECT_EQ(WEXITSTATUS(ws), 2);
  EXPECT_TRUE(isOneLine(err)) << err;
  EXPECT_EQ(err.rfind("kova: " + sys + ": ", 0), 0u) << err;
  EXPECT_NE(err.find("larger than the file size limit of this process (ulimit -f)"), std::string::npos) << err;
  EXPECT_EQ(listing(t.dir()), (std::set<std::string>{"big.csv", "out.sys"}));
  EXPECT_EQ(slurp(sys), "previous content");
}

// ---- limits -------------------------------------------------------------

TEST(ImportLimits, TooManyColumnsIsNamed) {
  // A string of 255 bytes takes 32 slots of 8 bytes. 256 of them make 8192 and are too many, while
  // 255 of them and 28 numbers make 8160 + 28 = 8188, exactly the limit.
  struct Case {
    int numeric, strings;  // columns of numbers, and of 255-byte strings
    const char* error;     // nullptr: imported
  } cases[] = {
      {8188, 0, nullptr},
      {8189, 0, "in.csv: too many columns: a case would take 8189 slots of 8 bytes, more than the 8188 it can hold"},
      {0, 256, "in.csv: too many columns: a case would take 8192 slots of 8 bytes, more than the 8188 it can hold"},
      {28, 255, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numeric) + " numeric, " + std::to_string(c.strings) + " strings");
    TempDir t;
    std::string header, row;
    for (int i = 0; i < c.numeric + c.strings; ++i) {
      header += (i ? ",c" : "c") + std::to_string(i);
      // The number fields come first and the strings after them; each string is filled to 255
      // bytes so that the import gives it that width.
      row += (i ? "," : "") + (i < c.numeric ? std::to_string(i) : std::string(255, 's'));
    }
    std::string csv = t.write("in.csv", header + "\n" + row + "\n");
    Result r = kova(t, {"import", csv, t.path("out.sys")});
    if (c.error) {
      EXPECT_EQ(r.status, 2);
      // The expected texts begin with in.csv, so putting the directory in front gives the full
      // path the tool was called with.
      EXPECT_EQ(r.err, "kova: " + t.dir() + "/" + c.error + "\n");
      EXPECT_EQ(listing(t.dir()), std::set<std::string>{"in.csv"});
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(caseCount(t.path("out.sys")), 1);
    }
  }
}

// ---- case counts, partial exports, non-regular files, messages -----------

// Like kova(), for a run that might hang: killed after the given seconds,
// then status is -1.
Result kovaWithin(const TempDir& t, std::vector<std::string> args, int seconds) {
  args.insert(args.begin(), KOVA_TOOL_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string outPath = t.path(".stdout"), errPath = t.path(".stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int ws = 0;
    pid_t done = 0;
    // Asks every 10 milliseconds without blocking: waitpid() returns 0 while the child is running
    // and its pid once it has ended. 10 seconds are 1000 rounds.
    for (int i = 0; i < seconds * 100 && (done = waitpid(pid, &ws, WNOHANG)) == 0; ++i) usleep(10000);
    if (done == pid) {
      r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    } else {
      // A child that overran its time is killed and then waited for, so that no dead process stays
      // behind. The status keeps its -1, which no exit code can be.
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
    }
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

// A system file of n cases: ID 1..n and HALF = ID / 2 + 0.25 (never a
// small integer, so compressed data store it as 8 bytes), or with small
// whole numbers only when smallInts is set (compressed data then need no
// value bytes at all).
std::string makeNumbered(const TempDir& t, const std::string& name, int n, bool compress, bool smallInts = false) {
  std::ostringstream csv;
  csv << "id,half\n";
  for (int i = 1; i <= n; ++i) {
    csv << i << ',';
    if (smallInts)
      csv << (i % 7);
    else
      csv << i / 2.0 + 0.25;
    csv << '\n';
  }
  // The CSV file stays in the directory beside the system file, under the same name with .csv
  // added.
  std::string in = t.write(name + ".csv", csv.str());
  std::string sys = t.path(name);
  std::vector<std::string> args = {"import", in, sys};
  if (compress) args.push_back("--compress");
  Result r = kova(t, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return sys;
}

std::int32_t recordedCount(const std::string& path) {
  std::string b = slurp(path);
  // -2 means that the file is too short to hold the field. It differs from -1, which stands for a
  // count that is not recorded.
  std::int32_t v = -2;
  if (b.size() >= 84) std::memcpy(&v, b.data() + 80, 4);
  return v;
}

// Sets the case count a file records: at header offset 80, and in its 64-bit
// count record (7/16: type 7, subtype 16, size 8, count 2, then two int64,
// the second the case count) when it has one, which readers prefer.
void setRecordedCount(const std::string& path, std::int32_t count) {
  std::string b = slurp(path);
  ASSERT_GE(b.size(), 84u);
  std::memcpy(&b[80], &count, 4);
  const std::int32_t head[4] = {7, 16, 8, 2};
  // The record is found by its first 16 bytes, so its place in the dictionary does not matter; a
  // file without it just gets the count in the header.
  std::size_t at = b.find(std::string(reinterpret_cast<const char*>(head), sizeof head));
  if (at != std::string::npos) {
    ASSERT_LE(at + 32, b.size());
    const std::int64_t wide = count;
    // Behind the 16 bytes of the head comes the first 8-byte number, so the case count begins at
    // 16 + 8 = 24, and the record ends at 32.
    std::memcpy(&b[at + 24], &wide, 8);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
}

// Shortens a file to its first size bytes, as if writing it had been broken off. A size beyond the
// end is a mistake in the test and fails.
void cutTo(const std::string& path, std::size_t size) {
  std::string b = slurp(path);
  ASSERT_LE(size, b.size());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << b.substr(0, size);
}

// The ID column of an export: the case numbers that were written.
std::vector<long> idsOf(const TempDir& t, const std::string& out) {
  std::vector<CsvRow> rows = parseCsv(t, out);
  std::vector<long> ids;
  // The id equals the case number in files of makeNumbered(), so the list shows which cases were
  // written and in what order.
  for (std::size_t r = 1; r < rows.size(); ++r) ids.push_back(std::stol(rows[r].at(0)));
  // Even an export without cases has its header row. An empty list of ids is fine, an empty output
  // is not.
  EXPECT_FALSE(rows.empty());
  if (!rows.empty()) {
    EXPECT_EQ(rows[0], (CsvRow{"id", "half"}));
  }
  return ids;
}

// Both ends are included, so range(1, 3) gives 1, 2, 3; with to below from the list is empty.
std::vector<long> range(long from, long to) {
  std::vector<long> v;
  for (long i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST(ExportCount, DisagreementWithTheDataIsReportedAfterTheExport) {
  const long kPlainCase = 16;  // two slots
  struct Case {
    const char* what;
    int n;
    // With small whole numbers a block of 8 codes covers four cases of two values, and no value
    // bytes follow. Cutting 8 bytes off then takes one block: of 5 cases 4 remain, of 4 cases
    // none.
    bool compress, smallInts;
    std::function<void(const std::string&)> damage;
    std::vector<std::string> args;
    std::vector<long> ids;  // written
    int status;
    const char* message;  // after "kova: <file>: "; empty when none
  } cases[] = {
      {"cut at a case boundary", 5, false, false,
       [&](const std::string& p) { cutTo(p, slurp(p).size() - 2 * kPlainCase); }, {}, range(1, 3), 3,
       "the header records 5 cases but the data hold 3 (3 cases written)"},
      {"one case more than recorded", 406, false, false,
       [&](const std::string& p) {
         // The last 16 bytes are the last case. Added once more they make a case 407 that the
         // header does not count, and its id is again 406, which is why that id is expected twice.
         std::string b = slurp(p);
         std::ofstream(p, std::ios::binary | std::ios::app) << b.substr(b.size() - kPlainCase);
       },
       {}, [] { auto v = range(1, 406); v.push_back(406); return v; }(), 3,
       "the header records 406 cases but the data hold 407 (407 cases written)"},
      {"count left at 0", 50, false, false, [](const std::string& p) { setRecordedCount(p, 0); }, {},
       range(1, 50), 3, "the header records 0 cases but the data hold 50 (50 cases written)"},
      {"count left at 0, compressed", 50, true, false, [](const std::string& p) { setRecordedCount(p, 0); }, {},
       range(1, 50), 3, "the header records 0 cases but the data hold 50 (50 cases written)"},
      {"compressed, last block of codes cut off", 5, true, true,
       [](const std::string& p) { cutTo(p, slurp(p).size() - 8); }, {}, range(1, 4), 3,
       "the header records 5 cases but the data hold 4 (4 cases written)"},
      {"compressed, the only block cut off", 4, true, true,
       [](const std::string& p) { cutTo(p, slurp(p).size() - 8); }, {}, {}, 3,
       "the header records 4 cases but the data hold 0 (0 cases written)"},
      {"--first behind the data, within the count", 5, false, false,
       [&](const std::string& p) { cutTo(p, slurp(p).size() - 2 * kPlainCase); }, {"--first", "5"}, {}, 3,
       "the header records 5 cases but the data end before case 5 (0 cases written)"},
      {"--limit stops inside the data", 5, false, false,
       [&](const std::string& p) { cutTo(p, slurp(p).size() - 2 * kPlainCase); }, {"--limit", "2"}, range(1, 2), 0,
       ""},
      {"--first and --limit reach past the count", 406, false, false,
       [&](const std::string& p) {
         // From 400 on there are 8 cases left, fewer than the limit of 20. The export therefore
         // meets the end of the data and can name the exact count of 407.
         std::string b = slurp(p);
         std::ofstream(p, std::ios::binary | std::ios::app) << b.substr(b.size() - kPlainCase);
       },
       {"--first", "400", "--limit", "20"}, [] { auto v = range(400, 406); v.push_back(406); return v; }(), 3,
       "the header records 406 cases but the data hold 407 (8 cases written)"},
      {"--limit ends past the count", 406, false, false,
       [&](const std::string& p) {
         // Here the limit is used up by cases 406 and 407, so the end is not seen. The last case
         // written is 406 - 1 + 2 = 407, and the message can say just "at least".
         std::string b = slurp(p);
         std::ofstream(p, std::ios::binary | std::ios::app) << b.substr(b.size() - kPlainCase);
       },
       {"--first", "406", "--limit", "2"}, {406, 406}, 3,
       "the header records 406 cases but the data hold at least 407 (2 cases written)"},
      {"undamaged, --first behind the end", 5, true, false, [](const std::string&) {}, {"--first", "9"}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    TempDir t;
    std::string sys = makeNumbered(t, "n.sys", c.n, c.compress, c.smallInts);
    // The file must be right before it is damaged, or the disagreement could come from the import.
    ASSERT_EQ(recordedCount(sys), c.n) << c.what;
    c.damage(sys);
    std::vector<std::string> args = {"cases", sys};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = kova(t, args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    // The cases are compared for the failing runs too: the disagreement is reported after the
    // export, and what the data hold has to be written in full.
    EXPECT_EQ(idsOf(t, r.out), c.ids) << c.what;
    if (*c.message)
      EXPECT_EQ(r.err, "kova: " + sys + ": " + c.message + "\n") << c.what;
    else
      EXPECT_EQ(r.err, "") << c.what;
  }
}

TEST(ExportCount, CasesBeforeAnUnreadableCaseAreWritten) {
  TempDir t;
  // Plain: the data end half-way into case 3973.
  std::string plain = makeNumbered(t, "p.sys", 4999, false);
  // Taking off 1026 cases and 8 bytes leaves 3972 whole cases and the first half of case 3973.
  // With batches of 1024 cases the failure comes in the fourth batch, after 900 good ones that
  // must not be lost.
  cutTo(plain, slurp(plain).size() - 1026 * 16 - 8);
  Result r = kova(t, {"cases", plain});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(idsOf(t, r.out), range(1, 3972));
  EXPECT_EQ(r.err, "kova: " + plain + ": cannot read case 3973 (3972 cases written): reading failed (KOVA_E_READ)\n");

  // Compressed: blocks of 8 codes cover 4 cases and are followed by their
  // four 8-byte values; cutting 4 bytes into the values of cases 9..12
  // leaves case 9 unreadable.
  std::string packed = makeNumbered(t, "c.sys", 30, true);
  std::size_t size = slurp(packed).size();
  // 30 cases: 7 full blocks of 40 bytes, then 8 codes (cases 29, 30 and the
  // end code) with 2 values.
  std::size_t dataStart = size - 7 * 40 - 24;
  // Keeps two blocks with cases 1 to 8, then the codes of the third block and the first half of
  // its first value.
  cutTo(packed, dataStart + 2 * 40 + 8 + 4);
  r = kova(t, {"cases", packed});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(idsOf(t, r.out), range(1, 8));
  EXPECT_NE(r.err.find(": cannot read case 9 (8 cases written): "), std::string::npos) << r.err;
  EXPECT_TRUE(isOneLine(r.err)) << r.err;
}

TEST(Info, CasesCountedWhenTheHeaderRecordsNone) {
  for (bool compress : {false, true}) {
    TempDir t;
    std::string sys = makeNumbered(t, "n.sys", 300, compress);
    Result before = kova(t, {"info", "--json", sys});
    ASSERT_EQ(before.status, 0) << before.err;
    json d = json::parse(before.out);
    EXPECT_EQ(d["cases"], 300);
    // The extra key appears only when the recorded count could not be used; a file with a good
    // count must not be slowed by counting, nor its document changed.
    EXPECT_FALSE(d.contains("counted_cases"));

    setRecordedCount(sys, 0);
    Result text = kova(t, {"info", sys});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nCases:        0 recorded, 300 in the data\n"), std::string::npos) << text.out;
    Result j = kova(t, {"info", "--json", sys});
    ASSERT_EQ(j.status, 0) << j.err;
    d = json::parse(j.out);
    EXPECT_EQ(d["cases"], 0);
    EXPECT_EQ(d["counted_cases"], 300);

    // Data that end inside a case: the whole cases before it are counted.
    if (!compress) {
      // Of 300 cases 199 stay whole, and 13 of the 16 bytes of case 200. Info counts up to there,
      // names the error that stopped it and still ends with status 0.
      cutTo(sys, slurp(sys).size() - 100 * 16 - 3);
      text = kova(t, {"info", sys});
      EXPECT_EQ(text.status, 0) << text.err;
      EXPECT_NE(text.out.find("\nCases:        0 recorded, 199 in the data, then reading failed "
                              "(KOVA_E_READ)\n"),
                std::string::npos)
          << text.out;
      d = json::parse(kova(t, {"info", "--json", sys}).out);
      EXPECT_EQ(d["counted_cases"], 199);
      EXPECT_EQ(d["counting_stopped_by"], "KOVA_E_READ");
    }
  }
  // A file with no cases at all says 0, and nothing more.
  TempDir t;
  std::string sys = t.path("empty.sys");
  ASSERT_EQ(kova(t, {"import", t.write("e.csv", "a,b\n"), sys}).status, 0);
  Result text = kova(t, {"info", sys});
  EXPECT_NE(text.out.find("\nCases:        0\n"), std::string::npos) << text.out;
  EXPECT_FALSE(json::parse(kova(t, {"info", "--json", sys}).out).contains("counted_cases"));
}

TEST(Info, FileOfAWriterThatDiedIsCounted) {
  // A case is one number of 8 bytes, so this many cases fill four stream buffers when they are
  // stored plainly.
  constexpr int kDiedCases = static_cast<int>(4 * kova::kStreamBufferSize / 8);
  for (bool compress : {false, true}) {
    TempDir t;
    std::string sys = t.path("died.sys");
    // The writer commits cases of four stream buffers and dies without
    // closing: the header keeps its count of 0, the data hold what reached
    // the file (all but the last buffer at most).
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::int16_t h = -1;
      VarHandle x;
      if (KOVAOPENWRITE(sys.c_str(), &h) != RC_OK || KOVASETVARNAME(h, "X", 0) != RC_OK ||
          KOVASETCOMPRESSION(h, compress ? 1 : 0) != RC_OK || KOVACOMMITHEADER(h) != RC_OK ||
          KOVAGETVARHANDLE(h, "X", &x) != RC_OK)
        _exit(1);
      // The values end in .5, so compressed data have to store them as 8 bytes each and also fill
      // the buffers.
      for (int i = 0; i < kDiedCases; ++i)
        if (KOVASETVALUENUMERIC(h, x, i + 0.5) != RC_OK || KOVACOMMITCASERECORD(h) != RC_OK) _exit(1);
      // Ends the writer without closing the file; _exit() also runs no destructors or exit
      // handlers that could finish the work.
      _exit(0);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    // Makes sure that the setup worked: the header must still hold the count from before the
    // close.
    ASSERT_EQ(recordedCount(sys), 0);

    Result j = kova(t, {"info", "--json", sys});
    ASSERT_EQ(j.status, 0) << j.err;
    json d = json::parse(j.out);
    EXPECT_EQ(d["cases"], 0);
    ASSERT_TRUE(d.contains("counted_cases")) << j.out;
    long counted = d["counted_cases"];
    // At most the last of the four buffers is lost, about a quarter of the cases, so more than
    // half must be there. The exact number depends on where the last write ended.
    EXPECT_GT(counted, kDiedCases / 2) << (compress ? "compressed" : "plain");
    EXPECT_LE(counted, kDiedCases);
    Result text = kova(t, {"info", sys});
    EXPECT_NE(text.out.find("\nCases:        0 recorded, " + std::to_string(counted) + " in the data"),
              std::string::npos)
        << text.out;

    // The export writes the same cases, then says that the count disagrees
    // (or, when the data end inside a case, that the next one is cut short).
    Result c = kova(t, {"cases", sys});
    std::vector<CsvRow> rows = parseCsv(t, c.out);
    ASSERT_EQ(static_cast<long>(rows.size()), counted + 1) << c.err;
    // The writer counted from 0, so case i holds i - 0.5. Every 997th case is checked, enough to
    // notice a shift without comparing all of them.
    for (long i = 1; i <= counted; i += 997) EXPECT_EQ(rows[i][0], formatNumber(i - 0.5));
    // Two endings are possible. Data that stop inside a case give a read error with status 2; data
    // that stop between cases just disagree with the count and give status 3.
    if (d.contains("counting_stopped_by")) {
      EXPECT_EQ(c.status, 2) << c.err;
      EXPECT_NE(c.err.find("cannot read case " + std::to_string(counted + 1)), std::string::npos) << c.err;
    } else {
      EXPECT_EQ(c.status, 3) << c.err;
      EXPECT_EQ(c.err, "kova: " + sys + ": the header records 0 cases but the data hold " + std::to_string(counted) +
                           " (" + std::to_string(counted) + " cases written)\n");
    }
  }
}

TEST(Failures, PipesAndDevicesAreRefusedAsSystemFiles) {
  TempDir t;
  std::string fifo = t.path("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The device can be opened and reads as an empty file, so it has to be refused for its kind and
  // not for its content.
  for (const std::string& file : {fifo, std::string("/dev/null")}) {
    for (const char* command : {"info", "cases"}) {
      // Nobody writes to the FIFO: a tool that opened it would wait forever.
      Result r = kovaWithin(t, {command, file}, 10);
      EXPECT_EQ(r.status, 2) << command << " " << file << " (-1: it hung)";
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "kova: " + file + ": not a regular file\n") << command;
    }
  }
}

// --compress takes a kind; alone, or followed by something that is none, it
// is byte code as it always was. A zlib file reads back as the others.
TEST(CommandLine, CompressKinds) {
  TempDir t;
  std::string csv = t.write("in.csv", "a,b\n1,x\n2.5,yy\n");
  std::string sys = t.path("o.sys");
  struct Case {
    // The words CSV and OUT stand for the two paths and are replaced in the loop, which lets a
    // case place the options in front of, between or behind them.
    std::vector<std::string> args;  // around CSV and OUT
    const char* compression;        // as info says; null: a usage error
  } cases[] = {
      {{"import", "CSV", "OUT"}, "none"},
      {{"import", "CSV", "OUT", "--compress"}, "bytecode"},
      {{"import", "--compress", "CSV", "OUT"}, "bytecode"},
      {{"import", "CSV", "OUT", "--compress", "zlib"}, "zlib"},
      {{"import", "--compress", "zlib", "CSV", "OUT"}, "zlib"},
      {{"import", "CSV", "OUT", "--compress=none"}, "none"},
      {{"import", "CSV", "OUT", "--compress=bytecode"}, "bytecode"},
      {{"import", "CSV", "OUT", "--compress=lz4"}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::string shown;
    for (const std::string& a : c.args) {
      args.push_back(a == "CSV" ? csv : a == "OUT" ? sys : a);
      shown += a + " ";
    }
    SCOPED_TRACE(shown);
    // Removes the file of the case before, so what info reports below must come from this run.
    unlink(sys.c_str());
    Result r = kova(t, args);
    if (!c.compression) {
      EXPECT_EQ(r.status, 1);
      // Behind the equals sign the word belongs to the option, so an unknown kind is an error
      // there. As a separate word it would be taken for a file name, as in the case with
      // --compress in front of CSV.
      EXPECT_EQ(r.err, "kova: --compress: \"lz4\" is none of none, bytecode and zlib (see kova --help)\n");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(kova(t, {"info", "--json", sys}).out)["compression"], c.compression);
    Result out = kova(t, {"cases", sys});
    ASSERT_EQ(out.status, 0) << out.err;
    // The export must be the same for every kind of compression.
    EXPECT_EQ(out.out, "a,b\r\n1,x\r\n2.5,yy\r\n");
  }
}

TEST(CommandLine, MessagesNameWhatIsWrong) {
  TempDir t;
  // The file exists and is sound, so the errors below can come only from the arguments.
  std::string sys = makeNumbered(t, "n.sys", 20, false);
  struct Case {
    std::vector<std::string> args;
    const char* message;  // the whole of standard error
  } cases[] = {
      {{"bogus"}, "kova: unknown command \"bogus\"; the commands are info, cases and import (see kova --help)\n"},
      {{"cases", sys, "--first", "abc"}, "kova: --first: \"abc\" is not a number (see kova --help)\n"},
      {{"cases", sys, "--first", "0x10"}, "kova: --first: \"0x10\" is not a number (see kova --help)\n"},
      {{"cases", sys, "--first", "1.5"}, "kova: --first: \"1.5\" is not a whole number (see kova --help)\n"},
      {{"cases", sys, "--first", "1e3"}, "kova: --first: \"1e3\" is not a whole number (see kova --help)\n"},
      {{"cases", sys, "--first", ""}, "kova: --first: \"\" is not a number (see kova --help)\n"},
      {{"cases", sys, "--first", "0"}, "kova: --first: 0 is out of range (1 to 2147483647) (see kova --help)\n"},
      {{"cases", sys, "--limit", "-1"}, "kova: --limit: -1 is out of range (0 to 2147483647) (see kova --help)\n"},
      {{"cases", sys, "--first", "99999999999999999999"},
       "kova: --first: 99999999999999999999 is out of range (1 to 2147483647) (see kova --help)\n"},
  };
  for (const Case& c : cases) {
    Result r = kova(t, c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    // The whole of standard error is compared, so the wording, the quotes and the hint at the end
    // are all part of the check.
    EXPECT_EQ(r.err, c.message);
  }
  // Numbers are decimal: a leading zero makes no octal number.
  struct Slice {
    std::vector<std::string> args;
    // Read as octal, 010 would be 8 and the ids 8 and 9; 018 would not be a number at all.
    std::vector<long> ids;
  } slices[] = {
      {{"--first", "010", "--limit", "2"}, {10, 11}},
      {{"--first", "018", "--limit", "02"}, {18, 19}},
      {{"--first", "+3", "--limit", "1"}, {3}},
  };
  for (const Slice& s : slices) {
    std::vector<std::string> args = {"cases", sys};
    args.insert(args.end(), s.args.begin(), s.args.end());
    Result r = kova(t, args);
    EXPECT_EQ(r.status, 0) << s.args[1] << ": " << r.err;
    EXPECT_EQ(idsOf(t, r.out), s.ids) << s.args[1];
  }
}

TEST(Info, ControlCharactersInTextsAreEscaped) {
  TempDir t;
  std::string csv = t.write("in.csv", "\"two\nlines\",\"tab\there\",back\\slash\n1,2,3\n");
  std::string sys = t.path("o.sys");
  ASSERT_EQ(kova(t, {"import", csv, sys, "--label", "file\r\nlabel"}).status, 0);
  Result r = kova(t, {"info", sys});
  ASSERT_EQ(r.status, 0) << r.err;
  // The line break of the label has to come out as the letters \r\n, so that each entry of the
  // report keeps to its own line.
  EXPECT_NE(r.out.find("\nLabel:        file\\r\\nlabel\n"), std::string::npos) << r.out;
  std::size_t table = r.out.find("\nPos  Name");
  ASSERT_NE(table, std::string::npos) << r.out;
  // Compares from the head of the table to the end of the output, so nothing may follow the table.
  // The single backslash of the third header is doubled in the label, which keeps it apart from
  // the escapes.
  EXPECT_EQ(r.out.substr(table + 1),
            "Pos  Name        Type     Print  Write  Missing  Labels  Measure  Display  Align  Role   Label\n"
            "  1  two_lines   numeric  F1     F1                   0  scale          8  right  input  two\\nlines\n"
            "  2  tab_here    numeric  F1     F1                   0  scale          8  right  input  tab\\there\n"
            "  3  back_slash  numeric  F1     F1                   0  scale          8  right  input  back\\\\slash\n");
  // The JSON document keeps the texts as they are.
  json d = json::parse(kova(t, {"info", "--json", sys}).out);
  // JSON has its own escapes for control characters, so after parsing the label is back with its
  // real line break.
  EXPECT_EQ(d["label"], "file\r\nlabel");
  EXPECT_EQ(d["variables"][0]["label"], "two\nlines");
}

}  // namespace
}  // namespace kova_tool
