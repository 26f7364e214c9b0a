/*
 * Places the parts front to back in 64-bit arithmetic and narrows the results to 32 bits. An
 * offset too large for that also pushes the footer past the limit, so the plan is refused.
 */
#include "packer/archive/layout.h"

#include "payload/payload_format.h"

bool PlanLayout(uint64_t imageLength, const std::vector<uint64_t>& packedSizes, uint64_t indexLength,
                PayloadLayout& layout) {
  layout.offsets.clear();
  uint64_t position = imageLength;
  for (uint64_t packedSize : packedSizes) {
    layout.offsets.push_back(static_cast<uint32_t>(position));
    position += packedSize;
  }
  uint64_t tail = static_cast<uint64_t>(packedSizes.size()) * ENTRY_RECORD_SIZE + FOOTER_SIZE;
  // The outer remainder turns 8 into 0 when the length already fits. An unpadded length of 1003
  // leaves 3, so 5 bytes bring it to 1008.
  uint64_t padding = (8 - (position + indexLength + tail) % 8) % 8;
  uint64_t indexOffset = position + padding;
  uint64_t directoryOffset = indexOffset + indexLength;
  uint64_t footerOffset = directoryOffset + tail - FOOTER_SIZE;
  // The footer is read last and lies furthest out: below the limit, every
  // other read is too.
  if (footerOffset >= READ_POSITION_LIMIT) return false;
  layout.padding = static_cast<uint32_t>(padding);
  layout.indexOffset = static_cast<uint32_t>(indexOffset);
  layout.directoryOffset = static_cast<uint32_t>(directoryOffset);
  layout.fileLength = static_cast<uint32_t>(footerOffset + FOOTER_SIZE);
  return true;
}
