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

// Compresses `length` bytes at `data` into `frame`, on a state whose
// parameters are set; false when zstd fails.
bool CompressFrame(ZSTD_CCtx* state, const unsigned char* data, size_t length, PackedFrame& frame) {
  frame.bytes.resize(ZSTD_compressBound(length));
  const size_t written = ZSTD_compress2(state, frame.bytes.data(), frame.bytes.size(), data, length);
  if (ZSTD_isError(written)) return false;
  frame.bytes.resize(written);
  frame.bytes.shrink_to_fit();  // held until the file is joined: by what it takes, not by the bound
  frame.size = static_cast<uint32_t>(length);
  frame.adler = static_cast<uint32_t>(adler32(1, data, static_cast<uInt>(length)));
  return true;
}

size_t PackedLength(const std::vector<PackedFrame>& frames) {
  size_t total = 0;
  for (const PackedFrame& frame : frames) total += frame.bytes.size();
  return total;
}

// A piece that no window shrinks by a 64th holds little a match could
// reach, so frames of PIECE_SIZE lose next to nothing and let the
// launcher's threads share it, as they share a zlib stream's pieces. They
// are kept unless they come out over a 1024th larger than the one frame,
// which is then made again: the thread holds one piece's frames at a time.
bool CompressPieceFrames(ZSTD_CCtx* state, const unsigned char* data, size_t length,
                         std::vector<PackedFrame>& frames) {
  frames.assign(1, PackedFrame());
  if (!CompressFrame(state, data, length, frames[0])) return false;
  const size_t whole = frames[0].bytes.size();
  if (length <= PIECE_SIZE || whole < length - length / 64) return true;
  frames.assign(PartCount(length, PIECE_SIZE), PackedFrame());
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t part = static_cast<size_t>(PartLength(length, i, PIECE_SIZE));
    if (!CompressFrame(state, data + i * size_t{PIECE_SIZE}, part, frames[i])) return false;
  }
  if (PackedLength(frames) <= whole + whole / 1024) return true;
  frames.assign(1, PackedFrame());
  return CompressFrame(state, data, length, frames[0]);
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
  if (!set || !CompressPieceFrames(state, data.data(), length, piece.frames)) {
    piece.error = "zstd failed";
    return;
  }
  piece.error.clear();
  progress.Add(length);
}

Fault ZstdCompression::Join(Bytes& stream, std::vector<StreamPiece>& cuts) {
  size_t total = 0;
  for (const Piece& piece : pieces) {
    if (!piece.error.empty()) return piece.error;
    total += PackedLength(piece.frames);
  }
  stream.clear();
  stream.reserve(total);
  cuts.clear();
  for (Piece& piece : pieces) {
    for (PackedFrame& frame : piece.frames) {
      if (IsCut(size)) cuts.push_back({static_cast<uint32_t>(stream.size()), frame.size, frame.adler});
      stream.insert(stream.end(), frame.bytes.begin(), frame.bytes.end());
      Bytes().swap(frame.bytes);  // a large file is held once, not twice
    }
  }
  return "";
}

std::string ZstdVersionText() { return std::string("zstd ") + ZSTD_versionString(); }
