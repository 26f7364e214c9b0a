// The payload archive appended to the launcher's executable image.
//
//   [executable image][zlib stream per entry][directory][footer]
//
// Everything is found from the end of the file: the 16-byte footer closes it
// and locates the directory of 76-byte records, each of which locates one
// zlib stream. All integers are unsigned 32-bit little-endian; offsets are
// absolute from the start of the file.
//
// The rules here work on bytes the caller has read, so the launcher, the
// packer and the fuzz target share them. No Windows is needed.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t PAYLOAD_MAGIC = 0x496E7342;  // bytes 42 73 6E 49, "BsnI"
constexpr uint32_t FOOTER_SIZE = 16;
constexpr uint32_t ENTRY_RECORD_SIZE = 76;
constexpr uint32_t ENTRY_NAME_SIZE = 64;

// The launcher positions its reads with signed 32-bit distances, so no read
// may start at or beyond this offset.
constexpr uint32_t READ_POSITION_LIMIT = 0x80000000u;

struct PayloadFooter {
  uint32_t payloadStart;     // length of the executable image; not read back
  uint32_t entryCount;
  uint32_t directoryOffset;
  uint32_t magic;
};

struct PayloadEntry {
  uint32_t offset;       // start of the zlib stream
  uint32_t packedSize;   // length of the zlib stream
  uint32_t size;         // length of the inflated file
  char name[ENTRY_NAME_SIZE];  // bare file name, NUL-terminated and padded
};

static_assert(sizeof(PayloadFooter) == FOOTER_SIZE, "footer layout");
static_assert(sizeof(PayloadEntry) == ENTRY_RECORD_SIZE, "directory record layout");

// Decoding and encoding of the little-endian records, independent of the
// host's byte order.
PayloadFooter DecodeFooter(const unsigned char bytes[FOOTER_SIZE]);
PayloadEntry DecodeEntry(const unsigned char bytes[ENTRY_RECORD_SIZE]);
void EncodeFooter(const PayloadFooter& footer, unsigned char bytes[FOOTER_SIZE]);
void EncodeEntry(const PayloadEntry& entry, unsigned char bytes[ENTRY_RECORD_SIZE]);

// The directory's length in bytes, `entryCount` x 76. False when that does
// not fit in 32 bits (every count from 0x035E50D8 up); `length` is then
// unchanged.
bool DirectoryLength(uint32_t entryCount, uint32_t& length);

// True when a read may start at `offset`.
inline bool IsReadPosition(uint32_t offset) { return offset < READ_POSITION_LIMIT; }

// Copies the record's name into `out`. A name with no NUL in its 64 bytes is
// refused (false, `out` empty) rather than cut to 63 bytes, since a cut name
// would name a different file than the one that was packed.
bool CopyEntryName(const PayloadEntry& entry, char out[ENTRY_NAME_SIZE]);

// Tells whether a byte opens a double-byte character in the code page the
// name is in. Null means a single-byte code page. (The rules a name keeps
// are those of entry_name.h.)
typedef bool (*LeadBytePredicate)(unsigned char byte);

// True when the launcher starts an entry of this name: the text from its last
// '.' outside a double-byte character is ".exe" in any letter case.
bool IsInstallerName(const char* name, LeadBytePredicate isLeadByte);

// Which of `count` entries, in directory order, the launcher starts: the
// last whose name IsInstallerName, as the launcher puts each such entry's
// path over the one before. `nameAt(i)` gives entry i's stored name.
// Returns `count` when no entry is an installer.
template <typename NameAt>
size_t StartedEntry(size_t count, NameAt nameAt, LeadBytePredicate isLeadByte) {
  size_t started = count;
  for (size_t i = 0; i < count; ++i) {
    if (IsInstallerName(nameAt(i), isLeadByte)) started = i;
  }
  return started;
}

// True when [offset, offset + length) lies wholly before `end`. Keeps every
// payload read out of a certificate table, which the signature does not
// cover; for an unsigned file it refuses only reads that would run short.
inline bool RangeWithin(uint32_t offset, uint32_t length, uint32_t end) {
  return offset <= end && length <= end - offset;
}
