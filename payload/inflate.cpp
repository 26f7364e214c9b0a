#include "payload/inflate.h"

#include <string.h>

#include <libdeflate.h>

#include "payload/deflate_data.h"
#include "payload/piece_index.h"

#ifdef PAYLOAD_DECODES_ZSTD
#include "payload/entry_codec.h"
#include "payload/zstd_frames.h"
#endif

bool InflateEntryStream(const unsigned char* packed, uint32_t packedSize, unsigned char* inflated,
                        uint32_t size) {
#ifdef PAYLOAD_DECODES_ZSTD
  if (EntryCodecOf(packed, packedSize) == ENTRY_CODEC_ZSTD) {
    return DecodeZstdFrames(packed, packedSize, inflated, size);
  }
#endif
  if (packedSize < ZLIB_HEADER_SIZE || !IsZlibHeader(packed)) return false;
  // Asking for the lengths read and written is what lets a stream stop
  // short of `size` and be followed by other bytes.
  const unsigned char* data = packed + ZLIB_HEADER_SIZE;
  const uint32_t length = packedSize - ZLIB_HEADER_SIZE;
  size_t read = 0;
  size_t written = 0;
  if (!InflateDeflateData(data, length, inflated, size, read, &written) || length - read < ZLIB_TRAILER_SIZE ||
      StreamAdlerOf(data + read) != libdeflate_adler32(1, inflated, written)) {
    return false;
  }
  // The tail holds zeros rather than whatever the heap held before.
  memset(inflated + written, 0, size - written);
  return true;
}
