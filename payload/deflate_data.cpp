#include "payload/deflate_data.h"

#include <string.h>

#include <libdeflate.h>

#include "payload/inflate.h"
#include "payload/piece_index.h"
#ifdef PAYLOAD_DECODES_ZSTD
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

// The raw deflate data of a zlib piece, which must fill `piece.size` bytes
// exactly and end where the place says.
bool InflateRawPiece(unsigned char* packed, uint32_t length, unsigned place, uint32_t streamAdler,
                     const PieceRecord& piece, unsigned char* inflated) {
  if (place & PIECE_FIRST) {
    if (length < ZLIB_HEADER_SIZE || !IsZlibHeader(packed)) return false;
    packed += ZLIB_HEADER_SIZE;
    length -= ZLIB_HEADER_SIZE;
  }
  const bool last = (place & PIECE_LAST) != 0;
  // A piece before the last ends where the next one's blocks start; the end
  // block appended there stops the inflater.
  if (!last) {
    memcpy(packed + length, PIECE_END, PIECE_END_SIZE);
    length += PIECE_END_SIZE;
  }
  size_t read = 0;
  if (!InflateDeflateData(packed, length, inflated, piece.size, read, nullptr)) return false;
  if (!last) return read == length;
  return length - read >= ZLIB_TRAILER_SIZE && StreamAdlerOf(packed + read) == streamAdler;
}

}  // namespace

bool InflateDeflateData(const unsigned char* packed, size_t length, unsigned char* inflated, size_t size,
                        size_t& read, size_t* written) {
  Decompressor decompressor;
  return decompressor.Get() != nullptr &&
         libdeflate_deflate_decompress_ex(decompressor.Get(), packed, length, inflated, size, &read, written) ==
             LIBDEFLATE_SUCCESS;
}

bool InflatePiece(unsigned char* packed, uint32_t length, unsigned place, uint32_t streamAdler,
                  const PieceRecord& piece, unsigned char* inflated) {
  bool whole;
  if (place & PIECE_FRAMES) {
#ifdef PAYLOAD_DECODES_ZSTD
    whole = DecodeZstdFrames(packed, length, inflated, piece.size);
#else
    whole = false;
#endif
  } else {
    whole = InflateRawPiece(packed, length, place, streamAdler, piece, inflated);
  }
  return whole && libdeflate_adler32(1, inflated, piece.size) == piece.adler;
}
