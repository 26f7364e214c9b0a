// The codec of an entry from its first bytes, and the archive's rules for a
// zstd frame's header, on frames made by zstd and on edited ones: the fault
// each header gets, and the content size an accepted one states.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "payload/entry_codec.h"
#include "tests/support/payload_builder.h"
#include "tests/support/zstd_frame_builder.h"

namespace {

// EntryCodecOf looks for the four magic bytes and nothing more: all four give zstd even with no
// frame behind them, while three of them, another magic or no bytes at all fall to zlib. A zlib
// answer therefore does not mean that the stream is valid.
TEST(EntryCodec, TheFrameMagicAloneMakesAZstdEntry) {
  const Bytes text = ToBytes(std::string(3000, 'z') + "and some more text");
  const struct {
    const char* description;
    Bytes packed;
    EntryCodec codec;
  } cases[] = {
      {"a zlib stream", Compress(text), ENTRY_CODEC_ZLIB},
      {"a zstd frame", ZstdFrame(text), ENTRY_CODEC_ZSTD},
      {"the magic alone", {0x28, 0xB5, 0x2F, 0xFD}, ENTRY_CODEC_ZSTD},
      {"three bytes of it", {0x28, 0xB5, 0x2F}, ENTRY_CODEC_ZLIB},
      {"a skippable frame", SkippableFrame(text), ENTRY_CODEC_ZLIB},
      {"nothing", {}, ENTRY_CODEC_ZLIB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // An empty vector's data() may be null, so the size of 0 has to keep the call from reading.
    EXPECT_EQ(c.codec, EntryCodecOf(c.packed.data(), static_cast<uint32_t>(c.packed.size())));
  }
  // What keeps the two apart: no zlib header opens with the magic's bytes.
  EXPECT_NE(0u, (0x28u * 256 + 0xB5u) % 31) << "28 B5 would pass zlib's FCHECK";
}

TEST(EntryCodec, FrameHeadersGetTheirFault) {
  const Bytes content = ToBytes(std::string(5000, 'a') + std::string(5000, 'b'));
  const uint32_t n = static_cast<uint32_t>(content.size());
  const Bytes good = ZstdFrame(content);
  ZstdFrameSettings noChecksum;
  noChecksum.checksum = false;
  ZstdFrameSettings noSize;
  noSize.contentSize = false;
  Bytes reserved = good;
  // Byte 4, right behind the magic, is the frame header descriptor, and its bit 3 is the one the
  // zstd format reserves. The edit is made on a copy because the table still needs the good frame.
  reserved[4] |= 0x08;
  // 1024 is 2 to the 10th, so a window can match this content exactly: 10 gives an equal window
  // and passes, 11 gives 2048 and is refused.
  const Bytes small = ZstdFrame(Bytes(content.begin(), content.begin() + 1024));
  const struct {
    const char* description;
    Bytes header;
    // The most content the caller can take: 10000 bytes pass with room for 10000 or 10005, but not
    // for 9999.
    uint32_t room;
    ZstdFrameFault fault;
  } cases[] = {
      {"a whole frame", good, n, ZSTD_FRAME_OK},
      {"room for more", good, n + 5, ZSTD_FRAME_OK},
      {"an empty frame", ZstdFrame({}), 0, ZSTD_FRAME_OK},
      {"a window as large as the content", WithWindow(small, 10), 1024, ZSTD_FRAME_OK},
      {"a window larger than the content", WithWindow(small, 11), 1024, ZSTD_FRAME_WINDOW_TOO_LARGE},
      {"content beyond the room", good, n - 1, ZSTD_FRAME_CONTENT_TOO_LARGE},
      {"a dictionary id", WithDictionaryId(good, 7), n, ZSTD_FRAME_DICTIONARY},
      {"no checksum", ZstdFrame(content, noChecksum), n, ZSTD_FRAME_NO_CHECKSUM},
      {"no content size", ZstdFrame(content, noSize), n, ZSTD_FRAME_NO_CONTENT_SIZE},
      {"the reserved bit", reserved, n, ZSTD_FRAME_RESERVED_BIT},
      {"a skippable frame", SkippableFrame(content), n, ZSTD_FRAME_NOT_A_FRAME},
      {"a zlib stream", Compress(content), n, ZSTD_FRAME_NOT_A_FRAME},
      {"the magic alone", Bytes(good.begin(), good.begin() + 4), n, ZSTD_FRAME_HEADER_CUT},
      {"cut before the content size", Bytes(good.begin(), good.begin() + 5), n, ZSTD_FRAME_HEADER_CUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // A marker that no accepted case states, so a refused header that still writes the size shows.
    uint32_t contentSize = 0xA5A5A5A5u;
    EXPECT_EQ(c.fault, CheckZstdFrameHeader(c.header.data(), static_cast<uint32_t>(c.header.size()), c.room,
                                            contentSize));
    // A refusal keeps the marker. Among accepted headers, room 0 picks out the empty frame and the
    // good one states 10000 even with room for 10005; the rest must state 1024, so an accepted
    // case of another size needs its own branch here.
    uint32_t expected = c.fault != ZSTD_FRAME_OK ? 0xA5A5A5A5u : c.room == 0 ? 0 : c.header == good ? n : 1024;
    EXPECT_EQ(expected, contentSize);
  }
}

}  // namespace
