/*
 * Finds and reads the archive from its end backwards, through the caller's readAt and into buffers
 * the caller supplies. LocateArchive comes first: it sets the end, footer and directory length
 * that the other calls rely on. ReadPieceIndex likewise needs the place that LocatePieceIndex
 * filled in. After the first probe of the file's head, every read passes ReadWithin. A piece index
 * that is absent or damaged is no fault, only `found` left or set false; a failed read is one.
 */
#include "payload/payload_reader.h"

#include "payload/pe_probe.h"

namespace {

// Reads only ranges that lie before `end`, the archive's end: one rule for
// every read of the payload, the file's end in an unsigned launcher and the
// certificate table's start in a signed one.
bool ReadWithin(const PayloadSource& source, uint32_t end, uint32_t offset, uint32_t length,
                void* buffer) {
  // The range is tested first, so readAt is never called for bytes past `end`.
  return RangeWithin(offset, length, end) && source.readAt(source.file, offset, length, buffer);
}

}  // namespace

PayloadFault LocateArchive(const PayloadSource& source, PayloadArchive& archive) {
  // Set before the first check, so that the caller finds defined values whichever fault is
  // returned.
  archive.fileSize = source.size;
  archive.end = source.size;
  archive.footer = PayloadFooter();
  archive.directoryLength = 0;

  unsigned char head[PE_HEADER_PROBE_SIZE];
  // A file shorter than the probe is read whole. An empty one is not read at all and ends as
  // PAYLOAD_NO_FOOTER below.
  uint32_t headLength = source.size < sizeof(head) ? source.size : sizeof(head);
  if (headLength != 0 && !source.readAt(source.file, 0, headLength, head)) {
    return PAYLOAD_HEAD_UNREADABLE;
  }
  archive.end = ArchiveEnd(head, headLength, source.size);

  if (archive.end < FOOTER_SIZE) return PAYLOAD_NO_FOOTER;
  // Cannot wrap, as the line above has ruled out an end below 16.
  uint32_t footerOffset = archive.end - FOOTER_SIZE;
  if (!IsReadPosition(footerOffset)) return PAYLOAD_FOOTER_BEYOND_LIMIT;
  unsigned char footerBytes[FOOTER_SIZE];
  if (!ReadWithin(source, archive.end, footerOffset, FOOTER_SIZE, footerBytes)) {
    return PAYLOAD_FOOTER_UNREADABLE;
  }
  archive.footer = DecodeFooter(footerBytes);
  if (archive.footer.magic != PAYLOAD_MAGIC) return PAYLOAD_WRONG_MAGIC;

  if (!DirectoryLength(archive.footer.entryCount, archive.directoryLength)) {
    return PAYLOAD_DIRECTORY_TOO_LONG;
  }
  // Checked even for an empty directory: the launcher's read of 0 bytes at
  // such an offset fails.
  if (!IsReadPosition(archive.footer.directoryOffset)) return PAYLOAD_DIRECTORY_BEYOND_LIMIT;
  if (!RangeWithin(archive.footer.directoryOffset, archive.directoryLength, archive.end)) {
    return PAYLOAD_DIRECTORY_OUTSIDE;
  }
  return PAYLOAD_OK;
}

PayloadFault ReadArchiveDirectory(const PayloadSource& source, const PayloadArchive& archive,
                                  unsigned char* directory) {
  // With no entries nothing is read and `directory` is not used; otherwise it must have room for
  // `directoryLength` bytes.
  if (archive.directoryLength == 0) return PAYLOAD_OK;
  return ReadWithin(source, archive.end, archive.footer.directoryOffset, archive.directoryLength,
                    directory)
             ? PAYLOAD_OK
             : PAYLOAD_DIRECTORY_UNREADABLE;
}

PayloadFault CheckEntryRange(const PayloadArchive& archive, const PayloadEntry& entry) {
  if (!IsReadPosition(entry.offset)) return PAYLOAD_ENTRY_BEYOND_LIMIT;
  if (RangeWithin(entry.offset, entry.packedSize, archive.end)) return PAYLOAD_OK;
  // The second test only chooses the fault's name. With the archive's end at 9000 in a file of
  // 10000 bytes, an entry from 8900 to 9100 runs into the certificate table, and one from 8900 to
  // 10100 lies outside.
  return RangeWithin(entry.offset, entry.packedSize, archive.fileSize)
             ? PAYLOAD_ENTRY_IN_CERTIFICATE_TABLE
             : PAYLOAD_ENTRY_OUTSIDE;
}

PayloadFault ReadEntryData(const PayloadSource& source, const PayloadArchive& archive,
                           const PayloadEntry& entry, void* packed) {
  PayloadFault fault = CheckEntryRange(archive, entry);
  // An entry of no bytes still has its offset checked, but `packed` is not touched.
  if (fault != PAYLOAD_OK || entry.packedSize == 0) return fault;
  return ReadWithin(source, archive.end, entry.offset, entry.packedSize, packed)
             ? PAYLOAD_OK
             : PAYLOAD_ENTRY_UNREADABLE;
}

PayloadFault LocatePieceIndex(const PayloadSource& source, const PayloadArchive& archive,
                              PieceIndexPlace& place) {
  place = PieceIndexPlace();
  const uint32_t directory = archive.footer.directoryOffset;
  // Too little room before the directory for a trailer means there is no index, which is a
  // success.
  if (directory < PIECE_TRAILER_SIZE) return PAYLOAD_OK;
  const uint32_t trailerOffset = directory - PIECE_TRAILER_SIZE;
  unsigned char bytes[PIECE_TRAILER_SIZE];
  if (!ReadWithin(source, archive.end, trailerOffset, PIECE_TRAILER_SIZE, bytes)) {
    return PAYLOAD_INDEX_UNREADABLE;
  }
  PieceTrailer trailer = DecodePieceTrailer(bytes);
  // Bounding the count by the quotient keeps the product below from overflowing and `offset` from
  // going below zero. With the trailer at T, the records take at most T bytes.
  if (trailer.tag != PIECE_INDEX_TAG || trailer.recordCount > trailerOffset / PIECE_RECORD_SIZE) {
    return PAYLOAD_OK;
  }
  place.recordCount = trailer.recordCount;
  place.recordsLength = trailer.recordCount * PIECE_RECORD_SIZE;
  place.offset = trailerOffset - place.recordsLength;
  place.recordsAdler = trailer.recordsAdler;
  place.found = true;
  return PAYLOAD_OK;
}

PayloadFault ReadPieceIndex(const PayloadSource& source, const PayloadArchive& archive, PieceIndexPlace& place,
                            unsigned char* records) {
  if (!place.found || place.recordsLength == 0) return PAYLOAD_OK;
  if (!ReadWithin(source, archive.end, place.offset, place.recordsLength, records)) {
    return PAYLOAD_INDEX_UNREADABLE;
  }
  // A mismatch here skips the loop, so records are decoded only when their checksum holds.
  bool holds = Adler32(1, records, place.recordsLength) == place.recordsAdler;
  uint32_t previous = 0;
  for (uint32_t i = 0; holds && i < place.recordCount; ++i) {
    uint32_t entry = DecodePieceRecord(records + static_cast<size_t>(i) * PIECE_RECORD_SIZE).entry;
    // Entry numbers may repeat, as a cut entry has several pieces, and may skip, but never go
    // back: 0, 0, 2 passes and 0, 2, 1 does not.
    holds = entry < archive.footer.entryCount && entry >= previous;
    previous = entry;
  }
  // A bad index is reported through `found` alone, so the caller must look at it again after
  // PAYLOAD_OK.
  place.found = holds;
  return PAYLOAD_OK;
}
