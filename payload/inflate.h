// The one decoder the launcher ships, for one entry's packed bytes: a zlib
// stream, or zstd frames, told apart by their own magic
// (payload/entry_codec.h).
#pragma once

#include <stdint.h>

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
