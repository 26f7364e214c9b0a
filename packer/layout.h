// Where each part of a new launcher goes:
//   [image][stream 1]...[stream n][zero padding][directory][footer]
#pragma once

#include <stdint.h>

#include <vector>

struct PayloadLayout {
  std::vector<uint32_t> offsets;  // of each stream, in entry order
  uint32_t padding = 0;           // zero bytes between the last stream and the directory
  uint32_t directoryOffset = 0;
  uint32_t fileLength = 0;        // of the whole launcher, a multiple of 8
};

// Places streams of `packedSizes` bytes after an image of `imageLength`
// bytes. The padding makes the file's length a multiple of 8, so that a
// code-signing tool appends its certificate table right after the footer.
// False when any read the launcher makes (an entry, the directory, the
// footer) would start at or beyond 2 GiB; `layout` is unspecified then.
bool PlanLayout(uint64_t imageLength, const std::vector<uint64_t>& packedSizes, PayloadLayout& layout);
