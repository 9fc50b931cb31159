// Writes the seed corpus of the fuzz targets into the directory given as the
// only argument: files of every shape the tests use, written through the
// public functions, and hand-made files the library never writes itself (the
// opposite byte order, the old label layout, records of types 5 and 6,
// unknown extension subtypes), and files with the records newer writers add
// (long names, very long strings, encodings, attributes, long-string labels
// and missing values, multiple-response sets, display parameters, documents).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cases/zlib_test_support.h"
#include "kovaio16.h"
#include "modern/modern_test_support.h"
#include "tests/sysfile_builder.h"
#include "modern/writer.h"
#include "tests/test_support.h"
#include "tests/zlib_files.h"

namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;

std::string gDir;
int gWritten = 0;

bool check(int16_t rc, const char* what) {
  if (rc < 0 || rc == RC_OK) return true;
  std::fprintf(stderr, "make_corpus: %s returned %d\n", what, rc);
  return false;
}

struct Var {
  const char* name;
  int16_t type;
};

// A file written through the public functions: the variables, optional
// dictionary extras, and n cases whose values depend on the case number.
bool writeShape(const std::string& name, const std::vector<Var>& vars, bool compressed, int cases, bool extras,
                int zebBytes) {
  std::string path = gDir + "/" + name;
  int16_t h = -1;
  if (!check(KOVAOPENWRITE(path.c_str(), &h), "open")) return false;
  bool ok = check(KOVASETCOMPRESSION(h, compressed ? 1 : 0), "compression");
  for (const Var& v : vars) ok &= check(KOVASETVARNAME(h, v.name, v.type), "var name");
  if (extras) {
    ok &= check(KOVASETIDSTRING(h, "seed file with every kind of dictionary content"), "id");
    ok &= check(KOVASETVARLABEL(h, vars[0].name, "The first variable"), "label");
    ok &= check(KOVASETVARNMISSINGVALUES(h, vars[0].name, -3, 90, 99, -1), "missing");
    ok &= check(KOVASETCASEWEIGHTVAR(h, vars[0].name), "weight");
    ok &= check(KOVASETVARNVALUELABEL(h, vars[0].name, 1, "one"), "value label");
    ok &= check(KOVASETVARNVALUELABEL(h, vars[0].name, 2, "two"), "value label");
    for (const Var& v : vars) {
      if (v.type > 0 && v.type <= 8) {
        ok &= check(KOVASETVARCMISSINGVALUES(h, v.name, 1, "x", nullptr, nullptr), "c missing");
        const char* names[] = {v.name};
        const char* values[] = {"a", "b"};
        const char* labels[] = {"Alpha", "a much longer label for the value b"};
        ok &= check(KOVASETVARCVALUELABELS(h, names, 1, values, labels, 2), "c labels");
        break;
      }
    }
    ok &= check(KOVASETVARIABLESETS(h, "SET1= A B"), "var sets");
    const int32_t dates[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ok &= check(KOVASETDATEVARIABLES(h, 9, dates), "dates");
    ok &= check(KOVASETMULTRESPDEFS(h, "$MR=C 1 'x' A B"), "mult resp");
  }
  if (zebBytes > 0) {
    std::vector<unsigned char> zeb(zebBytes);
    for (int i = 0; i < zebBytes; ++i) zeb[i] = static_cast<unsigned char>(i * 13 + 1);
    ok &= check(KOVASETZEBFIRST(h, zeb.data(), zebBytes), "zeb");
  }
  ok &= check(KOVACOMMITHEADER(h), "commit");
  if (!ok) return false;
  std::vector<VarHandle> vh(vars.size());
  for (size_t i = 0; i < vars.size(); ++i) ok &= check(KOVAGETVARHANDLE(h, vars[i].name, &vh[i]), "handle");
  for (int c = 0; c < cases; ++c) {
    for (size_t i = 0; i < vars.size(); ++i) {
      if (vars[i].type == 0) {
        // Small integers, large values and system-missing, so every code occurs.
        double d = c % 4 == 0 ? KOVASYSMISVAL() : c % 4 == 1 ? c : c % 4 == 2 ? 1e10 + c : -c - 0.5;
        ok &= check(KOVASETVALUENUMERIC(h, vh[i], d), "set numeric");
      } else if (c % 3 != 0) {
        std::string s = "v" + std::to_string(c) + "_" + std::to_string(i) + " some text";
        int16_t rc = KOVASETVALUECHAR(h, vh[i], s.c_str());  // cut to narrow widths
        ok &= rc == RC_STRING_TOO_LONG || check(rc, "set char");
      }
    }
    ok &= check(KOVACOMMITCASERECORD(h), "commit case");
  }
  ok &= check(KOVACLOSEWRITE(h), "close");
  gWritten += ok;
  return ok;
}

// ---- hand-made files

constexpr std::uint64_t kSysmisBits = 0xFFEFFFFFFFFFFFFFull;

int32_t fmt(int type, int width, int decimals) { return type * 65536 + width * 256 + decimals; }

void header(ByteBuilder& b, int32_t layout, int32_t caseSize, int32_t compressed, int32_t weight, int32_t cases) {
  b.text("$FL2", 4).text("@(#) KOVA DATA FILE HAND MADE SEED", 60);
  b.i32(layout).i32(caseSize).i32(compressed).i32(weight).i32(cases).f64(100.0);
  b.text("05 Jan 96", 9).text("14:03:09", 8).text("hand-made seed", 64).zeros(3);
}

void varRecord(ByteBuilder& b, int32_t type, const char* name, const char* label, int32_t layout,
               int32_t missing = 0, const double* mv = nullptr) {
  int32_t f = type == 0 ? fmt(5, 8, 2) : fmt(1, type, 0);
  b.i32(2).i32(type).i32(label ? 1 : 0).i32(missing).i32(f).i32(f).text(name, 8);
  if (label) {
    if (layout < 2) {
      b.text(label, 40);
    } else {
      int32_t n = static_cast<int32_t>(std::strlen(label));
      b.i32(n).text(label, (n + 3) / 4 * 4);
    }
  }
  for (int i = 0; i < (missing < 0 ? -missing : missing); ++i) b.f64(mv[i]);
  for (int k = 1; k < (type + 7) / 8; ++k) b.i32(2).i32(-1).i32(0).i32(0).i32(f).i32(f).text("", 8);
}

void labelPair(ByteBuilder& b, const void* value8, bool numeric, const char* label, int32_t layout) {
  if (numeric) {
    double d;
    std::memcpy(&d, value8, 8);
    b.f64(d);
  } else {
    b.raw(value8, 8);
  }
  size_t n = std::strlen(label);
  if (layout < 2) {  // a fixed field of 20 characters
    b.text(label, 20);
    return;
  }
  b.byte(static_cast<unsigned char>(n)).text(label, n);
  size_t used = (1 + n) % 8;
  if (used) b.text("", 8 - used);
}

void machineInfo(ByteBuilder& b) {
  b.i32(7).i32(3).i32(4).i32(8);
  for (int32_t v : {7, 5, 0, 720, 1, 1, 2, 2}) b.i32(v);
  b.i32(7).i32(4).i32(8).i32(3).bits64(kSysmisBits).bits64(0x7FEFFFFFFFFFFFFFull).bits64(0xFFEFFFFFFFFFFFFEull);
}

// A dictionary of NUM (numeric, label, missing values), STR (width 10, two
// slots) and SHORT (width 4), with value labels of both kinds, records 5 and
// 6, the machine records, variable sets and an unknown extension.
void dictionary(ByteBuilder& b, int32_t layout, bool compressed, int32_t cases) {
  header(b, layout, 4, compressed ? 1 : 0, 1, cases);
  const double mv[3] = {-1, 9, 99};
  varRecord(b, 0, "NUM", "a numeric variable", layout, 3, mv);
  varRecord(b, 10, "STR", "a string of ten", layout);
  varRecord(b, 4, "SHORT", nullptr, layout);
  double one = 1, two = 2;
  b.i32(3).i32(2);
  labelPair(b, &one, true, "one", layout);
  labelPair(b, &two, true, "two, a longer label", layout);
  b.i32(4).i32(1).i32(1);
  b.i32(3).i32(1);
  labelPair(b, "ab      ", false, "the value ab", layout);
  b.i32(4).i32(1).i32(4);
  b.i32(5).i32(2).i32(0).i32(1).i32(2);
  b.i32(6).i32(1).text("a document line", 80);
  machineInfo(b);
  b.i32(7).i32(5).i32(1).i32(9).text("SET1= NUM", 9);
  b.i32(7).i32(11).i32(1).i32(5).text("12345", 5);
  b.i32(999).i32(0);
}

void uncompressedCases(ByteBuilder& b, int32_t cases) {
  for (int c = 0; c < cases; ++c) {
    if (c == 1)
      b.bits64(kSysmisBits);
    else
      b.f64(c * 1.5);
    b.text("string " + std::to_string(c), 16).text("ab", 8);
  }
}

// Cases of 4 slots: codes for NUM (small integer, sysmis or data item), the
// two slots of STR (data item, blanks) and SHORT (data item).
void compressedCases(ByteBuilder& b, int32_t cases, bool swap) {
  std::vector<unsigned char> codes;
  std::vector<Bytes> items;
  for (int c = 0; c < cases; ++c) {
    if (c % 3 == 0) {
      codes.push_back(static_cast<unsigned char>(100 + c));
    } else if (c % 3 == 1) {
      codes.push_back(255);
    } else {
      codes.push_back(253);
      ByteBuilder d(swap);
      d.f64(1e6 + c);
      items.push_back(d.bytes());
    }
    codes.push_back(253);
    ByteBuilder s;
    s.text("str" + std::to_string(c), 8);
    items.push_back(s.bytes());
    codes.push_back(254);
    codes.push_back(253);
    ByteBuilder t;
    t.text("ab", 8);
    items.push_back(t.bytes());
  }
  codes.push_back(252);
  size_t item = 0;
  for (size_t at = 0; at < codes.size(); at += 8) {
    size_t n253 = 0;
    for (size_t k = 0; k < 8; ++k) {
      unsigned char code = at + k < codes.size() ? codes[at + k] : 0;
      b.byte(code);
      n253 += code == 253;
    }
    for (size_t k = 0; k < n253; ++k) b.append(items[item++]);
  }
}

// Saves a hand-made file; it must open for reading and yield all its cases.
bool save(const std::string& name, const Bytes& bytes, int cases) {
  std::string path = gDir + "/" + name;
  kova_test::writeFile(path, bytes);
  int16_t h = -1;
  int16_t rc = KOVAOPENREAD(path.c_str(), &h);
  if (rc != RC_OK) {
    std::fprintf(stderr, "make_corpus: %s does not open (%d)\n", name.c_str(), rc);
    return false;
  }
  int n = 0;
  while ((rc = KOVAREADCASERECORD(h)) == RC_OK) ++n;
  KOVACLOSEREAD(h);
  if (rc != RC_W_END_OF_DATA || n != cases) {
    std::fprintf(stderr, "make_corpus: %s gives %d cases, then %d\n", name.c_str(), n, rc);
    return false;
  }
  ++gWritten;
  return true;
}

// The zlib form of a corpus file already written, in blocks of blockSize
// bytes (small, so that the fuzzer meets several blocks and the trailer
// within its input size); it must read the same number of cases.
bool zlibSeed(const std::string& from, const std::string& name, std::int32_t blockSize, int cases) {
  const std::string src = gDir + "/" + from;
  const std::int64_t H = kova_test::dataStartOf(src);
  kova_test::ZlibWrap w;
  w.blockSize = blockSize;
  const std::string tmp = gDir + "/" + name + ".tmp";
  if (H < 0 || !kova_test::wrapAsZlib(kova_test::readFile(src), H, tmp, w)) {
    std::fprintf(stderr, "make_corpus: cannot wrap %s\n", from.c_str());
    return false;
  }
  const Bytes bytes = kova_test::readFile(tmp);
  std::remove(tmp.c_str());
  return save(name, bytes, cases);
}

}  // namespace

// A file written by modern::Writer with the newer records it makes (long
// names, a very long string, display parameters, roles, attributes, value
// labels and missing values of a long string, documents, multiple-response
// sets), three cases, in the given compression.
bool saveModernWriterFile(const std::string& name, kova::modern::Compression compression) {
  using namespace kova::modern;
  FileDictionary d;
  Variable a;
  a.name = "HouseholdIncome";
  a.label = "Yearly income";
  a.missing.hasRange = true;
  a.missing.low = -HUGE_VAL;
  a.missing.high = 0;
  ValueLabel none;
  none.number = 9999;
  none.label = "refused";
  a.valueLabels = {none};
  a.role = kova::VariableRole::Target;
  a.attributes = {{"Unit", {"EUR", "k"}}};
  Variable s;
  s.name = "Comment";
  s.width = 300;
  s.print = s.write = Format{1, 300, 0};
  s.missing.texts = {"NONE"};
  ValueLabel empty;
  empty.text = "none";
  empty.label = "nothing said";
  s.valueLabels = {empty};
  Variable b;
  b.name = "Weight";
  d.variables = {a, s, b};
  d.weightVariable = 2;
  d.fileLabel = "modern writer seed";
  d.documents = {"a document line"};
  d.fileAttributes = {{"Origin", {"seed"}}};
  d.variableSets = "Money= HouseholdIncome Weight\n";
  kova::MrSet m;
  m.name = "$both";
  m.label = "both";
  m.variables = {"HouseholdIncome", "Weight"};
  d.mrSets = {m};
  const std::string path = gDir + "/" + name;
  WriteOptions o;
  o.compression = compression;
  Status st;
  auto w = Writer::create(path, d, o, &st);
  if (!w) {
    std::fprintf(stderr, "make_corpus: %s: %s\n", name.c_str(), st.message.c_str());
    return false;
  }
  double x[3] = {1.5, 9999, -2}, wt[3] = {1, 2, 3};
  std::string text = std::string(280, 'c') + "short";
  std::int64_t off[4] = {0, 280, 285, 285};
  ColumnBuffer c[3];
  c[0].numbers = x;
  c[1].variable = 1;
  c[1].text = &text;
  c[1].offsets = off;
  c[2].variable = 2;
  c[2].numbers = wt;
  if (!(st = w->write(3, c, 3)).ok() || !(st = w->close()).ok()) {
    std::fprintf(stderr, "make_corpus: %s: %s\n", name.c_str(), st.message.c_str());
    return false;
  }
  ++gWritten;
  return true;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  gDir = argv[1];
  bool ok = true;
  std::vector<Var> one = {{"A", 0}};
  std::vector<Var> mixed = {{"A", 0}, {"B", 0}, {"S8", 8}, {"S1", 1}, {"S20", 20}};
  std::vector<Var> wide;
  static char names[40][9];
  const int16_t widths[] = {0, 1, 7, 8, 9, 16, 17, 0, 255, 0, 3, 40};
  for (int i = 0; i < 24; ++i) {
    std::snprintf(names[i], sizeof names[i], "W%d", i);
    wide.push_back({names[i], widths[i % 12]});
  }
  ok &= writeShape("one_uncompressed.kov", one, false, 3, false, 0);
  ok &= writeShape("one_compressed.kov", one, true, 3, false, 0);
  ok &= writeShape("one_compressed_full_block.kov", one, true, 8, false, 0);
  ok &= writeShape("no_cases_compressed.kov", mixed, true, 0, false, 0);
  ok &= writeShape("mixed_uncompressed.kov", mixed, false, 10, true, 40);
  ok &= writeShape("mixed_compressed.kov", mixed, true, 10, true, 40);
  ok &= writeShape("wide_compressed.kov", wide, true, 6, false, 0);
  ok &= writeShape("wide_uncompressed.kov", wide, false, 2, true, 0);
  ok &= writeShape("zeb_only.kov", one, true, 2, false, 700);
  for (bool swap : {false, true}) {
    for (bool compressed : {false, true}) {
      ByteBuilder b(swap);
      dictionary(b, 2, compressed, 5);
      if (compressed)
        compressedCases(b, 5, swap);
      else
        uncompressedCases(b, 5);
      ok &= save(std::string("hand_") + (swap ? "swapped_" : "native_") + (compressed ? "compressed" : "uncompressed") +
               ".kov",
           b.bytes(), 5);
    }
  }
  {
    ByteBuilder b;  // the old label layout, case count unknown
    dictionary(b, 1, false, -1);
    uncompressedCases(b, 3);
    ok &= save("hand_layout1_unknown_count.kov", b.bytes(), 3);
  }
  for (bool swap : {false, true})
    for (bool compressed : {false, true})
      ok &= save(std::string("modern_every_record_") + (swap ? "swapped_" : "native_") +
                     (compressed ? "compressed" : "uncompressed") + ".kov",
                 kova_test::everyRecordFile(swap, compressed), 3);
  {
    // Names and a label in a double-byte code page, named by 7/20.
    kova_test::SysFile f;
    kova_test::HeaderSpec h;
    h.caseCount = 1;
    f.header(h, 3);
    const std::string label = "\x95\x5c\x8e\xa6";
    f.var(0, "V1", &label);
    kova_test::formattedVar(f, 16, "S1", kova_test::stringFormat(16));
    kova_test::intInfoWithCode(f, 932);
    f.floatInfo();
    kova_test::textRecord(f, 13, "V1=\x94\x4e\x97\xee");
    kova_test::textRecord(f, 20, "windows-31j");
    f.terminator();
    f.number(1.0).text8("\x94\x4e\x97\xee").text8("");
    ok &= save("modern_cp932.kov", f.bytes(), 1);
  }
  // Zlib blocks (compression 2): the worked example of one variable and two
  // cases, and files of the shapes above in blocks of a few dozen bytes.
  {
    kova_test::SysFile f;
    kova_test::HeaderSpec h3;
    h3.first24 = "$FL3@(#) KOVA DATA FILE";
    h3.compression = 2;
    h3.caseCount = 2;
    f.header(h3, 1).var(0, "X").intInfo().floatInfo().terminator();
    Bytes file = f.bytes();
    const Bytes data = kova_test::exampleDataSection();
    file.insert(file.end(), data.begin(), data.end());
    ok &= save("zlib_example.kov", file, 2);
  }
  ok &= zlibSeed("one_compressed.kov", "zlib_one.kov", 16, 3);
  ok &= zlibSeed("mixed_compressed.kov", "zlib_mixed_blocks_of_40.kov", 40, 10);
  ok &= zlibSeed("wide_compressed.kov", "zlib_wide_blocks_of_100.kov", 100, 6);
  ok &= zlibSeed("no_cases_compressed.kov", "zlib_no_cases.kov", 64, 0);
  ok &= saveModernWriterFile("modern_writer_plain.kov", kova::modern::Compression::None);
  ok &= saveModernWriterFile("modern_writer_bytecode.kov", kova::modern::Compression::ByteCode);
  ok &= saveModernWriterFile("modern_writer_zlib.kov", kova::modern::Compression::Zlib);
  // The newer records with their byte code in blocks of 48 bytes: an
  // append through modern::Writer re-inflates a last block of a few cases'
  // codes and the segments of the very long string straddle blocks.
  ok &= zlibSeed("modern_writer_bytecode.kov", "zlib_modern_writer_blocks_of_48.kov", 48, 3);
  std::printf("make_corpus: %d files in %s\n", gWritten, gDir.c_str());
  return ok ? 0 : 1;
}
