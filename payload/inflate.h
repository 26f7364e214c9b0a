// The one inflater the launcher ships, for one entry's zlib stream.
#pragma once

#include <stdint.h>

// Inflates the zlib stream (RFC 1950) at the start of the `packedSize` bytes
// at `packed` into the `size` bytes at `inflated`. True when the stream is
// whole, has no preset dictionary, inflates to at most `size` bytes and its
// Adler-32 matches; bytes after the stream's end are ignored, and when it
// inflates to fewer than `size` bytes the rest of `inflated` is zero-filled.
// False otherwise, also when the inflater's state cannot be allocated;
// `inflated` holds unspecified bytes then. Needs no Windows.
bool InflateEntryStream(const unsigned char* packed, uint32_t packedSize, unsigned char* inflated,
                        uint32_t size);
