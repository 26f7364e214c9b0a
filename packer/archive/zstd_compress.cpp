#include "packer/archive/zstd_compress.h"

// For the size estimate of a compressor's state, from the same library
// version the packer links.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

// zstd's compressor state, freed with its scope.
class Compressor {
 public:
  Compressor() : state(ZSTD_createCCtx()) {}
  ~Compressor() { (void)ZSTD_freeCCtx(state); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  ZSTD_CCtx* Get() const { return state; }

 private:
  ZSTD_CCtx* state;
};

int CeilLog2(uint64_t value) {
  int log = 0;
  while ((uint64_t{1} << log) < value) ++log;
  return log;
}

}  // namespace

uint64_t ZstdPieceSize(int level) {
  // The strongest levels look far back, and their frames are worth the
  // size; below them the pieces are as large as the window zstd's level
  // would use anyway, times four.
  return level >= 20 ? 64u << 20 : 32u << 20;
}

uint64_t ZstdPieceMemory(int level) {
  uint64_t piece = ZstdPieceSize(level);
  ZSTD_compressionParameters parameters = ZSTD_getCParams(level, piece, 0);
  parameters.windowLog = static_cast<unsigned>(CeilLog2(piece));
  return ZSTD_estimateCCtxSize_usingCParams(parameters) + piece + ZSTD_compressBound(piece);
}

ZstdCompression::ZstdCompression(const InputFile& file, uint64_t size, int level)
    : file(file),
      size(size),
      level(level),
      pieceSize(ZstdPieceSize(level)),
      pieces(size == 0 ? 1 : static_cast<size_t>((size + pieceSize - 1) / pieceSize)) {
  for (Piece& piece : pieces) piece.error = "not compressed";
}

void ZstdCompression::CompressPiece(size_t index, ProgressCounter& progress) {
  Piece& piece = pieces[index];
  uint64_t start = static_cast<uint64_t>(index) * pieceSize;
  size_t length = size - start < pieceSize ? static_cast<size_t>(size - start) : static_cast<size_t>(pieceSize);
  std::vector<unsigned char> data(length);
  if (!file.ReadAt(start, data.data(), data.size())) {
    piece.error = "cannot read it in full";
    return;
  }
  Compressor compressor;
  ZSTD_CCtx* state = compressor.Get();
  // A window over the whole piece, where the level's own would be smaller:
  // installers repeat themselves at distances of megabytes. zstd shrinks it
  // to the piece, so the frame's window never exceeds its content.
  bool set = state != nullptr && !ZSTD_isError(ZSTD_CCtx_setParameter(state, ZSTD_c_compressionLevel, level)) &&
             !ZSTD_isError(ZSTD_CCtx_setParameter(state, ZSTD_c_checksumFlag, 1)) &&
             !ZSTD_isError(ZSTD_CCtx_setParameter(state, ZSTD_c_windowLog, CeilLog2(pieceSize)));
  piece.frame.resize(ZSTD_compressBound(length));
  size_t written = set ? ZSTD_compress2(state, piece.frame.data(), piece.frame.size(), data.data(), length) : 0;
  if (!set || ZSTD_isError(written)) {
    piece.error = "zstd failed";
    return;
  }
  piece.frame.resize(written);
  piece.error.clear();
  progress.Add(length);
}

Fault ZstdCompression::Join(Bytes& stream) {
  size_t total = 0;
  for (const Piece& piece : pieces) {
    if (!piece.error.empty()) return piece.error;
    total += piece.frame.size();
  }
  stream.clear();
  stream.reserve(total);
  for (Piece& piece : pieces) {
    stream.insert(stream.end(), piece.frame.begin(), piece.frame.end());
    Bytes().swap(piece.frame);  // a large file is held once, not twice
  }
  return "";
}

std::string ZstdVersionText() { return std::string("zstd ") + ZSTD_versionString(); }
