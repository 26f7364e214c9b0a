// What the packer writes after the streams of a new launcher: the padding,
// the piece index, the directory and the footer, in the records of
// payload_format.h and piece_index.h.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/archive/compress.h"
#include "packer/archive/layout.h"
#include "packer/host/byte_buffer.h"

// One entry as the tail records it.
struct PackedEntry {
  const std::string& encodedName;          // in the launcher's code page, at most 63 bytes
  uint64_t size;                           // inflated, below 4 GiB
  uint64_t packedSize;                     // of its stream
  const std::vector<StreamPiece>& pieces;  // where the launcher cuts the stream; none when it is not cut
};

// The piece index's records, in entry order.
Bytes PieceRecords(const std::vector<PackedEntry>& entries);

// The padding, the piece index of `records`, the directory and the footer
// for streams placed by `layout` after an image of `imageLength` bytes. The
// index is written even when no entry is cut: it tells the launcher that
// every entry without pieces is small.
Bytes PayloadTail(const std::vector<PackedEntry>& entries, const Bytes& records, const PayloadLayout& layout,
                  uint64_t imageLength);
