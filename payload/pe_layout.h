// Where the fields of a PE image's headers lie, for every reader of them:
// the archive's end (pe_probe.h) and the packer's image editing. Each offset
// of the PE format the project reads is named here once.
#pragma once

#include <stdint.h>

constexpr uint32_t PE_NEW_HEADER_FIELD = 0x3C;  // in the DOS header: where the PE signature lies
constexpr uint32_t PE_SIGNATURE = 0x00004550;   // "PE\0\0"
constexpr uint32_t PE_COFF_HEADER_SIZE = 20;    // follows the signature
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr uint32_t PE_DATA_DIRECTORY_SIZE = 8;  // an address and a size

enum PeDirectory { PE_DIRECTORY_RESOURCE = 2, PE_DIRECTORY_SECURITY = 4, PE_DIRECTORY_BASE_RELOCATION = 5 };

// The optional header follows the signature and the COFF header.
inline uint32_t OptionalHeaderOffset(uint32_t peOffset) { return peOffset + 4 + PE_COFF_HEADER_SIZE; }

// From the optional header's start: the count of data directories, and the
// directories right after it. A 64-bit image (PE32+) has wider fields before
// them, which puts both 16 bytes further.
inline uint32_t DirectoryCountOffset(bool pe32Plus) { return pe32Plus ? 108 : 92; }
constexpr uint32_t PE_DIRECTORY_COUNT_SIZE = 4;
inline uint32_t DirectoriesOffset(bool pe32Plus) { return DirectoryCountOffset(pe32Plus) + PE_DIRECTORY_COUNT_SIZE; }
