// Uncompressed case data is read in whole 8-byte slots: a few stray bytes
// behind the last case, fewer than one slot, hold no slot of a case and are
// the end of the data; a whole slot or more of a case is a case cut short.
#include <gtest/gtest.h>

#include "tests/read_fixture.h"

namespace kova_test {
namespace {

class UncompressedTailTest : public ReadFileTest {};

TEST_F(UncompressedTailTest, BytesBehindTheLastCase) {
  struct Row {
    std::size_t extra;
    int16_t fourthRead;
  };
  // Cases of two slots (16 bytes).
  const Row rows[] = {{0, RC_W_END_OF_DATA}, {1, RC_W_END_OF_DATA}, {7, RC_W_END_OF_DATA},
                      {8, RC_READ_FAILED},   {12, RC_READ_FAILED},  {15, RC_READ_FAILED}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.extra) + " extra bytes");
    HeaderSpec hs;
    hs.caseCount = -1;
    SysFile f;
    f.header(hs, 2).var(0, "A").var(0, "B").intInfo().terminator();
    for (int i = 0; i < 6; ++i) f.number(i);
    f.b().zeros(r.extra);
    int16_t h = openRead(put(f.bytes()));
    ASSERT_GE(h, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
    EXPECT_EQ(KOVAREADCASERECORD(h), r.fourthRead);
    EXPECT_EQ(ctx(h).reader.caseLoaded, 0);
    EXPECT_EQ(ctx(h).currentCase, 3);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

}  // namespace
}  // namespace kova_test
