#include "payload/inflate.h"

#include <string.h>

#include <libdeflate.h>

#ifdef PAYLOAD_DECODES_ZSTD
#include "payload/entry_codec.h"
#include "payload/zstd_frames.h"
#endif

namespace {

// libdeflate's decompressor state, freed with its scope.
class Decompressor {
 public:
  Decompressor() : state(libdeflate_alloc_decompressor()) {}
  ~Decompressor() { libdeflate_free_decompressor(state); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  libdeflate_decompressor* Get() const { return state; }

 private:
  libdeflate_decompressor* state;
};

}  // namespace

bool InflateEntryStream(const unsigned char* packed, uint32_t packedSize, unsigned char* inflated,
                        uint32_t size) {
#ifdef PAYLOAD_DECODES_ZSTD
  if (EntryCodecOf(packed, packedSize) == ENTRY_CODEC_ZSTD) {
    return DecodeZstdFrames(packed, packedSize, inflated, size);
  }
#endif
  Decompressor decompressor;
  if (decompressor.Get() == nullptr) return false;
  // Asking for the lengths read and written is what lets a stream stop
  // short of `size` and be followed by other bytes; without them libdeflate
  // demands an exact fit.
  size_t read = 0;
  size_t written = 0;
  if (libdeflate_zlib_decompress_ex(decompressor.Get(), packed, packedSize, inflated, size, &read,
                                    &written) != LIBDEFLATE_SUCCESS) {
    return false;
  }
  // The tail holds zeros rather than whatever the heap held before.
  memset(inflated + written, 0, size - written);
  return true;
}
