#include "packer/archive/zstd_compress.h"

#include <zlib.h>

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

constexpr int CeilLog2(uint64_t value) {
  int log = 0;
  while ((uint64_t{1} << log) < value) ++log;
  return log;
}

// The window every frame asks for: the whole of a full piece.
constexpr int kWindowLog = CeilLog2(PIECE_FRAME_SIZE);
static_assert((uint64_t{1} << kWindowLog) <= PIECE_FRAME_SIZE_LIMIT, "a full piece is within the readers' limit");
static_assert(ZSTD_COMPRESSBOUND(PIECE_FRAME_SIZE) <= PIECE_FRAME_PACKED_LIMIT,
              "a frame of a full piece is within the readers' limit");

size_t PieceLength(uint64_t size, size_t index) {
  return static_cast<size_t>(PartLength(size, index, PIECE_FRAME_SIZE));
}

}  // namespace

uint64_t ZstdPieceMemory(int level) {
  // The parameters zstd itself picks for a full piece, its window included:
  // the level's own for a large input, with the window set, fitted to the
  // piece's size as the compressor fits them.
  ZSTD_compressionParameters parameters = ZSTD_getCParams(level, PIECE_FRAME_SIZE, 0);
  parameters.windowLog = static_cast<unsigned>(kWindowLog);
  parameters = ZSTD_adjustCParams(parameters, PIECE_FRAME_SIZE, 0);
  return ZSTD_estimateCCtxSize_usingCParams(parameters) + PIECE_FRAME_SIZE + ZSTD_compressBound(PIECE_FRAME_SIZE);
}

ZstdCompression::ZstdCompression(const InputFile& file, uint64_t size, int level)
    : file(file),
      size(size),
      level(level),
      pieces(PartCount(size, PIECE_FRAME_SIZE)) {
  for (Piece& piece : pieces) piece.error = "not compressed";
}

void ZstdCompression::CompressPiece(size_t index, ProgressCounter& progress) {
  Piece& piece = pieces[index];
  size_t length = PieceLength(size, index);
  std::vector<unsigned char> data(length);
  if (!file.ReadAt(static_cast<uint64_t>(index) * PIECE_FRAME_SIZE, data.data(), data.size())) {
    piece.error = "cannot read it in full";
    return;
  }
  Compressor compressor;
  ZSTD_CCtx* state = compressor.Get();
  // A window over the whole piece, where the lowest levels' own is smaller.
  // zstd shrinks it to a shorter piece and then writes a single-segment
  // frame, whose window is its content: no frame's window exceeds it.
  bool set = state != nullptr && !ZSTD_isError(ZSTD_CCtx_setParameter(state, ZSTD_c_compressionLevel, level)) &&
             !ZSTD_isError(ZSTD_CCtx_setParameter(state, ZSTD_c_checksumFlag, 1)) &&
             !ZSTD_isError(ZSTD_CCtx_setParameter(state, ZSTD_c_windowLog, kWindowLog));
  piece.frame.resize(ZSTD_compressBound(length));
  size_t written = set ? ZSTD_compress2(state, piece.frame.data(), piece.frame.size(), data.data(), length) : 0;
  if (!set || ZSTD_isError(written)) {
    piece.error = "zstd failed";
    return;
  }
  piece.frame.resize(written);
  piece.adler = static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(length)));
  piece.error.clear();
  progress.Add(length);
}

Fault ZstdCompression::Join(Bytes& stream, std::vector<StreamPiece>& cuts) {
  size_t total = 0;
  for (const Piece& piece : pieces) {
    if (!piece.error.empty()) return piece.error;
    total += piece.frame.size();
  }
  stream.clear();
  stream.reserve(total);
  cuts.clear();
  for (size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    if (IsCut(size)) {
      cuts.push_back({static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(PieceLength(size, i)), piece.adler});
    }
    stream.insert(stream.end(), piece.frame.begin(), piece.frame.end());
    Bytes().swap(piece.frame);  // a large file is held once, not twice
  }
  return "";
}

std::string ZstdVersionText() { return std::string("zstd ") + ZSTD_versionString(); }
