// Where each part of a new launcher goes:
//   [image][stream 1]...[stream n][zero padding][piece index][directory][footer]
#pragma once

#include <stdint.h>

#include <vector>

// The launcher holds an entry it inflates whole (one of an archive made
// without a piece index) with its packed and inflated bytes in memory at
// once, in a 32-bit address space, so their sum is bounded. Measured under
// Wine with the launcher large-address-aware (bench/entry_limit.py): 1792
// MiB inflated from 1 MiB, and 992 MiB stored as 992 MiB, still extract;
// 1920 MiB from 1 MiB and 1024 MiB stored do not. The limit keeps a margin
// below that for other address-space layouts.
constexpr uint64_t ENTRY_MEMORY_LIMIT = 1536ull << 20;
constexpr const char* ENTRY_MEMORY_LIMIT_TEXT = "1536 MiB";

// An entry cut into pieces (payload/piece_index.h) is held a piece at a
// time; what bounds it is that each piece is written below 2 GiB in its
// file. Measured under Wine (bench/entry_limit.py --kind cut): 2048 MiB
// extracts, 2049 MiB does not.
constexpr uint64_t CUT_ENTRY_LIMIT = 2048ull << 20;
constexpr const char* CUT_ENTRY_LIMIT_TEXT = "2048 MiB";

// True when the launcher can extract an entry of `size` bytes whose stream
// is `packedSize` bytes long: `cut` into pieces, or whole.
inline bool LauncherCanHold(uint64_t size, uint64_t packedSize, bool cut) {
  if (cut) return size <= CUT_ENTRY_LIMIT;
  return size <= ENTRY_MEMORY_LIMIT && packedSize <= ENTRY_MEMORY_LIMIT - size;
}

struct PayloadLayout {
  std::vector<uint32_t> offsets;  // of each stream, in entry order
  uint32_t padding = 0;           // zero bytes between the last stream and the piece index
  uint32_t indexOffset = 0;
  uint32_t directoryOffset = 0;
  uint32_t fileLength = 0;        // of the whole launcher, a multiple of 8
};

// Places streams of `packedSizes` bytes after an image of `imageLength`
// bytes, and a piece index of `indexLength` bytes right before the
// directory. The padding makes the file's length a multiple of 8, so that a
// code-signing tool appends its certificate table right after the footer.
// False when any read the launcher makes (an entry, the index, the
// directory, the footer) would start at or beyond 2 GiB; `layout` is
// unspecified then.
[[nodiscard]] bool PlanLayout(uint64_t imageLength, const std::vector<uint64_t>& packedSizes, uint64_t indexLength,
                              PayloadLayout& layout);
