// The one reading sequence for an appended archive, shared by the launcher,
// the packer and the fuzz target: where the archive ends, the footer, the
// directory's place, and each entry's place. It reads through a callback,
// allocates nothing and throws nothing; each step names its first fault.
//
// After the first bytes of the file, where the PE headers are, every read it
// asks for starts below 2 GiB and lies wholly before the archive's end, which
// is never past the file's size. In a signed launcher that end is the
// certificate table's start, so no payload byte is read from the table the
// signature does not cover.
#pragma once

#include <stdint.h>

#include "payload/payload_format.h"
#include "payload/piece_index.h"

// Positioned reads from the file that carries the archive.
struct PayloadSource {
  void* file;
  // Reads exactly `length` bytes at `offset`; false on a short read or an
  // error, with the buffer's content unspecified.
  bool (*readAt)(void* file, uint32_t offset, uint32_t length, void* buffer);
  uint32_t size;  // as the launcher sees it: 0xFFFFFFFF for 4 GiB or more
};

enum PayloadFault {
  PAYLOAD_OK = 0,
  PAYLOAD_HEAD_UNREADABLE,         // the first bytes, where the PE headers are
  PAYLOAD_NO_FOOTER,               // fewer than 16 bytes before the archive's end
  PAYLOAD_FOOTER_BEYOND_LIMIT,     // the footer starts at or beyond 2 GiB
  PAYLOAD_FOOTER_UNREADABLE,
  PAYLOAD_WRONG_MAGIC,
  PAYLOAD_DIRECTORY_TOO_LONG,      // entryCount x 76 does not fit in 32 bits
  PAYLOAD_DIRECTORY_BEYOND_LIMIT,  // the directory starts at or beyond 2 GiB
  PAYLOAD_DIRECTORY_OUTSIDE,       // it runs past the archive's end
  PAYLOAD_DIRECTORY_UNREADABLE,
  PAYLOAD_ENTRY_BEYOND_LIMIT,      // the entry's data starts at or beyond 2 GiB
  PAYLOAD_ENTRY_OUTSIDE,           // it runs past the file's end
  PAYLOAD_ENTRY_IN_CERTIFICATE_TABLE,  // it stays in the file but runs into the table
  PAYLOAD_ENTRY_UNREADABLE,
  PAYLOAD_INDEX_UNREADABLE,        // the piece index is there, but its read failed
};

// What LocateArchive found.
struct PayloadArchive {
  uint32_t fileSize;         // the source's size
  uint32_t end;              // where the footer ends: the file's end, or the certificate table's start
  PayloadFooter footer;
  uint32_t directoryLength;  // entryCount x 76
};

// Finds where the archive ends, reads and checks the footer and checks the
// directory's place: a directory that LocateArchive accepts can be read
// with ReadArchiveDirectory into `directoryLength` bytes. `archive` holds
// what was found up to the first fault.
PayloadFault LocateArchive(const PayloadSource& source, PayloadArchive& archive);

// Reads the directory that LocateArchive placed into `directory`, which
// holds `archive.directoryLength` bytes.
PayloadFault ReadArchiveDirectory(const PayloadSource& source, const PayloadArchive& archive,
                                  unsigned char* directory);

// The fault of an entry's place in the file, or PAYLOAD_OK when its data can
// be read whole.
PayloadFault CheckEntryRange(const PayloadArchive& archive, const PayloadEntry& entry);

// Reads the entry's `packedSize` bytes into `packed` once its place passes
// CheckEntryRange.
PayloadFault ReadEntryData(const PayloadSource& source, const PayloadArchive& archive,
                           const PayloadEntry& entry, void* packed);

// Where the piece index lies (piece_index.h), when the archive has one.
struct PieceIndexPlace {
  bool found;            // false: no index, every entry inflates whole
  uint32_t offset;       // of the first record
  uint32_t recordCount;
  uint32_t recordsLength;  // recordCount x 16
  uint32_t recordsAdler;
};

// Looks for the index's trailer in the 12 bytes before the directory. An
// archive whose bytes there do not end in PIECE_INDEX_TAG, or whose count
// would not leave the records room before them, has no index (`place.found`
// false), and is read as any archive is: an archive made without an index
// must be read exactly as before. PAYLOAD_INDEX_UNREADABLE when the read
// fails.
PayloadFault LocatePieceIndex(const PayloadSource& source, const PayloadArchive& archive,
                              PieceIndexPlace& place);

// Reads the records LocatePieceIndex found into `records`
// (`place.recordsLength` bytes) and checks them as a whole: their Adler-32,
// and entries named in directory order, each below the entry count. Records
// that fail those checks are no index: `place.found` becomes false and the
// archive is read as one without. PAYLOAD_INDEX_UNREADABLE when the read
// fails.
PayloadFault ReadPieceIndex(const PayloadSource& source, const PayloadArchive& archive, PieceIndexPlace& place,
                            unsigned char* records);
