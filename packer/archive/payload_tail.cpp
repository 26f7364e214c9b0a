/*
 * Builds in memory the bytes that follow a launcher's streams. PieceRecords flattens the entries'
 * cuts into encoded records; PayloadTail takes those records and sets them between the padding and
 * the index trailer, then adds the directory and the footer. Both need the same entries in the
 * same order, since a piece record names its entry by position.
 */
#include "packer/archive/payload_tail.h"

#include "payload/payload_format.h"
#include "payload/piece_index.h"

Bytes PieceRecords(const std::vector<PackedEntry>& entries) {
  Bytes records;
  for (size_t i = 0; i < entries.size(); ++i) {
    for (const StreamPiece& piece : entries[i].pieces) {
      unsigned char bytes[PIECE_RECORD_SIZE];
      EncodePieceRecord({static_cast<uint32_t>(i), piece.offset, piece.size, piece.adler}, bytes);
      records.insert(records.end(), bytes, bytes + PIECE_RECORD_SIZE);
    }
  }
  return records;
}

Bytes PayloadTail(const std::vector<PackedEntry>& entries, const Bytes& records, const PayloadLayout& layout,
                  uint64_t imageLength) {
  // The footer below states layout.directoryOffset and nothing here measures it, so padding,
  // records and trailer must add up to what the layout counted.
  Bytes tail(layout.padding, 0);
  tail.insert(tail.end(), records.begin(), records.end());
  unsigned char trailer[PIECE_TRAILER_SIZE];
  EncodePieceTrailer({static_cast<uint32_t>(records.size() / PIECE_RECORD_SIZE),
                      Adler32(1, records.data(), static_cast<uint32_t>(records.size())), PIECE_INDEX_TAG},
                     trailer);
  tail.insert(tail.end(), trailer, trailer + PIECE_TRAILER_SIZE);
  for (size_t i = 0; i < entries.size(); ++i) {
    PayloadEntry record = {};
    record.offset = layout.offsets[i];
    record.packedSize = static_cast<uint32_t>(entries[i].packedSize);
    record.size = static_cast<uint32_t>(entries[i].size);
    // copy() adds no terminator; the zeroed record supplies it.
    entries[i].encodedName.copy(record.name, ENTRY_NAME_SIZE - 1);
    unsigned char bytes[ENTRY_RECORD_SIZE];
    EncodeEntry(record, bytes);
    tail.insert(tail.end(), bytes, bytes + ENTRY_RECORD_SIZE);
  }
  PayloadFooter footer = {static_cast<uint32_t>(imageLength), static_cast<uint32_t>(entries.size()),
                          layout.directoryOffset, PAYLOAD_MAGIC};
  unsigned char bytes[FOOTER_SIZE];
  EncodeFooter(footer, bytes);
  tail.insert(tail.end(), bytes, bytes + FOOTER_SIZE);
  return tail;
}
