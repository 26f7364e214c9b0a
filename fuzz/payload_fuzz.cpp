// Feeds arbitrary bytes, taken as a whole launcher file, through the payload
// reading rules in the order the launcher applies them, and checks the
// promises each rule makes. The sanitizers catch any read outside the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "payload/inflate.h"
#include "payload/payload_format.h"

namespace {

// Entries that would inflate to more than this are skipped, so one input
// never costs more than a few milliseconds.
constexpr uint32_t kInflateCap = 1u << 20;

void Require(bool condition) {
  if (!condition) abort();
}

// Shift-JIS lead bytes, as code page 932 has them.
bool IsShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The view of the file that the launcher has: reads must start below 2 GiB,
// stay before the archive's end when the file is signed, and not run short.
struct FileView {
  const uint8_t* data;
  uint32_t size;
  uint32_t readLimit;

  const uint8_t* Read(uint32_t offset, uint32_t length) const {
    if (!RangeWithin(offset, length, readLimit) || !IsReadPosition(offset)) return nullptr;
    if (!RangeWithin(offset, length, size)) return nullptr;
    return data + offset;
  }
};

void CheckRangeWithin(uint32_t offset, uint32_t length, uint32_t end) {
  bool inside = static_cast<uint64_t>(offset) + length <= end;
  Require(RangeWithin(offset, length, end) == inside);
}

void CheckDirectoryLength(uint32_t count) {
  uint32_t length = 0xA5A5A5A5u;
  uint64_t wide = static_cast<uint64_t>(count) * ENTRY_RECORD_SIZE;
  bool fits = DirectoryLength(count, length);
  Require(fits == (wide <= UINT32_MAX));
  Require(fits ? length == wide : length == 0xA5A5A5A5u);
}

// A bare name holds no separator outside a double-byte character, so no
// byte of it can climb out of the directory it is joined to.
void CheckName(const PayloadEntry& entry) {
  char name[ENTRY_NAME_SIZE];
  memset(name, 0x7F, sizeof(name));
  bool copied = CopyEntryName(entry, name);
  Require(memchr(name, '\0', sizeof(name)) != nullptr);
  Require(copied == (memchr(entry.name, '\0', ENTRY_NAME_SIZE) != nullptr));
  if (!copied) {
    Require(name[0] == '\0');
    return;
  }
  Require(strcmp(name, entry.name) == 0);

  bool bare = IsBareEntryName(name, nullptr);
  bool plain = name[0] != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
               strpbrk(name, "\\/:") == nullptr;
  Require(bare == plain);
  bool bareShiftJis = IsBareEntryName(name, IsShiftJisLead);
  // Only a trail byte may look like a separator, so the double-byte reading
  // can accept more names than the single-byte one, never fewer.
  Require(!bare || bareShiftJis);
}

// The launcher's own inflater against zlib's, the reference: whatever zlib
// accepts, it accepts too, with the same bytes. It accepts a little more:
// a dynamic block header may declare up to 288 length and 32 distance
// codes, where zlib stops at 286 and 30.
void CheckInflation(const FileView& file, const PayloadEntry& entry) {
  const uint8_t* packed = file.Read(entry.offset, entry.packedSize);
  if (packed == nullptr || entry.size > kInflateCap) return;
  // Exact-size heap blocks, so an overrun by either side is caught; never
  // empty, as the launcher's blocks are never empty.
  std::vector<Bytef> input(packed, packed + entry.packedSize);
  std::vector<Bytef> output(entry.size);
  std::vector<Bytef> reference(entry.size);
  for (std::vector<Bytef>* block : {&input, &output, &reference}) {
    if (block->empty()) block->resize(1);
  }
  bool accepted = InflateEntryStream(input.data(), entry.packedSize, output.data(), entry.size);
  uLongf length = entry.size;
  if (uncompress(reference.data(), &length, input.data(), entry.packedSize) != Z_OK) return;
  Require(accepted);
  Require(memcmp(output.data(), reference.data(), length) == 0);
  for (uLongf i = length; i < entry.size; ++i) Require(output[i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  uint32_t fileSize = static_cast<uint32_t>(size);
  uint32_t headLength = fileSize < PE_HEADER_PROBE_SIZE ? fileSize : PE_HEADER_PROBE_SIZE;
  // A head buffer of its own makes any read past `headLength` a fault.
  std::vector<uint8_t> head(data, data + headLength);
  uint32_t end = ArchiveEnd(head.data(), headLength, fileSize);
  Require(end <= fileSize);
  FileView file = {data, fileSize, end != fileSize ? end : 0xFFFFFFFFu};

  const uint8_t* footerBytes = end >= FOOTER_SIZE ? file.Read(end - FOOTER_SIZE, FOOTER_SIZE) : nullptr;
  if (footerBytes == nullptr) return 0;
  PayloadFooter footer = DecodeFooter(footerBytes);
  unsigned char encoded[FOOTER_SIZE];
  EncodeFooter(footer, encoded);
  Require(memcmp(encoded, footerBytes, FOOTER_SIZE) == 0);
  CheckDirectoryLength(footer.entryCount);
  if (footer.magic != PAYLOAD_MAGIC) return 0;

  uint32_t directoryLength = 0;
  if (!DirectoryLength(footer.entryCount, directoryLength)) return 0;
  CheckRangeWithin(footer.directoryOffset, directoryLength, end);
  const uint8_t* directory = file.Read(footer.directoryOffset, directoryLength);
  if (directory == nullptr) return 0;
  for (uint32_t i = 0; i < footer.entryCount; ++i) {
    const uint8_t* record = directory + static_cast<size_t>(i) * ENTRY_RECORD_SIZE;
    PayloadEntry entry = DecodeEntry(record);
    CheckRangeWithin(entry.offset, entry.packedSize, end);
    CheckName(entry);
    CheckInflation(file, entry);
  }
  return 0;
}
