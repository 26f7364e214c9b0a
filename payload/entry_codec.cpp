/*
 * Tells the two codecs apart by the first four bytes and judges a single zstd frame header against
 * the archive's rules, without decoding anything. CheckZstdFrameHeader works out from the
 * descriptor byte how long the header is, and reads the later fields only once that many bytes are
 * known to be there. The caller's content size is written only after every rule has passed.
 */
#include "payload/entry_codec.h"

#include "payload/byte_order.h"

namespace {

// Frame_Header_Descriptor bits (RFC 8878, 3.1.1.1.1).
constexpr unsigned kSingleSegment = 0x20;
constexpr unsigned kReserved = 0x08;
constexpr unsigned kChecksum = 0x04;

constexpr uint32_t kMagicLength = 4;

// Little-endian field of `length` bytes (at most 8).
uint64_t LoadField(const unsigned char* at, unsigned length) {
  uint64_t value = 0;
  for (unsigned i = 0; i < length; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

}  // namespace

EntryCodec EntryCodecOf(const unsigned char* packed, uint32_t packedSize) {
  return packedSize >= kMagicLength && Load32(packed) == ZSTD_FRAME_MAGIC ? ENTRY_CODEC_ZSTD : ENTRY_CODEC_ZLIB;
}

ZstdFrameFault CheckZstdFrameHeader(const unsigned char* bytes, uint32_t length, uint32_t room,
                                    uint32_t& contentSize) {
  if (EntryCodecOf(bytes, length) != ENTRY_CODEC_ZSTD) return ZSTD_FRAME_NOT_A_FRAME;
  if (length == kMagicLength) return ZSTD_FRAME_HEADER_CUT;
  static const unsigned char kDictionaryIdLength[4] = {0, 1, 2, 4};
  static const unsigned char kContentSizeLength[4] = {0, 2, 4, 8};
  const unsigned descriptor = bytes[kMagicLength];
  const bool singleSegment = (descriptor & kSingleSegment) != 0;
  const unsigned dictionaryIdLength = kDictionaryIdLength[descriptor & 3];
  // Flag 0 means a one-byte size in a single-segment frame, and none else.
  unsigned sizeLength = kContentSizeLength[descriptor >> 6];
  if (sizeLength == 0 && singleSegment) sizeLength = 1;
  // Descriptor 0x24 is single-segment with a checksum: no window byte, no dictionary id and a
  // one-byte size, so 4 + 1 + 0 + 0 + 1 = 6 bytes.
  const uint32_t headerLength = kMagicLength + 1 + (singleSegment ? 0 : 1) + dictionaryIdLength + sizeLength;
  if (length < headerLength) return ZSTD_FRAME_HEADER_CUT;
  if ((descriptor & kReserved) != 0) return ZSTD_FRAME_RESERVED_BIT;

  const unsigned char* at = bytes + kMagicLength + 1;
  uint64_t window = 0;
  if (!singleSegment) {
    const unsigned windowDescriptor = *at++;
    const uint64_t base = uint64_t{1} << (10 + (windowDescriptor >> 3));
    // The low three bits add eighths of the base: 0x0A gives base 2048 and window 2048 + 256 * 2 =
    // 2560.
    window = base + (base >> 3) * (windowDescriptor & 7);
  }
  const uint64_t dictionaryId = LoadField(at, dictionaryIdLength);
  at += dictionaryIdLength;
  if (sizeLength == 0) return ZSTD_FRAME_NO_CONTENT_SIZE;
  // A two-byte size is stored less 256, so stored 0 means 256 bytes.
  uint64_t size = LoadField(at, sizeLength) + (sizeLength == 2 ? 256 : 0);
  // A single-segment frame's window is its content.
  if (singleSegment) window = size;

  if (dictionaryId != 0) return ZSTD_FRAME_DICTIONARY;
  // Compared in 64 bits: this bound is what makes the narrowing to 32 bits below lossless.
  if (size > room) return ZSTD_FRAME_CONTENT_TOO_LARGE;
  if (window > size) return ZSTD_FRAME_WINDOW_TOO_LARGE;
  if ((descriptor & kChecksum) == 0) return ZSTD_FRAME_NO_CHECKSUM;
  contentSize = static_cast<uint32_t>(size);
  return ZSTD_FRAME_OK;
}
