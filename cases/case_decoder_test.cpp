// The decoder of compressed case data and the append scan, on hand-made
// bytes.
#include "cases/case_decoder.h"

#include "cases/byte_source.h"

#include <gtest/gtest.h>

#include <random>

#include "core/constants.h"
#include "tests/case_files.h"

namespace kova_test {
namespace {

// A compressed file of n numeric variables whose data section is given.
Bytes numericFile(int vars, const Bytes& data, double bias = 100.0, std::int32_t count = -1) {
  // The bias is stored in the header, while the codes in data are written as given. A count of -1
  // is the default for tests that state no number of cases.
  HeaderSpec h;
  h.compression = 1;
  h.bias = bias;
  h.caseCount = count;
  SysFile f;
  f.header(h, vars);
  for (int i = 0; i < vars; ++i) f.var(0, "V" + std::to_string(i));
  f.intInfo().floatInfo().terminator();
  // No end code or padding is added here, so a test can stop the data at whatever byte it needs.
  f.b().append(data);
  return f.bytes();
}

// Fewer than eight codes are filled up with 0, the filler code: {254, 252} becomes 254 252 0 0 0 0
// 0 0. A ninth code would be cut off by the resize.
Bytes block(std::initializer_list<int> codes) {
  Bytes b;
  for (int c : codes) b.push_back(static_cast<unsigned char>(c));
  b.resize(8, 0);
  return b;
}

// The eight bytes of a data item. Items stand directly behind their control block, in the order of
// its 253 codes.
Bytes item(double d) {
  ByteBuilder b;
  b.f64(d);
  return b.bytes();
}

// Joins the parts in file order, so a block's items have to be listed before the next block.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

using DecoderTest = ReadFileTest;

// A small integer is its code minus 100, so 1 gives -99 and 251 gives 151. The three 253 codes
// take the three items in order. If the header's bias of 250 were used, code 100 would give -150
// instead of 0.
TEST_F(DecoderTest, CodesDecodeToTheirValues) {
  // 0, 1, -99, 151, 152, 1.5, -0.0, sysmis; a bias of 250 in the header
  // changes nothing.
  Bytes data = cat({block({100, 101, 1, 251, 253, 253, 253, 255}), item(152), item(1.5), item(-0.0),
                    block({254, 252})});
  int16_t h = openRead(put(numericFile(8, data, 250.0)));
  ASSERT_GE(h, 0);
  int16_t rc;
  std::vector<std::uint64_t> c = readCase(h, &rc);
  ASSERT_EQ(rc, RC_OK);
  // The comparison is on bit patterns because -0.0 and 0.0 are equal as doubles, and a lost sign
  // would pass unnoticed.
  EXPECT_EQ(c, (std::vector<std::uint64_t>{bitsOf(0), bitsOf(1), bitsOf(-99), bitsOf(151), bitsOf(152),
                                           bitsOf(1.5), bitsOf(-0.0), kMachineSysmis}));
  // The next case starts with a blank slot and then meets the end code: a
  // case cut short.
  readCase(h, &rc);
  EXPECT_EQ(rc, RC_READ_FAILED);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

// The status depends on where the data stops: at a case boundary it is RC_W_END_OF_DATA, once a
// slot of the case has been decoded it is RC_READ_FAILED. That is why a missing item for the first
// slot counts as an end, while one cut short behind code 101 is a failure.
TEST_F(DecoderTest, EndsOfTheData) {
  struct Row {
    const char* what;
    Bytes data;
    int slots;
    std::vector<int16_t> statuses;  // of successive reads
  };
  // Eight codes make four cases of two slots, but with three slots they make two cases and leave
  // two codes over, which is a case cut short. Three stray bytes are too few for a control block
  // and so count as the end.
  const std::vector<Row> rows = {
      {"no data at all", {}, 2, {RC_W_END_OF_DATA, RC_W_END_OF_DATA}},
      {"end code at a case boundary", block({101, 102, 252}), 2, {RC_OK, RC_W_END_OF_DATA}},
      {"full last block without end code", block({101, 102, 103, 104, 105, 106, 107, 108}), 2,
       {RC_OK, RC_OK, RC_OK, RC_OK, RC_W_END_OF_DATA}},
      {"end code inside a case", block({101, 102, 103, 252}), 2, {RC_OK, RC_READ_FAILED}},
      {"end of file inside a case", block({101, 102, 103, 104, 105, 106, 107, 108}), 3,
       {RC_OK, RC_OK, RC_READ_FAILED}},
      {"data item cut short", cat({block({101, 253, 252}), Bytes(5, 0)}), 2, {RC_READ_FAILED}},
      {"data item missing", block({253, 253, 252}), 2, {RC_W_END_OF_DATA}},
      {"stray bytes behind the last block", cat({block({101, 102, 103, 104, 105, 106, 107, 108}), Bytes(3, 7)}), 4,
       {RC_OK, RC_OK, RC_W_END_OF_DATA}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each variable is numeric and takes one slot, so slots is also the number of variables.
    int16_t h = openRead(put(numericFile(row.slots, row.data)));
    ASSERT_GE(h, 0);
    for (int16_t want : row.statuses) EXPECT_EQ(KOVAREADCASERECORD(h), want);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

TEST_F(DecoderTest, StringSlotsDecodeAsStored) {
  // A string slot of eight zero bytes is code 100 and comes back as zeros.
  SysFile f;
  HeaderSpec h;
  h.compression = 1;
  // A string of 16 bytes takes two slots. Code 100 fills the first with zero bytes, code 254 the
  // second with blanks, and 252 ends the data at the case boundary.
  f.header(h, 2).var(16, "S").intInfo().floatInfo().terminator();
  f.b().append(block({100, 254, 252}));
  int16_t handle = openRead(put(f.bytes()));
  ASSERT_GE(handle, 0);
  int16_t rc;
  EXPECT_EQ(readCase(handle, &rc), (std::vector<std::uint64_t>{0, textBits("")}));
  EXPECT_EQ(rc, RC_OK);
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
}

// Positions taken after each case restore the decoder exactly, in any order.
TEST_F(DecoderTest, PositionsRestoreTheDecoder) {
  CaseFileShape s;
  s.cases = 200;
  std::string path = put(caseFile(s));
  // The case data starts right behind the dictionary, so the size of the dictionary built from the
  // same shape is the offset of the first control block.
  const std::int64_t dataStart = static_cast<std::int64_t>(caseFileDictionary(s).bytes().size());
  kova::File file;
  ASSERT_TRUE(file.open(path.c_str(), kova::File::Access::Read));
  kova::CaseDecoder d;
  kova::FileByteSource source(file);
  kova::setupDecoder(d, &source, dataStart, kova::sysmisValue(), false);
  // Before a block has been read the position is one less than the start of the data. This is also
  // pos[0], so seeking to case 0 goes back to the untouched state.
  EXPECT_EQ(kova::decoderPosition(d), dataStart - 1);
  std::vector<std::int64_t> pos;
  std::vector<std::uint64_t> slots(3);
  for (int i = 0; i < 200; ++i) {
    // Taken before the case is decoded, so pos[i] is where case i begins.
    pos.push_back(kova::decoderPosition(d));
    ASSERT_EQ(kova::decodeCase(d, reinterpret_cast<unsigned char*>(slots.data()), 3), kova::kDecodeOk);
    ASSERT_EQ(slots, expectedSlots(i));
  }
  EXPECT_EQ(kova::decodeCase(d, reinterpret_cast<unsigned char*>(slots.data()), 3), kova::kDecodeEnd);
  // The fixed seed gives the same 300 jumps, forward and backward, on each run.
  std::mt19937 rng(3);
  for (int n = 0; n < 300; ++n) {
    int i = static_cast<int>(rng() % 200);
    SCOPED_TRACE(i);
    ASSERT_EQ(kova::seekDecoder(d, pos[static_cast<std::size_t>(i)]), kova::kDecodeOk);
    EXPECT_EQ(kova::decoderPosition(d), pos[static_cast<std::size_t>(i)]);
    ASSERT_EQ(kova::decodeCase(d, reinterpret_cast<unsigned char*>(slots.data()), 3), kova::kDecodeOk);
    EXPECT_EQ(slots, expectedSlots(i));
    // After the seek and the decode the decoder stands at case i + 1, and skipping three slots
    // brings it to case i + 2. The bound keeps the index inside pos, whose last entry is 199: i =
    // 197 is the last case that can be checked.
    if (i + 2 < 200) {
      ASSERT_EQ(kova::skipValues(d, 3), kova::kDecodeOk);
      EXPECT_EQ(kova::decoderPosition(d), pos[static_cast<std::size_t>(i) + 2]);
    }
  }
  // Positions before the data rewind.
  ASSERT_EQ(kova::seekDecoder(d, -2), kova::kDecodeOk);
  EXPECT_EQ(kova::decoderPosition(d), dataStart - 1);
  ASSERT_EQ(kova::decodeCase(d, reinterpret_cast<unsigned char*>(slots.data()), 3), kova::kDecodeOk);
  EXPECT_EQ(slots, expectedSlots(0));
}

// Sequential reading never moves the stream once it has started.
TEST_F(DecoderTest, SequentialReadingDoesNotSeek) {
  for (bool compressed : {true, false}) {
    CaseFileShape s;
    s.cases = 2000;
    s.compressed = compressed;
    int16_t h = openRead(put(caseFile(s)));
    ASSERT_GE(h, 0);
    ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);  // the first read places the stream
    // From here the first seek would fail and be counted, so a stray one shows both in the read's
    // status and in fileOpCount.
    kova::seam::failFileOp(1, kova::seam::kOpSeek);
    for (int i = 1; i < 2000; ++i) ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK) << i;
    EXPECT_EQ(kova::seam::fileOpCount(), 0);
    // The hook is switched off before the read that meets the end, which this test leaves free to
    // seek.
    kova::seam::failFileOp(0);
    EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

// A filler code inside a control block is no slot: a seek to any case lands
// where sequential reading finds it.
TEST_F(DecoderTest, SeeksOverAFillerInsideABlockLandWhereReadingDoes) {
  // The filler is the third code, so the first block holds seven slots, not eight. If it were
  // counted as a slot, a seek to case 2 would land on it and not on code 103, the value 3.
  Bytes data = cat({block({101, 102, 0, 103, 104, 105, 106, 107}), block({252})});
  int16_t h = openRead(put(numericFile(1, data, 100.0, 7)));
  ASSERT_GE(h, 0);
  // ASSERT_EQ returns from the enclosing function, here the lambda, which must therefore return
  // void. A failure ends this check but not the test.
  auto expectValue = [&](double want) {
    int16_t rc;
    std::vector<std::uint64_t> c = readCase(h, &rc);
    ASSERT_EQ(rc, RC_OK);
    EXPECT_EQ(fromBits(c[0]), want);
  };
  for (int i = 1; i <= 7; ++i) expectValue(i);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  // Case numbers start at 0, so case k holds k + 1. The list jumps forward and back over the
  // filler, repeats case 4 and finishes on the last case, so that the read after the loop has to
  // meet the end.
  for (int k : {3, 0, 6, 3, 2, 5, 1, 4, 4, 6}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
    expectValue(k + 1);
  }
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

// ---- appending

class AppendTest : public ReadFileTest {};

TEST_F(AppendTest, ResumesAPartlyFilledCompressedBlock) {
  // Eleven cases of one slot: a full block, then 1.5, 2 and sysmis and the
  // end code.
  Bytes data = cat({block({101, 102, 103, 104, 105, 106, 107, 108}),
                    block({253, 102, 255, 252}), item(1.5)});
  std::string path = put(numericFile(1, data, 100.0, 11));
  // The file without data ends where the first block starts. That block has no items and takes 8
  // bytes, so the second block begins 8 bytes further on.
  const std::size_t lastBlock = numericFile(1, {}).size() + 8;
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &h), RC_OK);
  EXPECT_EQ(ctx(h).mode, kova::kModeAppend);
  EXPECT_EQ(ctx(h).header.caseCount, 11);
  // The codes 253, 102 and 255 are taken back into the writer state together with the one item,
  // 1.5. The end code is not counted, so the next code takes its place.
  EXPECT_EQ(ctx(h).writer.controlCount, 3);
  EXPECT_EQ(ctx(h).writer.pendingCount, 1);
  // The stream stands at the start of the reloaded block, so the next write replaces it instead of
  // adding a second copy behind it.
  EXPECT_EQ(ctx(h).stream.tell(), static_cast<std::int64_t>(lastBlock));
  VarHandle v;
  ASSERT_EQ(KOVAGETVARHANDLE(h, "V0", &v), RC_OK);
  ASSERT_EQ(KOVASETVALUENUMERIC(h, v, 7.0), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVASETVALUENUMERIC(h, v, 8.25), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  int32_t n = 0;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 13);
  ASSERT_EQ(KOVACLOSEAPPEND(h), RC_OK);

  Bytes file = readFile(path);
  // The block is still 8 bytes but now has two items, 16 bytes. The value 7 became code 107 in the
  // place of the old end code, 8.25 became a data item, and the end code moved behind them.
  ASSERT_EQ(file.size(), lastBlock + 8 + 16);
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(lastBlock), file.begin() + static_cast<long>(lastBlock) + 8),
            block({253, 102, 255, 107, 253, 252}));
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(lastBlock) + 8, file.end()), cat({item(1.5), item(8.25)}));
  // The header keeps the number of cases as a 32-bit integer at byte 80. It was 11 before the
  // append.
  std::int32_t headerCount;
  std::memcpy(&headerCount, file.data() + 80, 4);
  EXPECT_EQ(headerCount, 13);

  h = openRead(path);
  ASSERT_GE(h, 0);
  const double expect[13] = {1, 2, 3, 4, 5, 6, 7, 8, 1.5, 2, kova::sysmisValue(), 7, 8.25};
  for (double e : expect) {
    int16_t rc;
    std::vector<std::uint64_t> c = readCase(h, &rc);
    ASSERT_EQ(rc, RC_OK);
    EXPECT_EQ(c[0], bitsOf(e));
  }
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(AppendTest, AFullLastBlockIsFollowedByANewOne) {
  Bytes data = block({101, 102, 103, 104, 105, 106, 107, 108});
  // Four cases of two slots use up the eight codes, so the file ends without an end code and there
  // is no open block to resume.
  std::string path = put(numericFile(2, data, 100.0, 4));
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &h), RC_OK);
  EXPECT_EQ(ctx(h).header.caseCount, 4);
  EXPECT_EQ(ctx(h).writer.controlCount, 0);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);  // nothing set: 0xFF bytes, a data item
  ASSERT_EQ(KOVACLOSEAPPEND(h), RC_OK);
  Bytes file = readFile(path);
  // The last 24 bytes are the new block and its two items. Eight 0xFF bytes are neither the
  // system-missing value nor blanks, so they are stored as data. This block has room for the end
  // code.
  EXPECT_EQ(Bytes(file.end() - 24, file.end()),
            cat({block({253, 253, 252}), Bytes(16, 0xFF)}));
}

// A reader that met the end of the data while another handle appends: the
// appender rewrites the control block that held the end code and adds data
// items behind it. Reading on must start again at the case boundary with
// the block as it now is, sequentially and through the case index.
TEST_F(AppendTest, AReaderAtTheEndReadsOnWhatIsAppended) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "through the index" : "sequential");
    // The end code is the fourth code of the block, exactly where the appender will put its first
    // new one.
    Bytes data = cat({block({253, 253, 253, 252}), item(1.5), item(2.5), item(3.5)});
    std::string path = put(numericFile(1, data, 100.0, 3));
    int16_t a = -1;
    ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &a), RC_OK);
    int16_t r = openRead(path);
    ASSERT_GE(r, 0);
    auto expectValue = [&](double want) {
      int16_t rc;
      std::vector<std::uint64_t> c = readCase(r, &rc);
      ASSERT_EQ(rc, RC_OK);
      EXPECT_EQ(fromBits(c[0]), want);
    };
    for (double v : {1.5, 2.5, 3.5}) expectValue(v);
    EXPECT_EQ(KOVAREADCASERECORD(r), RC_W_END_OF_DATA);
    if (indexed) {
      // Case 1 is the second case, so reading goes on with 2.5 and meets the end once more, this
      // time after a seek.
      ASSERT_EQ(KOVASEEKNEXTCASE(r, 1), RC_OK);
      for (double v : {2.5, 3.5}) expectValue(v);
      EXPECT_EQ(KOVAREADCASERECORD(r), RC_W_END_OF_DATA);
    }
    VarHandle v;
    ASSERT_EQ(KOVAGETVARHANDLE(a, "V0", &v), RC_OK);
    // The new codes are 253, 253 and 106, which make six with the three already there. They fit in
    // the open block, so encodeCase leaves it pending and the file changes at KOVACLOSEAPPEND.
    for (double x : {4.5, 5.5, 6.0}) {
      ASSERT_EQ(KOVASETVALUENUMERIC(a, v, x), RC_OK);
      ASSERT_EQ(KOVACOMMITCASERECORD(a), RC_OK);
    }
    ASSERT_EQ(KOVACLOSEAPPEND(a), RC_OK);
    // The reader goes on without a seek or a new open, so it has to drop the block it holds and
    // take the three new values from the rewritten one.
    for (double x : {4.5, 5.5, 6.0}) expectValue(x);
    EXPECT_EQ(KOVAREADCASERECORD(r), RC_W_END_OF_DATA);
    EXPECT_EQ(KOVAREADCASERECORD(r), RC_W_END_OF_DATA);
    EXPECT_EQ(KOVACLOSEREAD(r), RC_OK);
  }
}

TEST_F(AppendTest, TwoUncompressedCasesAppendedToFive) {
  HeaderSpec hs;
  hs.caseCount = 5;
  SysFile f;
  f.header(hs, 2).var(0, "A").var(8, "S").intInfo().floatInfo().terminator();
  // A case is 16 bytes: the number, then the eight bytes of text.
  for (int i = 0; i < 5; ++i) f.number(i).text8("s" + std::to_string(i));
  std::string path = put(f.bytes());
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &h), RC_OK);
  int32_t n = 0;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 5);
  VarHandle a, s;
  ASSERT_EQ(KOVAGETVARHANDLE(h, "A", &a), RC_OK);
  ASSERT_EQ(KOVAGETVARHANDLE(h, "S", &s), RC_OK);
  ASSERT_EQ(KOVASETVALUENUMERIC(h, a, 5.5), RC_OK);
  ASSERT_EQ(KOVASETVALUECHAR(h, s, "five"), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);  // nothing set
  EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 7);
  ASSERT_EQ(KOVACLOSEAPPEND(h), RC_OK);
  Bytes file = readFile(path);
  std::int32_t headerCount;
  std::memcpy(&headerCount, file.data() + 80, 4);
  EXPECT_EQ(headerCount, 7);
  // Two cases of 16 bytes are added and nothing else: uncompressed data has no end code.
  EXPECT_EQ(file.size(), f.bytes().size() + 32);

  h = openRead(path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ctx(h).header.caseCount, 7);
  int16_t rc;
  for (int i = 0; i < 5; ++i) readCase(h, &rc);
  EXPECT_EQ(readCase(h, &rc), (std::vector<std::uint64_t>{bitsOf(5.5), textBits("five")}));
  // Values set for the case before do not carry over. An unset number is stored as 0xFF bytes and
  // an unset string as blanks.
  EXPECT_EQ(readCase(h, &rc), (std::vector<std::uint64_t>{~0ull, textBits("")}));
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(AppendTest, FilesThatCannotBeAppendedTo) {
  // A header case size of 0 gives no way to count the cases.
  HeaderSpec hs;
  hs.nominal = 0;
  SysFile f;
  f.header(hs, 0).var(0, "A").intInfo().floatInfo().terminator();
  int16_t h = -1;
  EXPECT_EQ(KOVAOPENAPPEND(put(f.bytes()).c_str(), &h), RC_APPEND_INCOMPATIBLE);
  // A refused open must not leave a handle in use.
  EXPECT_EQ(openHandles(), 0);
  // A header case size other than the variables' (here 3 slots for one
  // numeric variable) would misplace every appended case.
  HeaderSpec wide;
  wide.nominal = 3;
  SysFile w;
  w.header(wide, 0).var(0, "A").intInfo().floatInfo().terminator();
  EXPECT_EQ(KOVAOPENAPPEND(put(w.bytes()).c_str(), &h), RC_APPEND_INCOMPATIBLE);
  EXPECT_EQ(openHandles(), 0);
  // The read open of the same file works, and one without 7/4 can be
  // appended to.
  EXPECT_GE(openRead(put(f.bytes())), 0);
  SysFile g;
  g.header({}, 1).var(0, "A").intInfo().terminator();
  ASSERT_EQ(KOVAOPENAPPEND(put(g.bytes()).c_str(), &h), RC_OK);
  EXPECT_EQ(KOVACLOSEAPPEND(h), RC_OK);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// Wide cases decode whole blocks at a time; both byte orders give the same
// values there too.
TEST_F(DecoderTest, WideCasesInBothByteOrders) {
  // Twenty numbers and a string make 21 slots, so each case starts five codes further on in a
  // control block than the one before, and cases begin at all eight positions.
  auto make = [](bool swap) {
    HeaderSpec h;
    h.compression = 1;
    SysFile f(swap);
    f.header(h, 21);
    for (int i = 0; i < 20; ++i) f.var(0, "V" + std::to_string(i));
    f.var(8, "S");
    f.intInfo().floatInfo().terminator();
    Compressor c(swap);
    for (int k = 0; k < 60; ++k) {
      // Every third variable mixes whole and fractional values: for i = 3, k = 4 gives 6 and k = 1
      // gives 3.75. The others run from -99 (k = 0, i = 1) to -22 (k = 59, i = 19), within the
      // range one code can hold.
      for (int i = 0; i < 20; ++i) c.number(i % 3 == 0 ? k * 0.75 + i : (k + i) % 300 - 100);
      c.text(k % 2 ? "odd" : "");
    }
    f.b().append(c.finish());
    return f.bytes();
  };
  int16_t a = openRead(put(make(false)));
  int16_t b = openRead(put(make(true)));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int k = 0; k < 60; ++k) {
    int16_t ra, rb;
    std::vector<std::uint64_t> ca = readCase(a, &ra), cb = readCase(b, &rb);
    ASSERT_EQ(ra, RC_OK);
    ASSERT_EQ(rb, RC_OK);
    EXPECT_EQ(ca, cb) << k;
    // Checked against known values too, since the two readers could agree on the same wrong
    // result. Slot 3 is one of the fractional columns, slot 20 the string.
    EXPECT_EQ(ca[3], bitsOf(k * 0.75 + 3));
    EXPECT_EQ(ca[20], textBits(k % 2 ? "odd" : ""));
  }
  EXPECT_EQ(KOVAREADCASERECORD(a), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVAREADCASERECORD(b), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(a), RC_OK);
  EXPECT_EQ(KOVACLOSEREAD(b), RC_OK);
}

}  // namespace
}  // namespace kova_test
