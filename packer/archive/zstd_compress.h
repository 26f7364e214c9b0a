// zstd frames per file, for the zstd launcher (payload/entry_codec.h). A
// file cut into pieces (IsCut: larger than PIECE_SIZE) is cut every
// PIECE_FRAME_SIZE bytes, and each piece is one frame of its own whose
// window spans the whole piece, that states its content size and carries
// its checksum, recorded in the piece index (payload/piece_index.h) so that
// the launcher decodes the pieces apart and knows what each holds before it
// starts; a file of at most PIECE_FRAME_SIZE is one piece. A piece its frame
// hardly shrinks is cut further, into frames of PIECE_SIZE, each a piece of
// its own. A file of at most PIECE_SIZE is one such frame with no record.
// Independent pieces also let the packer's threads share one large file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/archive/compress.h"

// zstd's levels, from 1 to its strongest. The default is the strongest that
// packs the benchmark's set c (400 MB, 13 frame pieces) in less than twice
// the zlib codec's time on all cores: 14 took 1.45 to 1.6 times as long on
// 8 cores, 15 1.9 to 2.05 times, 16 to 19 2.4 to 3.2 times (their
// strategies search far more), for payloads 0.2% smaller at 15 and 3.6% to
// 8.2% at 16 to 19.
constexpr int ZSTD_LEVEL_MIN = 1;
constexpr int ZSTD_LEVEL_DEFAULT = 14;
constexpr int ZSTD_LEVEL_MAX = 22;

// The memory one thread takes to compress a piece at `level`: zstd's state
// with a window over the whole piece, the piece and its frame. 65 MiB at
// level 1, 113 MiB at the default level, 146 MiB at 19 and 450 MiB at 22,
// so the packer runs no more threads than ZSTD_MEMORY_BUDGET holds: in the
// 32-bit Windows build 10 at the default level, 8 at 19 and 2 at 22.
uint64_t ZstdPieceMemory(int level);
constexpr uint64_t ZSTD_MEMORY_BUDGET = sizeof(void*) == 4 ? 1200ull << 20 : 4096ull << 20;

// One frame of a piece: its bytes, and the size and Adler-32 of what it
// holds.
struct PackedFrame {
  Bytes bytes;
  uint32_t size = 0;
  uint32_t adler = 1;
};

// The frames of one file, in pieces that any threads compress in any order;
// the bytes depend on the file and the level alone.
class ZstdCompression {
 public:
  // Prepares for the first `size` bytes of `file` at `level`; the file must
  // stay open until the last piece is compressed.
  ZstdCompression(const InputFile& file, uint64_t size, int level);

  // At least one, also for an empty file.
  size_t PieceCount() const { return pieces.size(); }

  // Compresses piece `index` into its frame, adding its length to
  // `progress`. Distinct pieces may be compressed at once.
  void CompressPiece(size_t index, ProgressCounter& progress);

  // The frames back to back, once every piece was compressed, and for a
  // file that is cut the launcher's pieces (none otherwise); the frames are
  // given up on the way. The fault when a piece could not be read or
  // compressed; `stream` and `cuts` are unspecified then. Call it once.
  [[nodiscard]] Fault Join(Bytes& stream, std::vector<StreamPiece>& cuts);

 private:
  struct Piece {
    std::vector<PackedFrame> frames;
    std::string error;  // empty once compressed
  };
  const InputFile& file;
  uint64_t size;
  int level;
  std::vector<Piece> pieces;
};

// "zstd " and the library's version, for --version.
std::string ZstdVersionText();
