#include "payload/payload_format.h"

#include <string.h>

#include "payload/byte_order.h"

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
  if (entryCount > UINT32_MAX / ENTRY_RECORD_SIZE) return false;
  length = entryCount * ENTRY_RECORD_SIZE;
  return true;
}

bool CopyEntryName(const PayloadEntry& entry, char out[ENTRY_NAME_SIZE]) {
  const void* end = memchr(entry.name, '\0', ENTRY_NAME_SIZE);
  if (end == nullptr) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, entry.name, static_cast<const char*>(end) - entry.name + 1);
  return true;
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
  for (size_t i = 0; i < sizeof(kExtension); ++i) {
    char c = dot[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}
