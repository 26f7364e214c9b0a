/*
 * Reads the headers of a PE file into a PeHeaders, judges whether that image can serve as a stub
 * or be started, and rebuilds a stub with new resources. ReadPeHeaders comes first, since the
 * other functions work from its offsets and sizes without decoding the headers again. StubFault
 * then checks the layout that ReplaceResources depends on: resources at the start of their
 * section, followed at most by relocations. ReplaceResources builds a fresh buffer front to back
 * and patches the copied headers in it. Faults come back as phrases about the file, "" meaning
 * none. PeChecksum stands apart and runs over the bytes of a finished file.
 */
#include "packer/pe/pe_image.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "packer/host/hex.h"
#include "payload/payload_format.h"

namespace {

constexpr uint32_t kSectionHeaderSize = 40;
// A header may state more directories than this; ReadPeHeaders then reads the first 16 and ignores
// the rest.
constexpr uint32_t kMaxDirectories = 16;
constexpr uint32_t kPageSize = 0x1000;
constexpr uint32_t kMachineI386 = 0x14C;
constexpr uint32_t kMachineAmd64 = 0x8664;
constexpr uint32_t kExecutableImage = 0x0002;
constexpr uint32_t kDll = 0x2000;

// Compares by subtracting from `size` after the first test has passed, so no sum can wrap. Offset
// 10 with length 5 in 12 bytes fails because 5 > 2; length 0 at offset 12 passes.
bool Within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

uint32_t DirectoriesAt(const PeHeaders& pe) { return pe.optionalHeader + DirectoriesOffset(pe.pe32Plus); }

// The extent in memory of a section, which the loader takes from its
// virtual size, or from its raw size when that is 0.
uint32_t MappedSize(const PeSection& section) {
  return section.virtualSize != 0 ? section.virtualSize : section.rawSize;
}

// Index of the first section whose extent in memory holds `rva`, or -1 for an address in the
// headers or in a gap between sections. The subtraction comes after the comparison, so it cannot
// wrap for an address below the section.
int SectionAt(const PeHeaders& pe, uint32_t rva) {
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    const PeSection& section = pe.sections[i];
    if (rva >= section.virtualAddress && rva - section.virtualAddress < MappedSize(section)) return static_cast<int>(i);
  }
  return -1;
}

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The format's ranges: FileAlignment a power of two from 512 to 64 KiB and
// SectionAlignment a power of two no smaller; below a page, both equal.
// Anything else would let a rebuild ask for gigabytes of padding.
bool AlignmentsAllowed(uint32_t fileAlignment, uint32_t sectionAlignment) {
  // File 0x200 with section 0x1000 passes, 0x200 with 0x200 passes as an equal pair below a page,
  // and 0x200 with 0x800 fails. Zero is no power of two, so later divisions by an accepted
  // alignment are sound.
  if (!IsPowerOfTwo(fileAlignment) || !IsPowerOfTwo(sectionAlignment)) return false;
  if (sectionAlignment < kPageSize) return fileAlignment == sectionAlignment;
  return fileAlignment >= 512 && fileAlignment <= 0x10000 && sectionAlignment >= fileAlignment;
}

// The layout rules ReplaceResources builds on, run by StubFault after its own checks. The order
// matters: address order is settled first, so that "the section after the resources" means the
// same in the table and in memory.
std::string SectionFault(const PeHeaders& pe) {
  for (size_t i = 1; i < pe.sections.size(); ++i) {
    // The sum is 64-bit so that it cannot wrap. Gaps are allowed, overlaps are not: after a
    // section at 0x1000 of size 0x800, the next may start at 0x1800 or later.
    if (pe.sections[i].virtualAddress <
        static_cast<uint64_t>(pe.sections[i - 1].virtualAddress) + MappedSize(pe.sections[i - 1])) {
      return "has sections that are not in address order";
    }
  }
  PeDataDirectory resources = Directory(pe, PE_DIRECTORY_RESOURCE);
  int index = resources.address == 0 ? -1 : SectionAt(pe, resources.address);
  if (index < 0) return "has no resource section";
  const PeSection& section = pe.sections[index];
  // The whole section is replaced, so bytes in front of the directory would be lost with it.
  if (resources.address != section.virtualAddress) return "has resources that do not start their section";
  size_t following = pe.sections.size() - 1 - index;
  PeDataDirectory relocations = Directory(pe, PE_DIRECTORY_BASE_RELOCATION);
  // One following section is accepted only if the relocation directory starts exactly at its
  // address and fits in it, because that directory entry is what ReplaceResources updates when it
  // moves the section.
  bool onlyRelocations = following == 1 && relocations.address != 0 &&
                         relocations.address == pe.sections[index + 1].virtualAddress &&
                         relocations.size <= MappedSize(pe.sections[index + 1]);
  if (following > 1 || (following == 1 && !onlyRelocations)) {
    return "has sections after its resources (" + pe.sections[index + 1].name +
           ") that cannot be moved; link it with the resources last";
  }
  // The rebuild keeps the headers and writes the section table in them.
  for (const PeSection& any : pe.sections) {
    // Sections without raw data are skipped, as their file offset points at nothing.
    if (any.rawSize != 0 && any.rawOffset < pe.sizeOfHeaders) {
      return "has section data inside its headers (" + any.name + " at " + std::to_string(any.rawOffset) +
             ", the headers end at " + std::to_string(pe.sizeOfHeaders) + ")";
    }
  }
  // The section's file offset marks where the rebuild stops copying and starts writing, and
  // without data that offset means nothing.
  if (section.rawSize == 0) return "has a resource section without data in the file";
  // Everything before the resources' data stays where it is.
  for (int i = 0; i < index; ++i) {
    const PeSection& before = pe.sections[i];
    if (before.rawSize != 0 && static_cast<uint64_t>(before.rawOffset) + before.rawSize > section.rawOffset) {
      return "has section data after its resources' data (" + before.name + ")";
    }
  }
  return "";
}

// Writes the four fields at the offsets ReadPeHeaders takes them from; the entry's name, flags and
// other fields stay as copied. The slot is `headerOffset`, so changing that moves the section
// within the table.
[[nodiscard]] bool StoreSection(Bytes& image, const PeSection& section) {
  size_t header = section.headerOffset;
  return StoreWithin(image, header + 8, section.virtualSize) && StoreWithin(image, header + 12, section.virtualAddress) &&
         StoreWithin(image, header + 16, section.rawSize) && StoreWithin(image, header + 20, section.rawOffset);
}

[[nodiscard]] bool StoreDirectory(Bytes& image, const PeHeaders& pe, int index, const PeDataDirectory& directory) {
  // A directory the headers do not list cannot be set.
  if (index >= static_cast<int>(pe.directories.size())) return directory.address == 0 && directory.size == 0;
  size_t at = DirectoriesAt(pe) + static_cast<size_t>(index) * PE_DATA_DIRECTORY_SIZE;
  return StoreWithin(image, at, directory.address) && StoreWithin(image, at + 4, directory.size);
}

// Copies [from, from + length) of `image` to the end of `out`.
[[nodiscard]] bool AppendRange(Bytes& out, const Bytes& image, uint64_t from, uint64_t length) {
  if (from > image.size() || length > image.size() - from) return false;
  out.insert(out.end(), image.begin() + from, image.begin() + (from + length));
  return true;
}

// Copies the section table entry at `from` over the one at `to`, both within `out`.
[[nodiscard]] bool CopyTableEntry(const Bytes& image, uint32_t from, Bytes& out, uint32_t to) {
  // The source is the original image and not `out`, which lets ReplaceResources swap two entries
  // with two calls and no temporary copy.
  if (!Within(from, kSectionHeaderSize, image.size()) || !Within(to, kSectionHeaderSize, out.size())) return false;
  std::copy(image.begin() + from, image.begin() + from + kSectionHeaderSize, out.begin() + to);
  return true;
}

// `value` rounded up to `alignment`, false when that leaves 32 bits.
[[nodiscard]] bool AlignUp32(uint64_t value, uint32_t alignment, uint32_t& aligned) {
  // With alignment 0x200, 0x1201 becomes 0x1400, while 0x1200 and 0 stay as they are. An alignment
  // of 0 means no rounding. The work is done in 64 bits, so the limit can be tested before
  // narrowing.
  uint64_t up = alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
  if (up > UINT32_MAX) return false;
  aligned = static_cast<uint32_t>(up);
  return true;
}

}  // namespace

// Each size is checked against `length` before the bytes it covers are read, so the order of the
// steps matters. The caller has to pass enough of the file to reach the end of the section table.
Fault ReadPeHeaders(const unsigned char* head, size_t length, PeHeaders& pe) {
  pe = PeHeaders();
  if (length < 0x40 || head[0] != 'M' || head[1] != 'Z') return "is no Windows executable (no MZ header)";
  uint32_t peOffset = Load32(head + PE_NEW_HEADER_FIELD);
  // Room for the signature, the COFF header and the two bytes of the optional header's magic,
  // which decides how the rest is laid out.
  if (!Within(peOffset, 4 + PE_COFF_HEADER_SIZE + 2, length) || Load32(head + peOffset) != PE_SIGNATURE) {
    return "is no PE executable (no PE header within its first " + std::to_string(length) + " bytes)";
  }
  const unsigned char* coff = head + peOffset + 4;
  pe.machine = Load16(coff);
  pe.characteristics = Load16(coff + 18);
  uint32_t sectionCount = Load16(coff + 2);
  uint32_t optionalSize = Load16(coff + 16);
  pe.optionalHeader = OptionalHeaderOffset(peOffset);
  if (!Within(pe.optionalHeader, optionalSize, length) || optionalSize < 2) return "has a cut optional header";
  uint32_t magic = Load16(head + pe.optionalHeader);
  if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) return "has an optional header of unknown kind " + Hex(magic);
  pe.pe32Plus = magic == PE32_PLUS_MAGIC;
  uint32_t directoryCountOffset = pe.optionalHeader + DirectoryCountOffset(pe.pe32Plus);
  // The fixed part in front of the directories must be whole, which also covers the fields read
  // below and the directory count.
  if (optionalSize < DirectoriesAt(pe) - pe.optionalHeader) return "has a cut optional header";
  const unsigned char* optional = head + pe.optionalHeader;
  // These offsets hold for both kinds: PE32+ widens the image base to 8 bytes but drops the 4-byte
  // field before it, so the layouts meet again at 32.
  pe.sectionAlignment = Load32(optional + 32);
  pe.fileAlignment = Load32(optional + 36);
  pe.sizeOfHeaders = Load32(optional + 60);
  pe.minorImageVersion = Load16(optional + 46);
  if (!AlignmentsAllowed(pe.fileAlignment, pe.sectionAlignment)) {
    return "has alignments the PE format does not allow (file " + Hex(pe.fileAlignment) + ", section " +
           Hex(pe.sectionAlignment) + ")";
  }
  uint32_t directoryCount = std::min(Load32(head + directoryCountOffset), kMaxDirectories);
  if (DirectoriesAt(pe) + directoryCount * PE_DATA_DIRECTORY_SIZE > pe.optionalHeader + optionalSize) return "has a cut optional header";
  for (uint32_t i = 0; i < directoryCount; ++i) {
    const unsigned char* entry = head + DirectoriesAt(pe) + i * PE_DATA_DIRECTORY_SIZE;
    pe.directories.push_back({Load32(entry), Load32(entry + 4)});
  }
  // The table follows the optional header's stated size, not the last directory read, as there may
  // be bytes between them.
  uint32_t table = pe.optionalHeader + optionalSize;
  if (!Within(table, static_cast<uint64_t>(sectionCount) * kSectionHeaderSize, length)) {
    return "has a section table beyond its first " + std::to_string(length) + " bytes";
  }
  pe.headersEnd = table + sectionCount * kSectionHeaderSize;
  // The starting value for the maximum below, so an image whose sections have no raw data ends
  // with its headers.
  pe.imageEnd = pe.sizeOfHeaders;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const unsigned char* entry = head + table + i * kSectionHeaderSize;
    PeSection section;
    // A name of eight characters fills its field and has no terminating zero.
    section.name.assign(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 8));
    section.virtualSize = Load32(entry + 8);
    section.virtualAddress = Load32(entry + 12);
    section.rawSize = Load32(entry + 16);
    section.rawOffset = Load32(entry + 20);
    section.headerOffset = table + i * kSectionHeaderSize;
    if (section.rawSize != 0) {
      uint64_t end = static_cast<uint64_t>(section.rawOffset) + section.rawSize;
      // Checked before the cast; later code can therefore add a section's raw offset and size in
      // 32 bits.
      if (end > UINT32_MAX) return "has a section beyond 4 GiB";
      pe.imageEnd = std::max(pe.imageEnd, static_cast<uint32_t>(end));
    }
    if (static_cast<uint64_t>(section.virtualAddress) + MappedSize(section) > UINT32_MAX) {
      return "has a section beyond 4 GiB in memory";
    }
    pe.sections.push_back(section);
  }
  return "";
}

// Machine and optional header kind must agree: an x64 machine with a PE32 header is refused like
// an unknown machine.
Fault StartableFault(const PeHeaders& pe) {
  bool x86 = pe.machine == kMachineI386 && !pe.pe32Plus;
  bool x64 = pe.machine == kMachineAmd64 && pe.pe32Plus;
  if (!x86 && !x64) return "is no program for x86 or x64 (machine " + Hex(pe.machine) + ")";
  if ((pe.characteristics & kExecutableImage) == 0) return "is no executable image (an object file)";
  if ((pe.characteristics & kDll) != 0) return "is a DLL, not a program";
  return "";
}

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
  // SectionAt has put `into` below the mapped size and the test above below the raw size, so this
  // cannot wrap. The smaller size leaves out file padding: raw 0x600, virtual 0x4F0 and `into` 0
  // give 0x4F0.
  length = std::min(section.rawSize, MappedSize(section)) - into;
  return true;
}

// `tail` counts only when "" is returned, since SectionFault can still refuse the stub after it
// was set to PAYLOAD.
Fault StubFault(const PeHeaders& pe, uint64_t fileSize, const unsigned char* footer, StubTail& tail) {
  tail = StubTail::NOTHING;
  if (pe.pe32Plus) return "is a 64-bit executable; the launcher is a 32-bit one";
  PeDataDirectory security = Directory(pe, PE_DIRECTORY_SECURITY);
  // A signature covers the whole image; whatever the table's place, the
  // image would change under it.
  if (security.address != 0 || security.size != 0) {
    return "is signed, and appending a payload would break its signature; pack an unsigned stub and sign "
           "the launcher afterwards";
  }
  if (pe.sizeOfHeaders < pe.headersEnd) return "has headers that reach beyond their stated size";
  if (fileSize < pe.imageEnd) {
    return "is cut short: its sections end at " + std::to_string(pe.imageEnd) + ", the file at " +
           std::to_string(fileSize);
  }
  // Extra bytes pass only as a payload with a matching footer. A null `footer` means the file is
  // too short to hold one, and the subtraction of FOOTER_SIZE below relies on that.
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

// `nextRaw` and `nextAddress` are where the next section goes in the file and in memory. They
// start at the old resources' place, pass over the relocations if there are some, and end as the
// new resources' place.
Fault ReplaceResources(const Bytes& image, const PeHeaders& pe, const std::vector<Resource>& resources,
                       Bytes& out) {
  const char kOutside[] = "has headers whose fields lie outside its image";
  const char kTooLarge[] = "would not fit the 32-bit sizes of an image once rebuilt";
  int found = SectionAt(pe, Directory(pe, PE_DIRECTORY_RESOURCE).address);
  if (found < 0) return "has no resource section";
  size_t index = static_cast<size_t>(found);
  PeSection old = pe.sections[index];
  out.clear();
  // Headers and earlier sections are copied unchanged; what follows is appended, so the size of
  // `out` keeps step with `nextRaw`.
  if (!AppendRange(out, image, 0, old.rawOffset)) return kOutside;
  uint32_t nextRaw = old.rawOffset;
  uint32_t nextAddress = old.virtualAddress;
  PeSection moved = old;
  if (index + 1 < pe.sections.size()) {
    // The relocations take the resources' place, and its slot in the table,
    // which lists sections in address order.
    PeSection relocations = pe.sections[index + 1];
    if (!AppendRange(out, image, relocations.rawOffset, relocations.rawSize) ||
        !CopyTableEntry(image, relocations.headerOffset, out, old.headerOffset) ||
        !CopyTableEntry(image, old.headerOffset, out, relocations.headerOffset)) {
      return kOutside;
    }
    // The table entries have been swapped, so the two structs must swap slots too, or StoreSection
    // would write each section's numbers into the other's entry.
    moved.headerOffset = relocations.headerOffset;
    relocations.headerOffset = old.headerOffset;
    relocations.virtualAddress = nextAddress;
    relocations.rawOffset = relocations.rawSize != 0 ? nextRaw : 0;
    PeDataDirectory directory = Directory(pe, PE_DIRECTORY_BASE_RELOCATION);
    directory.address = nextAddress;
    if (!StoreSection(out, relocations) || !StoreDirectory(out, pe, PE_DIRECTORY_BASE_RELOCATION, directory)) {
      return kOutside;
    }
    // With resources at 0x5000 and relocations of 0x300 bytes, the relocations go to 0x5000 and,
    // at alignment 0x1000, the resources to 0x6000.
    if (static_cast<uint64_t>(nextRaw) + relocations.rawSize > UINT32_MAX ||
        !AlignUp32(static_cast<uint64_t>(nextAddress) + MappedSize(relocations), pe.sectionAlignment, nextAddress)) {
      return kTooLarge;
    }
    nextRaw += relocations.rawSize;
  }
  // Resource data entries hold relative virtual addresses, so the section can be written only once
  // its final address is known.
  Bytes section = WriteResources(resources, nextAddress);
  uint32_t imageSize = 0;
  // The raw size is rounded, the virtual size stays exact: 0x1234 bytes at 0x6000 with alignments
  // 0x200 and 0x1000 give a raw size of 0x1400 and an image size of 0x8000. The image may end here
  // because the resources are now its last section.
  if (section.size() > UINT32_MAX || !AlignUp32(section.size(), pe.fileAlignment, moved.rawSize) ||
      static_cast<uint64_t>(nextRaw) + moved.rawSize > UINT32_MAX ||
      !AlignUp32(static_cast<uint64_t>(nextAddress) + section.size(), pe.sectionAlignment, imageSize)) {
    return kTooLarge;
  }
  moved.virtualAddress = nextAddress;
  moved.virtualSize = static_cast<uint32_t>(section.size());
  moved.rawOffset = nextRaw;
  out.insert(out.end(), section.begin(), section.end());
  // Pads with zeros up to the rounded raw size.
  out.resize(static_cast<size_t>(nextRaw) + moved.rawSize, 0);
  if (!StoreSection(out, moved) ||
      !StoreDirectory(out, pe, PE_DIRECTORY_RESOURCE, {moved.virtualAddress, moved.virtualSize})) {
    return kOutside;
  }
  // Load32 checks no bounds itself. The field gives up the old section's share and gains the new
  // one: 0x3000 - 0x800 + 0x1400 = 0x3C00.
  if (!Within(pe.optionalHeader + 8, 4, out.size())) return kOutside;
  // Modulo 2^32, as the field counts.
  uint32_t initialisedData = Load32(&out[pe.optionalHeader + 8]) - old.rawSize + moved.rawSize;
  if (!StoreWithin(out, pe.optionalHeader + 8, initialisedData) || !StoreWithin(out, pe.optionalHeader + 56, imageSize)) {
    return kOutside;
  }
  return "";
}

// `position` runs on across calls, so a piece of odd length does not shift the pairing of bytes in
// the next one.
void PeChecksum::Add(const unsigned char* data, size_t length) {
  for (size_t i = 0; i < length; ++i, ++position) {
    // The skipped bytes still advance `position`, which keeps the pairing and the final length
    // right. The 64-bit 4ull keeps the field's end from wrapping.
    if (position >= fieldOffset && position < fieldOffset + 4ull) continue;
    // Adds little-endian 16-bit words byte by byte: 01 02 03 gives 0x0201 + 0x0003, a last odd
    // byte counting as a word with a zero high half.
    sum += position % 2 == 0 ? data[i] : static_cast<uint32_t>(data[i]) << 8;
  }
}

// Folds the carries back into 16 bits, then adds the file's length: 0x1FFFF becomes 0x10000, then
// 1. One pass may leave a new carry, hence the loop. Nothing is modified, so more data may still
// be added afterwards.
uint32_t PeChecksum::Finish() const {
  uint64_t folded = sum;
  while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
  return static_cast<uint32_t>(folded + position);
}
