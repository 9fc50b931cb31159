/*
 * Heads are written and split in both byte orders and compared with bytes from the test helpers.
 * The split tested here is strict: a payload that runs past the given bytes is refused, not
 * shortened. A successful split must return a view into the input, and a refused one must leave
 * the payload view alone.
 */
#include "records/extension_framing.h"

#include <string>

#include <gtest/gtest.h>

#include "records/record_test_util.h"

namespace kova {
namespace {

using kova_test::extensionHead;
using kova_test::int32Bytes;

// The machine is little-endian, so swap set means big-endian bytes.
TEST(ExtensionFramingB, HeadIsWrittenInEitherByteOrder) {
  for (bool swap : {false, true}) {
    // The leading "x" shows that the head is appended and that existing text survives.
    std::string out = "x";
    appendExtensionHeader(out, 21, 1, 0x1234, swap);
    EXPECT_EQ(out, "x" + extensionHead(21, 1, 0x1234, swap)) << "swap " << swap;
  }
}

TEST(ExtensionFramingB, SplitChecksTheHeadAgainstTheBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::size_t payloadSize;
  };
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    // The overflow case multiplies 0x10000 by 0x10000, which is 2^32. In 32 bits that wraps to 0
    // and would pass as an empty payload, so the case holds only with a 64-bit product.
    const Case cases[] = {
        {"exact payload", extensionHead(17, 1, 3, swap) + "abc", true, 3},
        {"bytes behind the payload stay out", extensionHead(16, 8, 1, swap) + "12345678" + "next", true, 8},
        {"empty payload", extensionHead(18, 1, 0, swap), true, 0},
        {"shorter than a head", extensionHead(17, 1, 0, swap).substr(0, 15), false, 0},
        {"type not 7", int32Bytes(3, swap) + extensionHead(17, 1, 0, swap).substr(4), false, 0},
        {"count claims more than is there", extensionHead(17, 1, 4, swap) + "abc", false, 0},
        {"size times count overflows 32 bits", extensionHead(17, 0x10000, 0x10000, swap) + "abc", false, 0},
        {"negative count", extensionHead(17, 1, -1, swap) + "abc", false, 0},
        {"negative size", extensionHead(17, -1, 1, swap) + "abc", false, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ExtensionHeader head;
      std::string_view payload = "untouched";
      EXPECT_EQ(splitExtensionRecord(c.bytes, swap, head, payload), c.ok);
      if (c.ok) {
        EXPECT_EQ(payload.size(), c.payloadSize);
        // Comparing addresses, not text, proves that nothing was copied; it holds for the empty
        // payload too.
        EXPECT_EQ(payload.data(), c.bytes.data() + 16);
        EXPECT_EQ(head.size * head.count, static_cast<std::int32_t>(c.payloadSize));
      } else {
        EXPECT_EQ(payload, "untouched");
      }
    }
  }
}

}  // namespace
}  // namespace kova
