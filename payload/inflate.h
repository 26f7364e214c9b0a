// The one decoder the launcher ships, for one entry's packed bytes: a zlib
// stream, or zstd frames, told apart by their own magic
// (payload/entry_codec.h).
#pragma once

#include <stdint.h>

#include "payload/piece_index.h"

// Inflates the zlib stream (RFC 1950) at the start of the `packedSize` bytes
// at `packed` into the `size` bytes at `inflated`. True when the stream is
// whole, has no preset dictionary, inflates to at most `size` bytes and its
// Adler-32 matches; bytes after the stream's end are ignored, and when it
// inflates to fewer than `size` bytes the rest of `inflated` is zero-filled.
// False otherwise, also when the inflater's state cannot be allocated;
// `inflated` holds unspecified bytes then.
//
// Built twice. In the zstd launcher's build (PAYLOAD_DECODES_ZSTD), bytes
// that open with a zstd frame's magic are decoded by DecodeZstdFrames instead
// (payload/zstd_frames.h), whose rules are stricter: the frames fill
// `packedSize` and `size` exactly. The zlib launcher's build stays as small
// as it was and refuses them as zlib does: no zlib header starts with the
// magic's first two bytes. Needs no Windows.
bool InflateEntryStream(const unsigned char* packed, uint32_t packedSize, unsigned char* inflated,
                        uint32_t size);

// What InflatePiece is told of a piece's place in its entry; a lone piece is
// both first and last.
enum PiecePlace : unsigned {
  PIECE_FIRST = 1,   // its bytes start at the entry's start, with a zlib stream's header
  PIECE_LAST = 2,    // its stream ends in it, with the Adler-32 after it
  PIECE_FRAMES = 4,  // the entry is zstd frames (PiecesAreFrames)
};

// Inflates one piece of a cut entry (piece_index.h): the `length` bytes at
// `packed`, followed by PIECE_END_SIZE bytes of room that the call may
// write, into exactly `piece.size` bytes at `inflated`, whose Adler-32 must
// be `piece.adler`. Of a zlib stream, the first piece starts with a header
// IsZlibHeader passes, every other but the last ends on the block boundary
// where the next starts, and the last ends the stream with `streamAdler`
// right after it. Of zstd frames (PIECE_FRAMES), the piece is frames that
// DecodeZstdFrames takes, in the zstd launcher's build only; the zlib
// launcher's refuses them. False otherwise, also when the inflater's state
// cannot be allocated; `inflated` holds unspecified bytes then.
bool InflatePiece(unsigned char* packed, uint32_t length, unsigned place, uint32_t streamAdler,
                  const PieceRecord& piece, unsigned char* inflated);
