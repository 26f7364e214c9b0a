// The piece index: where a large entry's zlib stream may be cut, so that
// its parts inflate on their own and at once.
//
//   [streams][index records][index trailer][directory][footer]
//
// An entry that the packer cuts stays one valid zlib stream with its
// Adler-32: every piece but the last ends with a full flush (an empty stored
// block on a byte boundary), and no piece's matches reach back before its
// start. Any zlib inflater reads the stream whole; a reader that knows the
// index inflates each piece apart and writes it at its place in the file. A
// zstd entry is cut into larger pieces of whole frames (PIECE_FRAME_SIZE),
// recorded the same way.
//
// The index fills the room between the last stream and the directory, which
// the archive's layout leaves unread, so readers that follow the layout never
// see it. Its last 12 bytes, right before the directory, are its trailer:
// the record count, the Adler-32 of the records and PIECE_INDEX_TAG. Each
// 16-byte record names an entry by its place in the directory and one of its
// pieces: the piece's offset from the start of the entry's stream, its
// inflated size and the Adler-32 of those inflated bytes. An entry with no
// record is not cut and inflates whole, as in an archive with no index.
//
// No Windows is needed.
#pragma once

#include <stdint.h>

#include "payload/payload_format.h"

constexpr uint32_t PIECE_INDEX_TAG = 0x506E7342;  // bytes 42 73 6E 50, "BsnP"
constexpr uint32_t PIECE_RECORD_SIZE = 16;
constexpr uint32_t PIECE_TRAILER_SIZE = 12;

// The packer cuts an entry larger than this into pieces of this many
// inflated bytes, the last one shorter.
constexpr uint32_t PIECE_SIZE = 2u << 20;

// The largest piece a reader takes, inflated, and the most packed bytes such
// a piece can take (a stored deflate block adds 5 bytes to every 65535).
// They bound what one inflating thread holds.
constexpr uint32_t PIECE_SIZE_LIMIT = 4u << 20;
constexpr uint32_t PIECE_PACKED_LIMIT = PIECE_SIZE_LIMIT + PIECE_SIZE_LIMIT / 8192 + 64;

// The packer cuts a zstd entry larger than PIECE_SIZE into pieces of this
// many inflated bytes instead, the last one shorter: each piece one frame
// whose window spans it whole, since what a frame cannot reach back to it
// does not find (pieces of 2 MiB made the benchmark's set c 22% larger and
// an installer of PE files 52%); only what hardly shrinks it cuts into
// pieces of PIECE_SIZE. A frame piece inflates to at most
// PIECE_FRAME_SIZE_LIMIT bytes, the most a window of 2^25 bytes covers, and
// takes at most zstd's bound for that many bytes (a raw block adds 3 bytes
// to every 128 KiB; 1/256 is what zstd allows), with room for the frame's
// header and checksum.
constexpr uint32_t PIECE_FRAME_SIZE = 32u << 20;
constexpr uint32_t PIECE_FRAME_SIZE_LIMIT = PIECE_FRAME_SIZE;
constexpr uint32_t PIECE_FRAME_PACKED_LIMIT = PIECE_FRAME_SIZE_LIMIT + PIECE_FRAME_SIZE_LIMIT / 256 + 64;

// The two bytes that end a raw deflate stream where a piece ends on a byte
// boundary: a final block with fixed codes holding only its end code. A
// reader appends them to a piece that is not the entry's last, so that the
// inflater stops there.
constexpr uint32_t PIECE_END_SIZE = 2;
extern const unsigned char PIECE_END[PIECE_END_SIZE];

// Where an entry's stream begins its deflate data: after the two-byte zlib
// header, where its first piece starts.
constexpr uint32_t ZLIB_HEADER_SIZE = 2;
constexpr uint32_t ZLIB_TRAILER_SIZE = 4;  // the big-endian Adler-32

struct PieceRecord {
  uint32_t entry;   // the entry's place in the directory, from 0
  uint32_t offset;  // from the start of the entry's stream
  uint32_t size;    // inflated
  uint32_t adler;   // of the inflated bytes
};

struct PieceTrailer {
  uint32_t recordCount;
  uint32_t recordsAdler;  // Adler-32 of the recordCount x 16 record bytes
  uint32_t tag;
};

PieceRecord DecodePieceRecord(const unsigned char bytes[PIECE_RECORD_SIZE]);
void EncodePieceRecord(const PieceRecord& record, unsigned char bytes[PIECE_RECORD_SIZE]);
PieceTrailer DecodePieceTrailer(const unsigned char bytes[PIECE_TRAILER_SIZE]);
void EncodePieceTrailer(const PieceTrailer& trailer, unsigned char bytes[PIECE_TRAILER_SIZE]);

// Adler-32 of `length` bytes continuing from `adler` (1 for none yet).
uint32_t Adler32(uint32_t adler, const unsigned char* data, uint32_t length);

// The Adler-32 of two byte strings one after the other, from the Adler-32
// of each and the second one's length. Values whose halves are not below
// 65521 are no Adler-32 and give some other value.
uint32_t CombineAdler32(uint32_t first, uint32_t second, uint32_t secondLength);

// True for the two header bytes of a zlib stream this format allows: deflate
// with a window of at most 32 KiB, a header check that holds, no preset
// dictionary.
bool IsZlibHeader(const unsigned char header[ZLIB_HEADER_SIZE]);

// The Adler-32 that ends a zlib stream, stored most significant byte first.
uint32_t StreamAdlerOf(const unsigned char trailer[ZLIB_TRAILER_SIZE]);

// What the pieces of either kind are held to, one rule for every reader of
// the index: where the first starts in the entry's bytes, the fewest bytes
// the last takes (of a zlib stream, a final block and the Adler-32), the
// most bytes a piece inflates to, the most packed bytes it takes up to the
// next piece, and the most a last piece takes of the rest of its entry (of a
// zlib stream, with the Adler-32 after it). The limits bound what one
// decoding thread holds.
struct PieceLimits {
  uint32_t firstOffset;
  uint32_t leastLast;
  uint32_t size;
  uint32_t packed;
  uint32_t lastPacked;
};

// [0] for the pieces of a zlib stream, [1] for frame pieces (PiecesAreFrames).
extern const PieceLimits PIECE_LIMITS[2];

inline const PieceLimits& PieceLimitsOf(bool frames) { return PIECE_LIMITS[frames ? 1 : 0]; }

// The pieces of one entry: records [first, first + count) of the index.
// `count` is 0 for an entry that is not cut.
struct EntryPieces {
  uint32_t first;
  uint32_t count;
};

// Where entry `entry`'s records lie among `recordCount` records that the
// index's own checks passed (ReadPieceIndex): they are grouped by entry in
// directory order.
EntryPieces FindEntryPieces(const unsigned char* records, uint32_t recordCount, uint32_t entry);

// True when the pieces can be the cuts of `entry`'s packed bytes: the first
// starts right after the zlib header of a zlib stream, or at the entry's
// start where the entry is zstd frames (each piece then its own frames:
// PiecesAreFrames); each starts after the one before it and takes at most
// the packed bytes its kind's PieceLimits allow, the last leaves room for a
// final block and the Adler-32 inside packedSize (for frames, at least one
// byte), every piece inflates to between 1 byte and its kind's limit and
// together they make `entry.size`. False otherwise: the entry is then
// damaged, as one whose stream fails to inflate is. `streamAdler` then
// holds the Adler-32 a zlib stream must end with, the piece Adler-32s
// combined.
bool CheckEntryPieces(const PayloadEntry& entry, const unsigned char* records, const EntryPieces& pieces,
                      uint32_t& streamAdler);

// True when the entry's first piece starts at the entry's start: its pieces
// are zstd frames. For pieces that CheckEntryPieces passed.
bool PiecesAreFrames(const unsigned char* records, const EntryPieces& pieces);

// The packed bytes that piece `index` of `pieces` takes: up to the next
// piece, and for the last up to the end of the stream, at most the
// `lastPacked` bytes of its kind's PieceLimits, which is all that such a
// piece can take. For pieces that CheckEntryPieces passed.
uint32_t PiecePackedSpan(const PayloadEntry& entry, const unsigned char* records, const EntryPieces& pieces,
                         uint32_t index);
