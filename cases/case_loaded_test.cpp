// After a read that returns no case (the end of the data, or a case cut
// short) neither value getter hands out what the case buffer still holds.
#include <gtest/gtest.h>

#include "tests/case_files.h"

namespace kova_test {
namespace {

class CaseLoadedTest : public ReadFileTest {
 protected:
  void expectNothingLoaded(int16_t h) {
    VarHandle small, text;
    ASSERT_EQ(KOVAGETVARHANDLE(h, "SMALL", &small), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h, "TEXT", &text), RC_OK);
    double v = 0;
    char s[16];
    EXPECT_EQ(KOVAGETVALUENUMERIC(h, small, &v), RC_NO_CASE_LOADED);
    EXPECT_EQ(KOVAGETVALUECHAR(h, text, s, sizeof s), RC_NO_CASE_LOADED);
  }
};

TEST_F(CaseLoadedTest, BothGettersRefuseAfterTheEndAndAfterACaseCutShort) {
  for (bool compressed : {false, true}) {
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(compressed ? "compressed" : "uncompressed") + (cut ? ", cut short" : ""));
      CaseFileShape s;
      s.cases = 3;
      s.headerCount = 3;
      s.compressed = compressed;
      SysFile f = caseFileDictionary(s);
      Compressor c;
      for (int i = 0; i < 3; ++i) {
        CaseValues v = caseValues(i);
        if (compressed) {
          c.number(v.small);
          c.number(v.frac);
          c.text(v.text);
        } else {
          f.number(v.small).number(v.frac).text8(v.text);
        }
      }
      // The first slot of a fourth case, and nothing behind it.
      if (cut && compressed) c.number(1);
      if (cut && !compressed) f.number(1);
      if (compressed) f.b().append(c.finish());
      const Bytes file = f.bytes();
      int16_t h = openRead(put(file));
      ASSERT_GE(h, 0);
      for (int i = 0; i < 3; ++i) ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
      VarHandle text;
      ASSERT_EQ(KOVAGETVARHANDLE(h, "TEXT", &text), RC_OK);
      char t[16];
      ASSERT_EQ(KOVAGETVALUECHAR(h, text, t, sizeof t), RC_OK);  // the third case is loaded
      EXPECT_EQ(KOVAREADCASERECORD(h), cut ? RC_READ_FAILED : RC_W_END_OF_DATA);
      expectNothingLoaded(h);
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
  }
}

}  // namespace
}  // namespace kova_test
