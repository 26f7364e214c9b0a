// One complete zlib stream per file, as any zlib inflater reads it, and
// where the launcher may cut it to inflate its pieces apart.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "packer/host/byte_buffer.h"
#include "packer/host/host_files.h"
#include "payload/piece_index.h"

enum class Strength {
  LEVEL_9,  // zlib's maximum level: streams start 78 DA
  BEST,     // smaller streams, as plain zlib streams as level 9's, at far more time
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

// Level 9 compresses a file in units of this many bytes, apart, so that
// threads can share one large file.
constexpr size_t COMPRESS_PIECE_SIZE = 256 * 1024;
static_assert(PIECE_SIZE % COMPRESS_PIECE_SIZE == 0, "a launcher's piece is made of whole units");

// Where the launcher may cut an entry's stream (piece_index.h): the offset
// of a piece from the start of the stream, its inflated size and their
// Adler-32.
struct StreamPiece {
  uint32_t offset;
  uint32_t size;
  uint32_t adler;
};

// A file's level-9 stream made of units that any threads compress in any
// order, then joined into one zlib stream: each unit is deflated on its own
// and ends on a byte boundary with a sync flush, but for the last, which
// ends the stream. A file larger than PIECE_SIZE is cut into pieces of that
// size that the launcher inflates apart: a unit that starts a piece is not
// primed, and the unit before it ends with a full flush. Every other unit is
// primed with the 32 KiB before it, so its matches reach back as far as a
// one-piece stream's. One Adler-32 covers the whole file. The bytes depend
// on the file alone: not on the threads, their order or the host.
class PiecewiseCompression {
 public:
  // Prepares for the first `size` bytes of `file`, which must stay open
  // until the last unit is compressed.
  PiecewiseCompression(const InputFile& file, uint64_t size);

  // At least one, also for an empty file.
  size_t PieceCount() const { return units.size(); }

  // Compresses unit `index`, adding its length to `progress`. Distinct
  // units may be compressed at once.
  void CompressPiece(size_t index, ProgressCounter& progress);

  // The whole zlib stream, once every unit was compressed, and for a file
  // that is cut the launcher's pieces (none otherwise); the units are given
  // up on the way. The fault when a unit could not be read or compressed;
  // `stream` and `pieces` are unspecified then. Call it once.
  [[nodiscard]] Fault Join(Bytes& stream, std::vector<StreamPiece>& pieces);

 private:
  struct Unit {
    Bytes deflated;
    uint32_t adler = 1;
    std::string error;  // empty once compressed
  };
  const InputFile& file;
  uint64_t size;
  std::vector<Unit> units;
};

// Whether an entry of `size` bytes is cut into pieces for the launcher.
inline bool IsCut(uint64_t size) { return size > PIECE_SIZE; }

// How many parts of `part` bytes the compressors cut a file of `size` bytes
// into, the last one shorter: one also for an empty file.
inline size_t PartCount(uint64_t size, uint64_t part) {
  return size == 0 ? 1 : static_cast<size_t>((size + part - 1) / part);
}

// The length of part `index` of those.
inline uint64_t PartLength(uint64_t size, size_t index, uint64_t part) {
  const uint64_t start = static_cast<uint64_t>(index) * part;
  return size - start < part ? size - start : part;
}

// Compresses the first `size` bytes of `file` into `stream` on this thread,
// adding to `progress` as it goes, and the launcher's pieces into
// `pieces`; at level 9 the bytes are those of PiecewiseCompression. The same
// input gives the same bytes on every run. The fault when the file cannot be
// read in full; `stream` and `pieces` are unspecified then.
[[nodiscard]] Fault CompressFile(const InputFile& file, uint64_t size, Strength strength, Bytes& stream,
                                 std::vector<StreamPiece>& pieces, ProgressCounter& progress);
