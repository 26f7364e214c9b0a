// Which codec an entry's packed bytes are in, and the archive's rules for a
// zstd entry. An entry carries no codec field: its bytes say it themselves,
// so the directory record keeps its layout and a launcher that knows only
// zlib reads every archive it ever could.
//
// A zstd entry is one or more zstd frames (RFC 8878) back to back, filling
// the entry's `packedSize` exactly, whose content sizes add up to its
// `size`. Each frame states its content size, carries its checksum, needs no
// dictionary, and has a window no larger than its content, so that no
// decoder ever needs more memory than the entry's own bytes. The rules here
// read frame headers only; they need no decoder and no Windows.
#pragma once

#include <stdint.h>

enum EntryCodec {
  ENTRY_CODEC_ZLIB,
  ENTRY_CODEC_ZSTD,
};

// Bytes 28 B5 2F FD open every zstd frame. No zlib stream opens with them:
// 28 B5 fails zlib's header check (FCHECK).
constexpr uint32_t ZSTD_FRAME_MAGIC = 0xFD2FB528u;

// ENTRY_CODEC_ZSTD when the bytes open with a zstd frame's magic, else
// ENTRY_CODEC_ZLIB (also for fewer than 4 bytes): the zlib inflater then
// judges them.
EntryCodec EntryCodecOf(const unsigned char* packed, uint32_t packedSize);

// The longest frame header: magic, descriptor, window, a 4-byte dictionary
// id and an 8-byte content size.
constexpr uint32_t ZSTD_FRAME_HEADER_MAX = 18;

enum ZstdFrameFault {
  ZSTD_FRAME_OK = 0,
  ZSTD_FRAME_NOT_A_FRAME,        // no zstd frame magic: also a skippable frame
  ZSTD_FRAME_HEADER_CUT,         // the bytes end inside the frame header
  ZSTD_FRAME_RESERVED_BIT,       // a bit the format reserves is set
  ZSTD_FRAME_NO_CONTENT_SIZE,
  ZSTD_FRAME_CONTENT_TOO_LARGE,  // more than the entry has left to fill
  ZSTD_FRAME_WINDOW_TOO_LARGE,   // a window larger than the frame's content
  ZSTD_FRAME_DICTIONARY,         // it names a dictionary
  ZSTD_FRAME_NO_CHECKSUM,
};

// Reads the header of the frame at the start of the `length` bytes at
// `bytes` and applies the rules above to it, with `room` bytes of the entry
// left to fill. On ZSTD_FRAME_OK `contentSize` holds the frame's content
// size, at most `room`; otherwise it is unchanged.
ZstdFrameFault CheckZstdFrameHeader(const unsigned char* bytes, uint32_t length, uint32_t room,
                                    uint32_t& contentSize);
