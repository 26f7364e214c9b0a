/*
 * Reads the headers of a PE executable, judges whether it can serve as a stub, exchanges its
 * resource section and sums the image's checksum. ReadPeHeaders fills a PeHeaders that the
 * functions for queries, checks and replacement work from instead of parsing again. StubFault has
 * to accept the headers before ReplaceResources is called, because the latter relies, without
 * checking, on resources that start their section and are followed by at most the relocations. The
 * replaced image has new addresses and offsets, so its headers must be read again before they are
 * used.
 */
#include "packer/pe_image.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

constexpr uint32_t kPe32Magic = 0x10B;
constexpr uint32_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kMaxDirectories = 16;

bool Within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The table follows the fixed fields, which are 16 bytes longer in PE32+ because of its 64-bit
// sizes.
uint32_t DirectoriesOffset(const PeHeaders& pe) { return pe.optionalHeader + (pe.pe32Plus ? 112 : 96); }

// The extent in memory of a section, which the loader takes from its
// virtual size, or from its raw size when that is 0.
uint32_t MappedSize(const PeSection& section) {
  return section.virtualSize != 0 ? section.virtualSize : section.rawSize;
}

// Index of the first section that holds `rva`, or -1. A section at 0x3000 of size 0x200 holds
// 0x31FF but not 0x3200.
int SectionAt(const PeHeaders& pe, uint32_t rva) {
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    const PeSection& section = pe.sections[i];
    if (rva >= section.virtualAddress && rva - section.virtualAddress < MappedSize(section)) return static_cast<int>(i);
  }
  return -1;
}

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "0x%X", value);
  return text;
}

std::string SectionFault(const PeHeaders& pe) {
  for (size_t i = 1; i < pe.sections.size(); ++i) {
    // The sum is taken in 64 bits, since it can pass 4 GiB. Besides the order, this rules out
    // overlaps.
    if (pe.sections[i].virtualAddress <
        static_cast<uint64_t>(pe.sections[i - 1].virtualAddress) + MappedSize(pe.sections[i - 1])) {
      return "has sections that are not in address order";
    }
  }
  PeDataDirectory resources = Directory(pe, PE_DIRECTORY_RESOURCE);
  int index = resources.address == 0 ? -1 : SectionAt(pe, resources.address);
  if (index < 0) return "has no resource section";
  const PeSection& section = pe.sections[index];
  // The whole section gets replaced, so anything in front of the resources would be lost.
  if (resources.address != section.virtualAddress) return "has resources that do not start their section";
  size_t following = pe.sections.size() - 1 - index;
  PeDataDirectory relocations = Directory(pe, PE_DIRECTORY_BASE_RELOCATION);
  // Relocations are the one kind of section that ReplaceResources moves; it corrects their
  // directory entry, which must therefore start that section and fit in it.
  bool onlyRelocations = following == 1 && relocations.address != 0 &&
                         relocations.address == pe.sections[index + 1].virtualAddress &&
                         relocations.size <= MappedSize(pe.sections[index + 1]);
  if (following > 1 || (following == 1 && !onlyRelocations)) {
    return "has sections after its resources (" + pe.sections[index + 1].name +
           ") that cannot be moved; link it with the resources last";
  }
  // Everything before the resources' data stays where it is.
  for (int i = 0; i < index; ++i) {
    const PeSection& before = pe.sections[i];
    if (before.rawSize != 0 && static_cast<uint64_t>(before.rawOffset) + before.rawSize > section.rawOffset) {
      return "has section data after its resources' data (" + before.name + ")";
    }
  }
  return "";
}

// Writes only sizes and positions; name and flags stay as they are in the header bytes, so a
// header that changes slots must be copied whole first.
void StoreSection(Bytes& image, const PeSection& section) {
  unsigned char* header = &image[section.headerOffset];
  Store32(header + 8, section.virtualSize);
  Store32(header + 12, section.virtualAddress);
  Store32(header + 16, section.rawSize);
  Store32(header + 20, section.rawOffset);
}

void StoreDirectory(Bytes& image, const PeHeaders& pe, int index, const PeDataDirectory& directory) {
  Store32(&image[DirectoriesOffset(pe) + index * 8], directory.address);
  Store32(&image[DirectoriesOffset(pe) + index * 8 + 4], directory.size);
}

}  // namespace

// `head` need be only the start of the file: offsets are checked against `length`, and section
// data is not touched. StubFault compares the sections with the file's size.
std::string ReadPeHeaders(const unsigned char* head, size_t length, PeHeaders& pe) {
  pe = PeHeaders();
  if (length < 0x40 || head[0] != 'M' || head[1] != 'Z') return "is no Windows executable (no MZ header)";
  uint32_t peOffset = Load32(head + 0x3C);
  if (!Within(peOffset, 4 + kCoffHeaderSize + 2, length) || Load32(head + peOffset) != 0x00004550) {
    return "is no PE executable (no PE header within its first " + std::to_string(length) + " bytes)";
  }
  const unsigned char* coff = head + peOffset + 4;
  uint32_t sectionCount = Load16(coff + 2);
  uint32_t optionalSize = Load16(coff + 16);
  pe.optionalHeader = peOffset + 4 + kCoffHeaderSize;
  if (!Within(pe.optionalHeader, optionalSize, length) || optionalSize < 2) return "has a cut optional header";
  uint32_t magic = Load16(head + pe.optionalHeader);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return "has an optional header of unknown kind " + Hex(magic);
  pe.pe32Plus = magic == kPe32PlusMagic;
  uint32_t directoryCountOffset = pe.optionalHeader + (pe.pe32Plus ? 108 : 92);
  // This covers every fixed field read below, and the directory count, which is the last 4 bytes
  // before the directories.
  if (optionalSize < DirectoriesOffset(pe) - pe.optionalHeader) return "has a cut optional header";
  const unsigned char* optional = head + pe.optionalHeader;
  pe.sectionAlignment = Load32(optional + 32);
  pe.fileAlignment = Load32(optional + 36);
  pe.sizeOfHeaders = Load32(optional + 60);
  uint32_t directoryCount = std::min(Load32(head + directoryCountOffset), kMaxDirectories);
  if (DirectoriesOffset(pe) + directoryCount * 8 > pe.optionalHeader + optionalSize) return "has a cut optional header";
  for (uint32_t i = 0; i < directoryCount; ++i) {
    const unsigned char* entry = head + DirectoriesOffset(pe) + i * 8;
    pe.directories.push_back({Load32(entry), Load32(entry + 4)});
  }
  uint32_t table = pe.optionalHeader + optionalSize;
  if (!Within(table, static_cast<uint64_t>(sectionCount) * kSectionHeaderSize, length)) {
    return "has a section table beyond its first " + std::to_string(length) + " bytes";
  }
  pe.headersEnd = table + sectionCount * kSectionHeaderSize;
  // Starting from the headers gives an image without section data an end too.
  pe.imageEnd = pe.sizeOfHeaders;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const unsigned char* entry = head + table + i * kSectionHeaderSize;
    PeSection section;
    section.name.assign(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 8));
    section.virtualSize = Load32(entry + 8);
    section.virtualAddress = Load32(entry + 12);
    section.rawSize = Load32(entry + 16);
    section.rawOffset = Load32(entry + 20);
    section.headerOffset = table + i * kSectionHeaderSize;
    if (section.rawSize != 0) {
      uint64_t end = static_cast<uint64_t>(section.rawOffset) + section.rawSize;
      if (end > UINT32_MAX) return "has a section beyond 4 GiB";
      pe.imageEnd = std::max(pe.imageEnd, static_cast<uint32_t>(end));
    }
    pe.sections.push_back(section);
  }
  return "";
}

// A directory beyond the stated count reads as address 0 and size 0, which callers take as absent.
PeDataDirectory Directory(const PeHeaders& pe, int index) {
  return index < static_cast<int>(pe.directories.size()) ? pe.directories[index] : PeDataDirectory();
}

bool ResourceSectionRange(const PeHeaders& pe, uint32_t& fileOffset, uint32_t& length, uint32_t& rva) {
  PeDataDirectory resources = Directory(pe, PE_DIRECTORY_RESOURCE);
  int index = resources.address == 0 ? -1 : SectionAt(pe, resources.address);
  if (index < 0) return false;
  const PeSection& section = pe.sections[index];
  uint32_t into = resources.address - section.virtualAddress;
  if (into >= section.rawSize) return false;
  rva = resources.address;
  fileOffset = section.rawOffset + into;
  // Raw padding past the mapped size is left out: raw 0x600 and virtual 0x4A4 give 0x4A4 from the
  // section's start. `into` is below both sizes by now, so this cannot go negative.
  length = std::min(section.rawSize, MappedSize(section)) - into;
  return true;
}

std::string StubFault(const PeHeaders& pe, uint64_t fileSize, const unsigned char* footer, StubTail& tail) {
  tail = StubTail::NOTHING;
  if (pe.pe32Plus) return "is a 64-bit executable; the launcher is a 32-bit one";
  PeDataDirectory security = Directory(pe, PE_DIRECTORY_SECURITY);
  // A signature covers the whole image; whatever the table's place, the
  // image would change under it.
  if (security.address != 0 || security.size != 0) {
    return "is signed, and appending a payload would break its signature; pack an unsigned stub and sign "
           "the launcher afterwards";
  }
  // `imageEnd` starts from the stated size, so that size has to include the section table.
  if (pe.sizeOfHeaders < pe.headersEnd) return "has headers that reach beyond their stated size";
  if (fileSize < pe.imageEnd) {
    return "is cut short: its sections end at " + std::to_string(pe.imageEnd) + ", the file at " +
           std::to_string(fileSize);
  }
  // Extra bytes are accepted only as a payload whose footer names the very offset where the
  // headers end the image.
  if (fileSize > pe.imageEnd) {
    PayloadFooter decoded = {};
    if (footer != nullptr) decoded = DecodeFooter(footer);
    if (footer == nullptr || decoded.magic != PAYLOAD_MAGIC) {
      return "has " + std::to_string(fileSize - pe.imageEnd) +
             " bytes after its image that are no payload (symbols, or data another tool appended)";
    }
    if (decoded.payloadStart > fileSize - FOOTER_SIZE) {
      return "has a payload whose footer puts the image's end (" + std::to_string(decoded.payloadStart) +
             ") beyond the file";
    }
    if (decoded.payloadStart != pe.imageEnd) {
      return "has a payload whose footer puts the image's end at " + std::to_string(decoded.payloadStart) +
             ", but its headers end the image at " + std::to_string(pe.imageEnd);
    }
    tail = StubTail::PAYLOAD;
  }
  return SectionFault(pe);
}

// Needs headers that StubFault accepted, or the section index may be -1. Bytes after the
// resources, such as an old payload, are not carried over; only relocations are.
Bytes ReplaceResources(const Bytes& image, const PeHeaders& pe, const std::vector<Resource>& resources) {
  size_t index = static_cast<size_t>(SectionAt(pe, Directory(pe, PE_DIRECTORY_RESOURCE).address));
  PeSection old = pe.sections[index];
  Bytes out(image.begin(), image.begin() + old.rawOffset);
  uint32_t nextRaw = old.rawOffset;
  uint32_t nextAddress = old.virtualAddress;
  PeSection moved = old;
  // With 0x1000 alignment, relocations of 0x300 bytes behind resources at 0x5000 move to 0x5000
  // and the resources to 0x6000.
  if (index + 1 < pe.sections.size()) {
    // The relocations take the resources' place, and its slot in the table,
    // which lists sections in address order.
    PeSection relocations = pe.sections[index + 1];
    out.insert(out.end(), image.begin() + relocations.rawOffset,
               image.begin() + relocations.rawOffset + relocations.rawSize);
    // Copied from `image`, not within `out`, where the first copy has already overwritten one of
    // the two headers.
    std::copy(image.begin() + relocations.headerOffset, image.begin() + relocations.headerOffset + kSectionHeaderSize,
              out.begin() + old.headerOffset);
    std::copy(image.begin() + old.headerOffset, image.begin() + old.headerOffset + kSectionHeaderSize,
              out.begin() + relocations.headerOffset);
    moved.headerOffset = relocations.headerOffset;
    relocations.headerOffset = old.headerOffset;
    relocations.virtualAddress = nextAddress;
    relocations.rawOffset = relocations.rawSize != 0 ? nextRaw : 0;
    StoreSection(out, relocations);
    PeDataDirectory directory = Directory(pe, PE_DIRECTORY_BASE_RELOCATION);
    directory.address = nextAddress;
    StoreDirectory(out, pe, PE_DIRECTORY_BASE_RELOCATION, directory);
    nextRaw += relocations.rawSize;
    nextAddress = AlignUp(nextAddress + MappedSize(relocations), pe.sectionAlignment);
  }
  // Only now is the address final, and the data entries written here contain it.
  Bytes section = WriteResources(resources, nextAddress);
  moved.virtualAddress = nextAddress;
  moved.virtualSize = static_cast<uint32_t>(section.size());
  moved.rawOffset = nextRaw;
  // The virtual size stays exact while the file is padded: 0x4A8 bytes with 0x200 alignment take
  // 0x600.
  moved.rawSize = AlignUp(moved.virtualSize, pe.fileAlignment);
  StoreSection(out, moved);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(nextRaw + moved.rawSize, 0);
  StoreDirectory(out, pe, PE_DIRECTORY_RESOURCE, {moved.virtualAddress, moved.virtualSize});

  // Taken after the last resize, which may move the buffer.
  unsigned char* optional = &out[pe.optionalHeader];
  Store32(optional + 8, Load32(optional + 8) - old.rawSize + moved.rawSize);                       // initialised data
  Store32(optional + 56, AlignUp(moved.virtualAddress + moved.virtualSize, pe.sectionAlignment));  // image size
  return out;
}

// `position` runs on between calls, so the image may arrive in pieces of any length, even odd. The
// byte at an even position is the low half of a word: 0x34, 0x12 add 0x1234.
void PeChecksum::Add(const unsigned char* data, size_t length) {
  for (size_t i = 0; i < length; ++i, ++position) {
    // The checksum field counts as zero but still advances the position.
    if (position >= fieldOffset && position < fieldOffset + 4ull) continue;
    sum += position % 2 == 0 ? data[i] : static_cast<uint32_t>(data[i]) << 8;
  }
}

uint32_t PeChecksum::Finish() const {
  // Repeats because a fold can carry again: 0x1FFFF becomes 0x10000, then 1. The number of bytes
  // is added last.
  uint64_t folded = sum;
  while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
  return static_cast<uint32_t>(folded + position);
}
