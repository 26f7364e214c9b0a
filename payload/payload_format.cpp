/*
 * Turns the footer and directory records into structs and back, field by field at fixed offsets,
 * and holds the rules for names and for where the archive ends. ArchiveEnd walks the executable's
 * headers to the certificate table and checks each step against the bytes at hand. Whatever it
 * cannot follow makes it fall back to the file's size, so an image without such a table needs no
 * case of its own.
 */
#include "payload/payload_format.h"

#include <string.h>

#include "payload/byte_order.h"
#include "payload/pe_layout.h"
#include "payload/pe_probe.h"

PayloadFooter DecodeFooter(const unsigned char bytes[FOOTER_SIZE]) {
  PayloadFooter footer;
  footer.payloadStart = Load32(bytes);
  footer.entryCount = Load32(bytes + 4);
  footer.directoryOffset = Load32(bytes + 8);
  footer.magic = Load32(bytes + 12);
  return footer;
}

PayloadEntry DecodeEntry(const unsigned char bytes[ENTRY_RECORD_SIZE]) {
  PayloadEntry entry;
  entry.offset = Load32(bytes);
  entry.packedSize = Load32(bytes + 4);
  entry.size = Load32(bytes + 8);
  memcpy(entry.name, bytes + 12, ENTRY_NAME_SIZE);
  return entry;
}

void EncodeFooter(const PayloadFooter& footer, unsigned char bytes[FOOTER_SIZE]) {
  Store32(bytes, footer.payloadStart);
  Store32(bytes + 4, footer.entryCount);
  Store32(bytes + 8, footer.directoryOffset);
  Store32(bytes + 12, footer.magic);
}

void EncodeEntry(const PayloadEntry& entry, unsigned char bytes[ENTRY_RECORD_SIZE]) {
  Store32(bytes, entry.offset);
  Store32(bytes + 4, entry.packedSize);
  Store32(bytes + 8, entry.size);
  memcpy(bytes + 12, entry.name, ENTRY_NAME_SIZE);
}

bool DirectoryLength(uint32_t entryCount, uint32_t& length) {
  // Dividing first keeps the product from wrapping. The largest count that passes is 56512727,
  // which gives 4294967252 bytes; one more record would pass 4294967295.
  if (entryCount > UINT32_MAX / ENTRY_RECORD_SIZE) return false;
  length = entryCount * ENTRY_RECORD_SIZE;
  return true;
}

bool CopyEntryName(const PayloadEntry& entry, char out[ENTRY_NAME_SIZE]) {
  for (uint32_t i = 0; i < ENTRY_NAME_SIZE; ++i) {
    out[i] = entry.name[i];
    if (entry.name[i] == '\0') return true;
  }
  // All 64 bytes have been copied without a NUL by now, so `out` would not be a string if left as
  // it is.
  out[0] = '\0';
  return false;
}

bool IsInstallerName(const char* name, LeadBytePredicate isLeadByte) {
  const char* dot = nullptr;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '.') dot = p;
    // A trail byte is skipped, and with it any lead byte right before the
    // terminator, so no double-byte character counts as one of ".exe".
    if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') ++p;
  }
  if (dot == nullptr) return false;
  const char kExtension[] = ".exe";
  // The array's size counts its NUL, so the fifth comparison demands that the name ends there:
  // "a.exe1" fails on '1'. A shorter extension fails at its own NUL, before anything past it is
  // read.
  for (size_t i = 0; i < sizeof(kExtension); ++i) {
    char c = dot[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

// The probe of pe_probe.h is defined here rather than in a file of its own:
// linked from this object it keeps its place in the launcher's code, and the
// launcher its bytes.
namespace {

// Bounds-checked view of the header bytes.
struct HeadView {
  const unsigned char* bytes;
  size_t length;
  // Subtracting after the first test avoids `offset + count`, which could wrap where size_t has 32
  // bits.
  bool Has(size_t offset, size_t count) const { return offset <= length && count <= length - offset; }
};

}  // namespace

uint32_t ArchiveEnd(const unsigned char* head, size_t headLength, uint32_t fileSize) {
  HeadView view = {head, headLength};
  if (!view.Has(0, 64) || head[0] != 'M' || head[1] != 'Z') return fileSize;
  size_t pe = Load32(head + PE_NEW_HEADER_FIELD);
  // The header offset comes from the file and can be any 32-bit value. The 2 extra bytes cover the
  // optional header's magic, read below.
  if (!view.Has(pe, 4 + PE_COFF_HEADER_SIZE + 2) || Load32(head + pe) != PE_SIGNATURE) return fileSize;
  size_t optional = OptionalHeaderOffset(static_cast<uint32_t>(pe));
  uint16_t magic = Load16(head + optional);
  bool pe32Plus = magic == PE32_PLUS_MAGIC;
  size_t countAt = optional + DirectoryCountOffset(pe32Plus);
  if (magic != PE32_MAGIC && !pe32Plus) return fileSize;
  // The count must exceed the security entry's index, or the image has no such entry and the bytes
  // there mean something else.
  if (!view.Has(countAt, PE_DIRECTORY_COUNT_SIZE) || Load32(head + countAt) <= PE_DIRECTORY_SECURITY) return fileSize;
  size_t entryAt = countAt + PE_DIRECTORY_COUNT_SIZE + PE_DIRECTORY_SECURITY * PE_DATA_DIRECTORY_SIZE;
  if (!view.Has(entryAt, PE_DATA_DIRECTORY_SIZE)) return fileSize;
  // Unlike the other data directories, this one holds a file offset and not a virtual address, so
  // it can be compared with the file's size.
  uint32_t tableOffset = Load32(head + entryAt);
  uint32_t tableSize = Load32(head + entryAt + 4);
  // Only a table that reaches exactly to the file's end moves the archive's end. In a file of
  // 10000 bytes, a table at 9000 of 1000 bytes gives 9000; one of 900 bytes leaves 100 after it
  // and gives 10000.
  bool closesFile = tableOffset != 0 && tableSize != 0 && tableOffset <= fileSize &&
                    fileSize - tableOffset == tableSize;
  return closesFile ? tableOffset : fileSize;
}
