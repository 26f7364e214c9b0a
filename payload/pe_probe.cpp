/*
 * ArchiveEnd follows the offsets from the DOS header to the security directory's entry, testing
 * each range against the bytes at hand before it loads from it. The first test that fails ends the
 * search with the file's size.
 */
#include "payload/pe_probe.h"

#include "payload/byte_order.h"
#include "payload/pe_layout.h"

namespace {

// Bounds-checked view of the header bytes.
struct HeadView {
  const unsigned char* bytes;
  size_t length;
  // The subtraction runs only once offset <= length holds, so it cannot wrap: of 1024 bytes,
  // offset 1020 with count 8 fails, as 8 > 4.
  bool Has(size_t offset, size_t count) const { return offset <= length && count <= length - offset; }
};

}  // namespace

uint32_t ArchiveEnd(const unsigned char* head, size_t headLength, uint32_t fileSize) {
  HeadView view = {head, headLength};
  if (!view.Has(0, 64) || head[0] != 'M' || head[1] != 'Z') return fileSize;
  size_t pe = Load32(head + PE_NEW_HEADER_FIELD);
  if (!view.Has(pe, 4 + PE_COFF_HEADER_SIZE + 2) || Load32(head + pe) != PE_SIGNATURE) return fileSize;
  size_t optional = OptionalHeaderOffset(static_cast<uint32_t>(pe));
  uint16_t magic = Load16(head + optional);
  bool pe32Plus = magic == PE32_PLUS_MAGIC;
  size_t countAt = optional + DirectoryCountOffset(pe32Plus);
  if (magic != PE32_MAGIC && !pe32Plus) return fileSize;
  if (!view.Has(countAt, PE_DIRECTORY_COUNT_SIZE) || Load32(head + countAt) <= PE_DIRECTORY_SECURITY) return fileSize;
  // For a PE32+ image with its signature at 128, optional is 152, countAt 260 and entryAt 260 + 4
  // + 32 = 296.
  size_t entryAt = countAt + PE_DIRECTORY_COUNT_SIZE + PE_DIRECTORY_SECURITY * PE_DATA_DIRECTORY_SIZE;
  if (!view.Has(entryAt, PE_DATA_DIRECTORY_SIZE)) return fileSize;
  uint32_t tableOffset = Load32(head + entryAt);
  uint32_t tableSize = Load32(head + entryAt + 4);
  bool closesFile = tableOffset != 0 && tableSize != 0 && tableOffset <= fileSize &&
                    fileSize - tableOffset == tableSize;
  return closesFile ? tableOffset : fileSize;
}
