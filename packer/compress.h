// One complete zlib stream per file, as the launcher's uncompress reads it.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "packer/byte_order.h"
#include "packer/host_files.h"

enum class Strength {
  LEVEL_9,  // zlib's maximum level: streams start 78 DA
  BEST,     // smaller streams still read by uncompress, at far more time
};

// False where this build has no strongest mode (the Windows build).
bool HasBestStrength();

// Counts input bytes compressed so far, from any number of threads.
class ProgressCounter {
 public:
  void Add(uint64_t bytes) { done.fetch_add(bytes, std::memory_order_relaxed); }
  uint64_t Done() const { return done.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> done{0};
};

// Level 9 cuts a file into pieces of this many bytes, compressed apart so
// that threads can share one large file.
constexpr size_t COMPRESS_PIECE_SIZE = 256 * 1024;

// A file's level-9 stream made of pieces that any threads compress in any
// order, then joined into one zlib stream: each piece is deflated on its
// own, primed with the 32 KiB before it so its matches may reach back as
// far as a one-piece stream's, and every piece but the last ends on a byte
// boundary with a sync flush. One Adler-32 covers the whole file. The bytes
// depend on the file alone: not on the threads, their order or the host.
class PiecewiseCompression {
 public:
  // Prepares for the first `size` bytes of `file`, which must stay open
  // until the last piece is compressed.
  PiecewiseCompression(const InputFile& file, uint64_t size);

  // At least one, also for an empty file.
  size_t PieceCount() const { return pieces.size(); }

  // Compresses piece `index`, adding its length to `progress`. Distinct
  // pieces may be compressed at once.
  void CompressPiece(size_t index, ProgressCounter& progress);

  // The whole zlib stream, once every piece was compressed; the pieces are
  // given up on the way. False with the reason in `error` when a piece
  // could not be read or compressed; `stream` is unspecified then. Call it
  // once.
  bool Join(Bytes& stream, std::string& error);

 private:
  struct Piece {
    Bytes deflated;
    uint32_t adler = 1;
    std::string error;  // empty once compressed
  };
  const InputFile& file;
  uint64_t size;
  std::vector<Piece> pieces;
};

// Compresses the first `size` bytes of `file` into `stream` on this thread,
// adding to `progress` as it goes; at level 9 the bytes are those of
// PiecewiseCompression. The same input gives the same bytes on every run.
// False with the reason in `error` when the file cannot be read in full;
// `stream` is unspecified then.
bool CompressFile(const InputFile& file, uint64_t size, Strength strength, Bytes& stream,
                  ProgressCounter& progress, std::string& error);
