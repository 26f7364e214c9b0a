// Where the parts of a launcher go, and the 2 GiB limit on its reads.
#include <gtest/gtest.h>

#include "packer/archive/layout.h"
#include "payload/payload_format.h"

namespace {

TEST(LayoutTest, StreamsFollowTheImageAndPaddingMakesTheLengthAMultipleOf8) {
  struct LayoutCase {
    uint64_t image;
    std::vector<uint64_t> packed;
    uint64_t index;
    uint32_t padding;
  };
  // image + packed + padding + index + 76 n + 16, the padding rounding it up to 8
  const LayoutCase cases[] = {
      {1024, {}, 0, 0},        {1024, {8}, 0, 4},  {1024, {9}, 0, 3},      {1001, {10, 20}, 0, 1},
      {1000, {3, 3, 3}, 0, 3}, {0, {0}, 0, 4},      {7, {1, 1, 1, 1}, 0, 5}, {1024, {12}, 0, 0},
      {1024, {}, 12, 4},       {1024, {8}, 12, 0}, {1001, {10, 20}, 44, 5},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.image) + " + " + std::to_string(c.packed.size()) + " streams + index of " +
                 std::to_string(c.index));
    PayloadLayout layout;
    ASSERT_TRUE(PlanLayout(c.image, c.packed, c.index, layout));
    uint64_t position = c.image;
    for (size_t i = 0; i < c.packed.size(); ++i) {
      EXPECT_EQ(layout.offsets[i], position);
      position += c.packed[i];
    }
    EXPECT_EQ(layout.padding, c.padding);
    EXPECT_EQ(layout.indexOffset, position + c.padding);
    EXPECT_EQ(layout.directoryOffset, position + c.padding + c.index);
    EXPECT_EQ(layout.fileLength, layout.directoryOffset + c.packed.size() * ENTRY_RECORD_SIZE + FOOTER_SIZE);
    EXPECT_EQ(layout.fileLength % 8, 0u);
  }
}

TEST(LayoutTest, TheFooterMustStartBelow2GiB) {
  const uint64_t limit = READ_POSITION_LIMIT;
  struct LimitCase {
    uint64_t image;
    std::vector<uint64_t> packed;
    bool fits;
  };
  const LimitCase cases[] = {
      {limit - 8 - 76 - 100, {100}, true},   // footer at 2 GiB - 8
      {limit - 76 - 100, {100}, false},      // footer at 2 GiB
      {limit - 16, {}, true},                // no entries: footer at 2 GiB - 16
      {limit - 15, {}, true},                // padded: footer at 2 GiB - 8
      {limit - 7, {}, false},                // padded: footer at 2 GiB
      {1024, {limit}, false},
      {1024, {0xFFFFFFFFull, 0xFFFFFFFFull}, false},  // sums beyond 32 bits do not wrap
      {0x100000000ull, {}, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.image));
    PayloadLayout layout;
    EXPECT_EQ(PlanLayout(c.image, c.packed, 0, layout), c.fits);
  }
}

// Whole, both buffers count: the packed bytes cut into what may be
// inflated. Cut, only where the pieces are written.
TEST(LayoutTest, TheLauncherHoldsEntriesUpToTheirLimits) {
  struct HoldCase {
    uint64_t size, packedSize;
    bool cut;
    bool held;
  };
  const uint64_t limit = ENTRY_MEMORY_LIMIT;
  const uint64_t cutLimit = CUT_ENTRY_LIMIT;
  const HoldCase cases[] = {
      {0, 0, false, true},
      {limit, 0, false, true},
      {limit + 1, 0, false, false},
      {limit / 2, limit / 2, false, true},
      {limit / 2, limit / 2 + 1, false, false},
      {1, limit, false, false},
      {0, limit, false, true},
      {0xFFFFFFFFull, 0xFFFFFFFFull, false, false},
      {limit + 1, limit, true, true},
      {cutLimit, cutLimit, true, true},
      {cutLimit + 1, 0, true, false},
      {0xFFFFFFFFull, 1, true, false},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " inflated, " + std::to_string(c.packedSize) + " packed" +
                 (c.cut ? ", cut" : ""));
    EXPECT_EQ(LauncherCanHold(c.size, c.packedSize, c.cut), c.held);
  }
  EXPECT_EQ(ENTRY_MEMORY_LIMIT, 1536ull << 20) << "the limit README and --help state";
  EXPECT_EQ(CUT_ENTRY_LIMIT, 2048ull << 20) << "the limit README and --help state";
}

}  // namespace
