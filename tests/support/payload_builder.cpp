/*
 * Assembles test archives in memory, and the small PE images that can stand in front of them.
 * BuildArchive walks the entries once, appending each stream to the image while it collects
 * directory and piece records, and writes those records afterwards because they follow the streams
 * in the file. Unless overridden, an entry's offset is the size of the growing file at that
 * moment, so the order of the appends is the layout.
 */
#include "tests/support/payload_builder.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include <stddef.h>
#endif

Bytes Compress(const Bytes& data, int level) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(length);
  return out;
}

// Runs one deflate stream over the data and notes where each piece begins. The loop runs once even
// for empty data, which gives one piece of length 0 and still finishes the stream. `pieceSize`
// must not be 0. Ten bytes cut at 4 give pieces of 4, 4 and 2.
Bytes CompressInPieces(const Bytes& data, uint32_t pieceSize, std::vector<PieceRecord>& pieces) {
  z_stream stream = {};
  deflateInit(&stream, 9);
  // The output space is set once and not extended in the loop, so it must also hold what the
  // flushes add: 64 extra bytes are allowed for each piece.
  Bytes out(compressBound(static_cast<uLong>(data.size())) + 64 * (data.size() / pieceSize + 1));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  pieces.clear();
  size_t at = 0;
  do {
    size_t length = std::min<size_t>(pieceSize, data.size() - at);
    bool last = at + length == data.size();
    stream.next_in = const_cast<unsigned char*>(data.data() + at);
    stream.avail_in = static_cast<uInt>(length);
    uint32_t offset = static_cast<uint32_t>(stream.total_out);
    // The zlib header comes with the first deflate call.
    deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    // The first piece starts behind the header, though total_out was still 0 when it was read
    // above.
    if (pieces.empty()) offset = ZLIB_HEADER_SIZE;
    // Each checksum starts afresh from 1, so a piece can be checked without the ones before it.
    pieces.push_back({0, offset, static_cast<uint32_t>(length),
                      static_cast<uint32_t>(adler32(1, data.data() + at, static_cast<uInt>(length)))});
    at += length;
  } while (at < data.size());
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes BuildArchive(const TestArchive& archive) {
  Bytes file = archive.image;
  std::vector<PayloadEntry> records;
  Bytes pieceRecords;
  for (const TestEntry& entry : archive.entries) {
    std::vector<PieceRecord> pieces;
    Bytes stream = entry.rawStream    ? entry.stream
                   : entry.pieceSize ? CompressInPieces(entry.content, entry.pieceSize, pieces)
                                     : Compress(entry.content);
    if (!entry.pieces.empty()) pieces = entry.pieces;
    for (PieceRecord piece : pieces) {
      // The entry's own record is pushed further down, so the count so far is its index.
      piece.entry = static_cast<uint32_t>(records.size());
      unsigned char bytes[PIECE_RECORD_SIZE];
      EncodePieceRecord(piece, bytes);
      pieceRecords.insert(pieceRecords.end(), bytes, bytes + PIECE_RECORD_SIZE);
    }
    PayloadEntry record;
    memset(&record, 0, sizeof(record));
    // Any negative override means none, which lets a test store 0. The real offset counts from the
    // start of the file, image included, and must be taken before the stream is appended.
    record.offset = entry.offsetOverride >= 0 ? static_cast<uint32_t>(entry.offsetOverride)
                                              : static_cast<uint32_t>(file.size());
    record.packedSize = entry.packedSizeOverride >= 0
                            ? static_cast<uint32_t>(entry.packedSizeOverride)
                            : static_cast<uint32_t>(stream.size());
    record.size = entry.sizeOverride >= 0 ? static_cast<uint32_t>(entry.sizeOverride)
                                          : static_cast<uint32_t>(entry.content.size());
    // The record was zeroed above, so a shorter name is padded with zeros.
    memcpy(record.name, entry.name.data(), entry.name.size() < 64 ? entry.name.size() : 64);
    records.push_back(record);
    file.insert(file.end(), stream.begin(), stream.end());
  }
  if (archive.pieceIndex) {
    file.insert(file.end(), pieceRecords.begin(), pieceRecords.end());
    uint32_t count = archive.pieceCountOverride >= 0 ? static_cast<uint32_t>(archive.pieceCountOverride)
                                                     : static_cast<uint32_t>(pieceRecords.size() / PIECE_RECORD_SIZE);
    uint32_t adler = Adler32(1, pieceRecords.data(), static_cast<uint32_t>(pieceRecords.size()));
    unsigned char trailer[PIECE_TRAILER_SIZE];
    // Flipping the lowest bit is enough to make the stored checksum differ from the real one.
    EncodePieceTrailer({count, archive.spoilRecordsAdler ? adler ^ 1 : adler, PIECE_INDEX_TAG}, trailer);
    file.insert(file.end(), trailer, trailer + PIECE_TRAILER_SIZE);
  }
  PayloadFooter footer;
  footer.payloadStart = static_cast<uint32_t>(archive.image.size());
  // Must be taken after the piece index and before the directory is appended: the file's size at
  // this point is where the directory begins.
  footer.directoryOffset = archive.directoryOffsetOverride >= 0
                               ? static_cast<uint32_t>(archive.directoryOffsetOverride)
                               : static_cast<uint32_t>(file.size());
  footer.entryCount = archive.entryCountOverride >= 0
                          ? static_cast<uint32_t>(archive.entryCountOverride)
                          : static_cast<uint32_t>(records.size());
  footer.magic = archive.magic;
  for (const PayloadEntry& record : records) {
    unsigned char bytes[ENTRY_RECORD_SIZE];
    EncodeEntry(record, bytes);
    file.insert(file.end(), bytes, bytes + ENTRY_RECORD_SIZE);
  }
  unsigned char bytes[FOOTER_SIZE];
  EncodeFooter(footer, bytes);
  file.insert(file.end(), bytes, bytes + FOOTER_SIZE);
  return file;
}

namespace {

// Little-endian: 0x80 is stored as 80 00 00 00. The four bytes must already exist, as nothing is
// grown here.
void Store32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

constexpr size_t kSecurityIndex = 4;

#ifdef _WIN32
// The fixture's offsets, checked against the system's own header types.
static_assert(sizeof(IMAGE_FILE_HEADER) == 20, "file header");
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes) == 92, "PE32 directory count");
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) == 92 + 4, "PE32 directories");
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 108, "PE32+ directory count");
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 108 + 4, "PE32+ directories");
static_assert(IMAGE_DIRECTORY_ENTRY_SECURITY == kSecurityIndex, "security directory");
#endif

}  // namespace

// `length` must be at least 0x40, because the DOS fields are written without a check.
Bytes TestPeHeaders::Build(size_t length) const {
  Bytes image(length, 0);
  image[0] = dosMagic ? 'M' : 'Z';
  image[1] = dosMagic ? 'Z' : 'M';
  Store32(image, 0x3C, peOffset);
  constexpr size_t kHeadersAfterOffset = 4 + 20 + 112 + 16 * 8;  // the largest: PE32+ with 16 directories
  // The first test keeps the unsigned subtraction from wrapping when `peOffset` lies past the end.
  // With the default 0x80 the headers are written from 392 bytes up (128 + 264).
  if (peOffset <= image.size() && image.size() - peOffset >= kHeadersAfterOffset) {
    Store32(image, peOffset, signature);
    image[OptionalHeaderAt()] = static_cast<unsigned char>(magic);
    image[OptionalHeaderAt() + 1] = static_cast<unsigned char>(magic >> 8);
    Store32(image, DirectoriesAt() - 4, directoryCount);
  }
  return image;
}

Bytes PeImage(size_t length) { return TestPeHeaders().Build(std::max<size_t>(length, 0x200)); }

// Needs a file with TestPeHeaders' default layout, where the entry lies at 128 + 24 + 96 + 32 =
// 280. The offset is taken before the append, so it names the table's first byte.
void AppendCertificateTable(Bytes& file, const Bytes& table) {
  const size_t securityEntry = TestPeHeaders().DirectoriesAt() + kSecurityIndex * 8;
  Store32(file, securityEntry, static_cast<uint32_t>(file.size()));
  Store32(file, securityEntry + 4, static_cast<uint32_t>(table.size()));
  file.insert(file.end(), table.begin(), table.end());
}
