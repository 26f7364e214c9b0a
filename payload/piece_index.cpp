#include "payload/piece_index.h"

#include "payload/byte_order.h"

const unsigned char PIECE_END[PIECE_END_SIZE] = {0x03, 0x00};

// The fewest bytes a last piece takes are, of a zlib stream, a final block
// with fixed codes and only its end code (10 bits, so 2 bytes) and the
// Adler-32; of frames, one byte, the frame rules judging the rest.
const PieceLimits PIECE_LIMITS[2] = {
    {ZLIB_HEADER_SIZE, 2 + ZLIB_TRAILER_SIZE, PIECE_SIZE_LIMIT, PIECE_PACKED_LIMIT,
     PIECE_PACKED_LIMIT + ZLIB_TRAILER_SIZE},
    {0, 1, PIECE_FRAME_SIZE_LIMIT, PIECE_FRAME_PACKED_LIMIT, PIECE_FRAME_PACKED_LIMIT},
};

namespace {

constexpr uint32_t kAdlerBase = 65521;
// The most bytes whose sums stay within 32 bits before they are reduced.
constexpr uint32_t kAdlerRun = 5552;

uint32_t LoadBigEndian32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}

PieceRecord RecordAt(const unsigned char* records, uint32_t index) {
  return DecodePieceRecord(records + static_cast<size_t>(index) * PIECE_RECORD_SIZE);
}

}  // namespace

PieceRecord DecodePieceRecord(const unsigned char bytes[PIECE_RECORD_SIZE]) {
  return {Load32(bytes), Load32(bytes + 4), Load32(bytes + 8), Load32(bytes + 12)};
}

void EncodePieceRecord(const PieceRecord& record, unsigned char bytes[PIECE_RECORD_SIZE]) {
  Store32(bytes, record.entry);
  Store32(bytes + 4, record.offset);
  Store32(bytes + 8, record.size);
  Store32(bytes + 12, record.adler);
}

PieceTrailer DecodePieceTrailer(const unsigned char bytes[PIECE_TRAILER_SIZE]) {
  return {Load32(bytes), Load32(bytes + 4), Load32(bytes + 8)};
}

void EncodePieceTrailer(const PieceTrailer& trailer, unsigned char bytes[PIECE_TRAILER_SIZE]) {
  Store32(bytes, trailer.recordCount);
  Store32(bytes + 4, trailer.recordsAdler);
  Store32(bytes + 8, trailer.tag);
}

uint32_t Adler32(uint32_t adler, const unsigned char* data, uint32_t length) {
  uint32_t low = adler & 0xFFFF;
  uint32_t high = adler >> 16;
  while (length > 0) {
    uint32_t run = length < kAdlerRun ? length : kAdlerRun;
    length -= run;
    while (run-- > 0) {
      low += *data++;
      high += low;
    }
    low %= kAdlerBase;
    high %= kAdlerBase;
  }
  return high << 16 | low;
}

uint32_t CombineAdler32(uint32_t first, uint32_t second, uint32_t secondLength) {
  // The second string's sums, shifted as if the first had come before it:
  // its low sum grows by the first's low sum less 1, its high sum by the
  // first's high sum plus length x (first's low sum less 1).
  const uint32_t remainder = secondLength % kAdlerBase;
  uint32_t low = first & 0xFFFF;
  uint32_t high = (remainder * low) % kAdlerBase;  // below 65521^2, within 32 bits
  low += (second & 0xFFFF) + kAdlerBase - 1;
  high += (first >> 16) + (second >> 16) + kAdlerBase - remainder;
  while (low >= kAdlerBase) low -= kAdlerBase;
  while (high >= kAdlerBase) high -= kAdlerBase;
  return high << 16 | low;
}

bool IsZlibHeader(const unsigned char header[ZLIB_HEADER_SIZE]) {
  const bool deflate = (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7;
  const bool checked = (header[0] * 256u + header[1]) % 31 == 0;
  const bool dictionary = (header[1] & 0x20) != 0;
  return deflate && checked && !dictionary;
}

EntryPieces FindEntryPieces(const unsigned char* records, uint32_t recordCount, uint32_t entry) {
  // The first record of an entry at or after `entry`, then the first after it.
  uint32_t low = 0;
  uint32_t high = recordCount;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (RecordAt(records, middle).entry < entry) low = middle + 1; else high = middle;
  }
  uint32_t end = low;
  while (end < recordCount && RecordAt(records, end).entry == entry) ++end;
  return {low, end - low};
}

bool CheckEntryPieces(const PayloadEntry& entry, const unsigned char* records, const EntryPieces& pieces,
                      uint32_t& streamAdler) {
  if (pieces.count == 0) return false;
  const PieceLimits& limits = PieceLimitsOf(PiecesAreFrames(records, pieces));
  const uint32_t head = limits.firstOffset;
  const uint32_t tail = limits.leastLast;
  const uint32_t lastStart = entry.packedSize < head + tail ? 0 : entry.packedSize - tail;
  uint64_t total = 0;
  uint32_t adler = 1;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < pieces.count; ++i) {
    const PieceRecord piece = RecordAt(records, pieces.first + i);
    const bool placed = i == 0 ? piece.offset == head
                               : piece.offset > previous && piece.offset - previous <= limits.packed;
    if (!placed || piece.offset > lastStart) return false;
    previous = piece.offset;
    if (piece.size == 0 || piece.size > limits.size) return false;
    total += piece.size;
    adler = CombineAdler32(adler, piece.adler, piece.size);
  }
  if (total != entry.size) return false;
  streamAdler = adler;
  return true;
}

bool PiecesAreFrames(const unsigned char* records, const EntryPieces& pieces) {
  return RecordAt(records, pieces.first).offset == 0;
}

uint32_t PiecePackedSpan(const PayloadEntry& entry, const unsigned char* records, const EntryPieces& pieces,
                         uint32_t index) {
  const uint32_t start = RecordAt(records, pieces.first + index).offset;
  if (index + 1 < pieces.count) return RecordAt(records, pieces.first + index + 1).offset - start;
  const uint32_t rest = entry.packedSize - start;
  const uint32_t most = PieceLimitsOf(PiecesAreFrames(records, pieces)).lastPacked;
  return rest < most ? rest : most;
}

uint32_t StreamAdlerOf(const unsigned char trailer[ZLIB_TRAILER_SIZE]) { return LoadBigEndian32(trailer); }
