// The zstd launcher's decoder for an entry made of zstd frames
// (payload/entry_codec.h). The zlib launcher has none, and refuses such an
// entry as a damaged one (payload/inflate.h).
#pragma once

#include <stdint.h>

// Decodes the frames filling the `packedSize` bytes at `packed` into the
// `size` bytes at `inflated`. True when every frame passes
// CheckZstdFrameHeader, decodes whole to its content size with a matching
// checksum, and the frames fill exactly `packedSize` bytes and `size` bytes;
// never writes past `size`. False otherwise, also when the decoder's state
// cannot be allocated; `inflated` holds
// unspecified bytes then. Needs no Windows.
bool DecodeZstdFrames(const unsigned char* packed, uint32_t packedSize, unsigned char* inflated, uint32_t size);
