// The PE headers of an executable, the rules a stub must meet before a
// payload is appended to it, and the rebuilding of its resource section.
// Works on bytes the caller has read, so it builds natively too.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/host/byte_buffer.h"
#include "packer/host/fault.h"
#include "packer/pe/resources.h"
#include "payload/pe_layout.h"

// Enough of a file's start to hold the headers of any executable that
// ReadPeHeaders accepts: the DOS header, the PE headers and the section table.
constexpr uint32_t PE_HEADERS_READ_SIZE = 4096;

struct PeSection {
  std::string name;
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
  uint32_t headerOffset = 0;  // of its entry in the section table
};

struct PeDataDirectory {
  uint32_t address = 0;  // a relative virtual address; a file offset for the security directory
  uint32_t size = 0;
};

struct PeHeaders {
  bool pe32Plus = false;        // a 64-bit image
  uint32_t machine = 0;         // the file header's machine type
  uint32_t characteristics = 0; // the file header's flags
  uint32_t optionalHeader = 0;  // file offset of the optional header
  uint32_t fileAlignment = 0;
  uint32_t sectionAlignment = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t minorImageVersion = 0;  // the optional header's, which Windows does not read
  uint32_t headersEnd = 0;  // where the section table ends
  uint32_t imageEnd = 0;    // where the headers or the last section's raw data end in the file
  std::vector<PeSection> sections;
  std::vector<PeDataDirectory> directories;
};

// Reads the headers from the first `length` bytes of a file. Returns "", or
// what makes them no PE image's headers (no MZ or PE signature, a section
// table beyond the bytes given, a section beyond 4 GiB in the file or in
// memory, alignments that are no powers of two in the ranges the format
// allows); `pe` is unspecified then.
[[nodiscard]] Fault ReadPeHeaders(const unsigned char* head, size_t length, PeHeaders& pe);

// What keeps an image with headers `pe` from being a program the launcher
// can start: "" for an executable (no DLL) for x86 or x64, else the fault as
// a phrase about the file.
[[nodiscard]] Fault StartableFault(const PeHeaders& pe);

// The directory `index`, or an empty one where the image has fewer.
PeDataDirectory Directory(const PeHeaders& pe, int index);

// Where the resource section's bytes lie: from the resource directory's
// start to its section's end. False when the image has no resources.
[[nodiscard]] bool ResourceSectionRange(const PeHeaders& pe, uint32_t& fileOffset, uint32_t& length, uint32_t& rva);

// What a stub file holds after its image.
enum class StubTail { NOTHING, PAYLOAD };

// The rules for a stub of `fileSize` bytes with headers `pe`, whose last 16
// bytes are `footer` (when the file is that long): a 32-bit image, not
// signed (any security directory), whole, followed by nothing or by a
// payload whose footer says the image ends where the headers say, with its
// resources last, or followed only by its relocations, and no section's data
// inside the headers. Returns "" with `tail` set, or the fault as a phrase
// about the stub.
[[nodiscard]] Fault StubFault(const PeHeaders& pe, uint64_t fileSize, const unsigned char* footer, StubTail& tail);

// `image` (a stub StubFault accepts) with its resource section replaced by
// one holding `resources`, placed after everything else: relocations that
// followed the old one move down to its place, their content does not
// depend on their own address. Section, image and initialised-data sizes
// and the resource and relocation directories follow; every other byte of
// the headers and the sections before the resources is kept. Returns "" with
// the new image in `out`, or the fault (a rebuilt image that would not fit
// the format's 32-bit sizes, a field outside the image); `out` is
// unspecified then. Every write is checked against `out`.
[[nodiscard]] Fault ReplaceResources(const Bytes& image, const PeHeaders& pe,
                                     const std::vector<Resource>& resources, Bytes& out);

// The file offset of the optional header's checksum field.
inline uint32_t ChecksumOffset(const PeHeaders& pe) { return pe.optionalHeader + 64; }

// The PE image checksum of a whole file, fed in order in pieces of any
// length, with the checksum field itself read as zeros.
class PeChecksum {
 public:
  explicit PeChecksum(uint32_t fieldOffset) : fieldOffset(fieldOffset) {}
  void Add(const unsigned char* data, size_t length);
  uint32_t Finish() const;

 private:
  uint32_t fieldOffset;
  uint64_t position = 0;
  uint64_t sum = 0;
};
