#include "payload/zstd_frames.h"

#include <zstd.h>

#include "payload/entry_codec.h"

namespace {

// zstd's decoder state, freed with its scope.
class Decoder {
 public:
  Decoder() : state(ZSTD_createDCtx()) {}
  ~Decoder() { (void)ZSTD_freeDCtx(state); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  ZSTD_DCtx* Get() const { return state; }

 private:
  ZSTD_DCtx* state;
};

}  // namespace

bool DecodeZstdFrames(const unsigned char* packed, uint32_t packedSize, unsigned char* inflated, uint32_t size) {
  Decoder decoder;
  if (decoder.Get() == nullptr) return false;
  uint32_t read = 0;
  uint32_t written = 0;
  // An empty entry is still one frame, as an empty zlib entry is one stream.
  do {
    const unsigned char* frame = packed + read;
    uint32_t contentSize = 0;
    if (CheckZstdFrameHeader(frame, packedSize - read, size - written, contentSize) != ZSTD_FRAME_OK) {
      return false;
    }
    size_t frameLength = ZSTD_findFrameCompressedSize(frame, packedSize - read);
    if (ZSTD_isError(frameLength)) return false;
    // The decoder checks the content size and the checksum; it is given
    // room for this frame's content alone.
    size_t decoded = ZSTD_decompressDCtx(decoder.Get(), inflated + written, contentSize, frame, frameLength);
    if (ZSTD_isError(decoded) || decoded != contentSize) return false;
    read += static_cast<uint32_t>(frameLength);
    written += contentSize;
  } while (read < packedSize);
  return written == size;
}
