// The launcher's decoder on zstd entries: each case of the table is what
// the archive's rules for zstd frames (payload/entry_codec.h) accept or
// refuse. Built into both launchers' decoder tests: the zstd launcher's
// decodes what the rules accept, the zlib launcher's refuses every zstd
// entry as a damaged one. DECODES_ZSTD tells which decoder is linked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/inflate.h"
#include "tests/support/payload_builder.h"
#include "tests/support/zstd_frame_builder.h"

#ifndef DECODES_ZSTD
#error "DECODES_ZSTD must tell whether the linked decoder takes zstd frames"
#endif

namespace {

// Text with long matches, and enough of it for several blocks.
Bytes SampleContent() {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "piece " + std::to_string(i * 7919 % 1000) + " of the payload; ";
  return ToBytes(text);
}

Bytes Cut(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

Bytes WithByteFlipped(Bytes bytes, size_t at, unsigned char mask) {
  bytes[at] ^= mask;
  return bytes;
}

struct Case {
  std::string description;
  Bytes frames;
  size_t size;    // the entry's `size`
  bool accepted;  // by the zstd launcher
};

std::vector<Case> Cases() {
  const Bytes content = SampleContent();
  const size_t n = content.size();
  const Bytes good = ZstdFrame(content);
  ZstdFrameSettings noChecksum;
  noChecksum.checksum = false;
  ZstdFrameSettings noSize;
  noSize.contentSize = false;
  const Bytes half1(content.begin(), content.begin() + n / 2);

  return {
      {"one frame", good, n, true},
      {"three frames", ZstdFrames(content, n / 3 + 1), n, true},
      {"the fastest level", ZstdFrame(content, {1, true, true}), n, true},
      {"the strongest level", ZstdFrame(content, {22, true, true}), n, true},
      {"an empty entry", ZstdFrame({}), 0, true},
      {"a frame with its window stated as large as its content", WithWindow(ZstdFrame(Cut(content, 1024)), 10),
       1024, true},

      {"cut in the data", Cut(good, good.size() / 2), n, false},
      {"cut in the checksum", Cut(good, good.size() - 2), n, false},
      {"cut after the header", Cut(good, 6), n, false},
      {"cut in the header", Cut(good, 5), n, false},
      {"only the magic", Cut(good, 4), n, false},
      {"a bad checksum", WithByteFlipped(good, good.size() - 1, 0x01), n, false},
      {"a bit flipped in the data", WithByteFlipped(good, good.size() / 2, 0x10), n, false},
      {"content size below the entry's size", good, n + 1, false},
      {"content size above the entry's size", good, n - 1, false},
      {"a second frame beyond the entry's size", Joined(good, ZstdFrame(half1)), n, false},
      {"frames holding less than the entry's size", ZstdFrame(half1), n, false},
      // Judged as a zlib stream: it does not open with a frame's magic.
      {"a skippable frame first", Joined(SkippableFrame(ToBytes("skip")), good), n, false},
      {"a skippable frame after", Joined(good, SkippableFrame(ToBytes("skip"))), n, false},
      {"bytes after the frame", Joined(good, Bytes(16, 0)), n, false},
      {"a dictionary id", WithDictionaryId(good, 0x1234), n, false},
      {"a window larger than the entry", WithWindow(ZstdFrame(Cut(content, 1024)), 11), 1024, false},
      {"no checksum", ZstdFrame(content, noChecksum), n, false},
      {"no content size", ZstdFrame(content, noSize), n, false},
      {"the reserved bit set", WithByteFlipped(good, 4, 0x08), n, false},
  };
}

TEST(ZstdFrames, EachCaseIsDecodedOrRefusedAsTheRulesSay) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.description);
    ASSERT_GE(c.frames.size(), 4u);
    // Filled with a marker, so a write past `size` shows.
    Bytes packed = c.frames;
    Bytes inflated(c.size + 1, 0xEE);
    bool accepted = InflateEntryStream(packed.data(), static_cast<uint32_t>(packed.size()), inflated.data(),
                                       static_cast<uint32_t>(c.size));
    EXPECT_EQ(c.accepted && DECODES_ZSTD, accepted);
    EXPECT_EQ(0xEE, inflated[c.size]) << "wrote past size";
    if (accepted) {
      Bytes content = SampleContent();
      content.resize(c.size);
      EXPECT_EQ(content, Bytes(inflated.begin(), inflated.end() - 1));
    }
  }
}

}  // namespace
