// The launcher's inflation rules on zlib's uncompress, for the benchmark's
// zlib variants: linked ahead of the launcher's library, it takes the place
// of payload/inflate.cpp.
#include <string.h>
#include <zlib.h>

#include "payload/inflate.h"

bool InflateEntryStream(const unsigned char* packed, uint32_t packedSize, unsigned char* inflated,
                        uint32_t size) {
  uLongf length = size;
  if (uncompress(inflated, &length, packed, packedSize) != Z_OK) return false;
  memset(inflated + length, 0, size - length);
  return true;
}
