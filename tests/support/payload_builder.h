// Builds payload archives for tests: an image (any bytes) followed by one
// zlib stream per entry, the directory and the footer, laid out exactly as
// the packer lays them out. Fields can be overridden to make malformed
// archives. Portable: used by the host tests and the Windows tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "payload/payload_format.h"
#include "payload/piece_index.h"

using Bytes = std::vector<unsigned char>;

struct TestEntry {
  std::string name;         // copied into the 64-byte field (cut at 64 bytes, unterminated then)
  Bytes content;
  // When set, used as the stored stream instead of compressing `content`.
  bool rawStream = false;
  Bytes stream;
  // When non-negative, stored in the record instead of the real value.
  int64_t sizeOverride = -1;
  int64_t packedSizeOverride = -1;
  int64_t offsetOverride = -1;
  // When non-zero, the stream is cut into independent pieces of this many
  // inflated bytes (a full flush at each boundary), recorded in the piece
  // index. `pieces` then holds them as recorded: the builder fills it, unless
  // the test gives records of its own there (their `entry` is filled in).
  uint32_t pieceSize = 0;
  std::vector<PieceRecord> pieces;
};

struct TestArchive {
  Bytes image;  // what precedes the payload, e.g. the launcher executable
  std::vector<TestEntry> entries;
  int64_t entryCountOverride = -1;
  int64_t directoryOffsetOverride = -1;
  uint32_t magic = PAYLOAD_MAGIC;
  // The piece index of the cut entries, between the streams and the
  // directory; written as the packer writes it, trailer included, even with
  // no entry cut.
  bool pieceIndex = false;
  int64_t pieceCountOverride = -1;  // stored in the trailer instead
  bool spoilRecordsAdler = false;
};

// zlib stream of `data` at `level`, in one piece.
Bytes Compress(const Bytes& data, int level = 9);

// zlib stream of `data` at level 9 cut into independent pieces of
// `pieceSize` inflated bytes, with their records (entry 0) in `pieces`.
Bytes CompressInPieces(const Bytes& data, uint32_t pieceSize, std::vector<PieceRecord>& pieces);
Bytes BuildArchive(const TestArchive& archive);
Bytes ToBytes(const std::string& text);

// The one builder of PE headers for tests: as much of a PE32 or PE32+
// image as the readers look at, every field a test varies named here. The
// offsets are written out, not taken from the product, so that a fault in
// the product's layout cannot hide in the fixture.
struct TestPeHeaders {
  bool dosMagic = true;             // "MZ", else "ZM"
  uint16_t magic = 0x10B;           // the optional header's: PE32; 0x20B for PE32+
  uint32_t peOffset = 0x80;         // e_lfanew
  uint32_t signature = 0x00004550;  // "PE\0\0"
  uint32_t directoryCount = 16;

  constexpr size_t OptionalHeaderAt() const { return peOffset + 4 + 20; }
  // The data directories, 8 bytes each, right after their count.
  constexpr size_t DirectoriesAt() const { return OptionalHeaderAt() + (magic == 0x20B ? 108 : 92) + 4; }

  // `length` bytes, zero but for the DOS header and, when e_lfanew leaves
  // room for them, the signature, the magic and the directory count.
  Bytes Build(size_t length) const;
};

// TestPeHeaders' defaults padded with zeros to `length` bytes (at least
// 512): good enough as a stub image.
Bytes PeImage(size_t length = 1024);

// Appends `table` to `file` and points the PE security directory at it, as
// a code-signing tool does.
void AppendCertificateTable(Bytes& file, const Bytes& table);
