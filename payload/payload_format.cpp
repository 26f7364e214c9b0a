#include "payload/payload_format.h"

#include <string.h>

namespace {

uint32_t LoadLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLE32(uint32_t value, unsigned char* p) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace

PayloadFooter DecodeFooter(const unsigned char bytes[FOOTER_SIZE]) {
  PayloadFooter footer;
  footer.payloadStart = LoadLE32(bytes);
  footer.entryCount = LoadLE32(bytes + 4);
  footer.directoryOffset = LoadLE32(bytes + 8);
  footer.magic = LoadLE32(bytes + 12);
  return footer;
}

PayloadEntry DecodeEntry(const unsigned char bytes[ENTRY_RECORD_SIZE]) {
  PayloadEntry entry;
  entry.offset = LoadLE32(bytes);
  entry.packedSize = LoadLE32(bytes + 4);
  entry.size = LoadLE32(bytes + 8);
  memcpy(entry.name, bytes + 12, ENTRY_NAME_SIZE);
  return entry;
}

void EncodeFooter(const PayloadFooter& footer, unsigned char bytes[FOOTER_SIZE]) {
  StoreLE32(footer.payloadStart, bytes);
  StoreLE32(footer.entryCount, bytes + 4);
  StoreLE32(footer.directoryOffset, bytes + 8);
  StoreLE32(footer.magic, bytes + 12);
}

void EncodeEntry(const PayloadEntry& entry, unsigned char bytes[ENTRY_RECORD_SIZE]) {
  StoreLE32(entry.offset, bytes);
  StoreLE32(entry.packedSize, bytes + 4);
  StoreLE32(entry.size, bytes + 8);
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

bool IsBareEntryName(const char* name, LeadBytePredicate isLeadByte) {
  if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (isLeadByte != nullptr && isLeadByte(byte) && p[1] != '\0') {
      ++p;  // the trail byte may be 0x5C without being a separator
      continue;
    }
    if (byte == '\\' || byte == '/' || byte == ':') return false;
  }
  return true;
}
