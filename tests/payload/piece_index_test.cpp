// The piece index: its records, how readers find it or see none, and which
// cuts of an entry's stream they accept. Built for the host and for Windows.
#include "payload/piece_index.h"

#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "payload/payload_reader.h"
#include "tests/support/test_entries.h"

namespace {

// The fields go out in declaration order, four bytes each with the lowest byte first, so
// 0xA1B2C3D4 ends the record as D4 C3 B2 A1. Giving each field a different value makes a swapped
// pair show up both in the bytes and in the decoded record.
TEST(PieceRecord, EncodesLittleEndianFieldsAndDecodesThemBack) {
  const PieceRecord record = {3, 0x01020304, 0x00200000, 0xA1B2C3D4};
  unsigned char bytes[PIECE_RECORD_SIZE];
  EncodePieceRecord(record, bytes);
  const unsigned char expected[PIECE_RECORD_SIZE] = {3,    0,    0,    0,    0x04, 0x03, 0x02, 0x01,
                                                     0x00, 0x00, 0x20, 0x00, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(0, memcmp(bytes, expected, sizeof(bytes)));
  PieceRecord decoded = DecodePieceRecord(bytes);
  EXPECT_EQ(record.entry, decoded.entry);
  EXPECT_EQ(record.offset, decoded.offset);
  EXPECT_EQ(record.size, decoded.size);
  EXPECT_EQ(record.adler, decoded.adler);
}

// The tag follows two 32-bit fields, hence the look at byte 8. Being last, it lies directly before
// the directory once an index is in place, so a reader can find the trailer by stepping back from
// the directory's offset.
TEST(PieceTrailer, EndsInTheTagBytes) {
  unsigned char bytes[PIECE_TRAILER_SIZE];
  EncodePieceTrailer({2, 0x11223344, PIECE_INDEX_TAG}, bytes);
  EXPECT_EQ(0, memcmp(bytes + 8, "BsnP", 4));
  PieceTrailer decoded = DecodePieceTrailer(bytes);
  EXPECT_EQ(2u, decoded.recordCount);
  EXPECT_EQ(0x11223344u, decoded.recordsAdler);
  EXPECT_EQ(PIECE_INDEX_TAG, decoded.tag);
}

// Against zlib's own, at cuts that test the reductions: an empty part, a
// part of exactly the modulus and beyond it, bytes of 0xFF.
TEST(Adler32, AgreesWithZlibAndCombinesAsZlibDoes) {
  Bytes data = PatternBytes(200000, 7);
  // The run of 0xFF is longer than the modulus 65521 and adds 70000 * 255 = 17850000 to the byte
  // sum, which passes the modulus 272 times. A missing reduction would show here.
  memset(data.data() + 1000, 0xFF, 70000);
  EXPECT_EQ(adler32(1, data.data(), static_cast<uInt>(data.size())),
            Adler32(1, data.data(), static_cast<uint32_t>(data.size())));
  // Cut 0 leaves the first part empty and the full size leaves the second one empty. 131042 is
  // twice the modulus, so there the first part's length reduces to zero just as it does at 65521.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{5552}, size_t{65521}, size_t{65522}, size_t{131042}, data.size()}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // Both parts start from 1, as checksums of separate data do. Combining them therefore has to
    // take the second start value out again, and needs the second part's length to know how often
    // the first part's byte sum counts.
    uint32_t first = Adler32(1, data.data(), static_cast<uint32_t>(cut));
    uint32_t second = Adler32(1, data.data() + cut, static_cast<uint32_t>(data.size() - cut));
    EXPECT_EQ(adler32(1, data.data(), static_cast<uInt>(data.size())),
              CombineAdler32(first, second, static_cast<uint32_t>(data.size() - cut)));
  }
}

TEST(IsZlibHeader, DeflateWithAHeaderCheckAndNoDictionary) {
  struct Case {
    unsigned char header[2];
    bool accepted;
  };
  // The two bytes, read as one big-endian number, must divide by 31: 0x78DA is 30938 = 31 * 998,
  // and 0x78DB leaves 1. 0x78BB and 0x8898 divide evenly too, so they are refused for the
  // dictionary bit and the window size alone. 0x081D shows that the smallest window is accepted.
  const Case cases[] = {
      {{0x78, 0xDA}, true},  {{0x78, 0x9C}, true},  {{0x78, 0x01}, true},  {{0x08, 0x1D}, true},
      {{0x78, 0xDB}, false},  // check fails
      {{0x78, 0xBB}, false},  // preset dictionary (check holds)
      {{0x88, 0x98}, false},  // a window beyond 32 KiB
      {{0x79, 0xD9}, false},  // not deflate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.header[0]) + " " + std::to_string(c.header[1]));
    EXPECT_EQ(c.accepted, IsZlibHeader(c.header));
  }
}

// The length is compared with what remains after the offset, not added to it, so a large pair
// cannot wrap around 32 bits and pass. With 100 bytes, a read of 20 at 90 fails because only 10
// remain.
bool ReadFromBytes(void* file, uint32_t offset, uint32_t length, void* buffer) {
  const Bytes& bytes = *static_cast<const Bytes*>(file);
  if (offset > bytes.size() || length > bytes.size() - offset) return false;
  memcpy(buffer, bytes.data() + offset, length);
  return true;
}

// What a reader finds of the index: found or not, and its records.
struct FoundIndex {
  // PAYLOAD_OK does not mean that an index exists: an archive without a usable one also ends here,
  // with place.found false.
  PayloadFault fault;
  PieceIndexPlace place;
  Bytes records;
};

// Takes a reader's steps in their required order and stops at the first fault: the archive's place
// gives the index's place, which gives the size of the record buffer. place.found is final only
// after ReadPieceIndex, because the records' checksum and entry order cannot be judged before they
// are read.
FoundIndex FindIndex(const Bytes& file) {
  // The source carries its file as a plain void pointer, so const has to be cast away here;
  // ReadFromBytes puts it back and only reads.
  PayloadSource source = {const_cast<Bytes*>(&file), ReadFromBytes, static_cast<uint32_t>(file.size())};
  PayloadArchive archive;
  FoundIndex found = {LocateArchive(source, archive), {}, {}};
  if (found.fault != PAYLOAD_OK) return found;
  found.fault = LocatePieceIndex(source, archive, found.place);
  if (found.fault != PAYLOAD_OK) return found;
  found.records.resize(found.place.recordsLength);
  found.fault = ReadPieceIndex(source, archive, found.place, found.records.data());
  return found;
}

// The entry is cut into pieces of pieceSize bytes of content, with a shorter last one where it
// does not divide evenly: 5000 bytes by 2048 give 2048, 2048 and 904.
TestEntry CutEntry(const std::string& name, size_t length, uint32_t pieceSize, unsigned seed) {
  TestEntry entry = FileEntry(name, PatternBytes(length, seed));
  entry.pieceSize = pieceSize;
  return entry;
}

// Asks for an index even if no entry is cut, which gives an index with no records. That is not the
// same as no index, and the tests tell the two apart.
TestArchive IndexedArchive(const std::vector<TestEntry>& entries) {
  TestArchive archive;
  archive.image = PeImage();
  archive.entries = entries;
  archive.pieceIndex = true;
  return archive;
}

// An index is used only as a whole that holds together; anything else is no
// index, and the archive is read as one without.
TEST(PieceIndex, IsFoundOnlyWhereItHoldsTogether) {
  // a.dll has no piece size and so adds no records. The other two entries give three each: 3000
  // bytes by 1024 are 1024, 1024 and 952.
  const std::vector<TestEntry> entries = {FileEntry("a.dll", PatternBytes(300, 1)),
                                          CutEntry("b.dat", 5000, 2048, 2), CutEntry("Setup.exe", 3000, 1024, 3)};
  TestArchive plain = IndexedArchive(entries);
  plain.pieceIndex = false;
  TestArchive tooMany = IndexedArchive(entries);
  // At 16 bytes a record this count needs exactly 2^32 bytes, which is 0 in 32 bits. A room check
  // that multiplied in 32 bits would find that the records fit.
  tooMany.pieceCountOverride = 0x10000000;
  TestArchive spoiled = IndexedArchive(entries);
  spoiled.spoilRecordsAdler = true;
  TestArchive none = IndexedArchive({FileEntry("a.dll", PatternBytes(300, 1))});

  struct Case {
    const char* description;
    Bytes file;
    bool found;
    uint32_t records;
  };
  const Case cases[] = {
      {"an archive without an index", BuildArchive(plain), false, 0},
      {"an index of two cut entries", BuildArchive(IndexedArchive(entries)), true, 3 + 3},
      {"an index with no records", BuildArchive(none), true, 0},
      {"a count that leaves its records no room", BuildArchive(tooMany), false, 0},
      {"records whose Adler-32 is not the trailer's", BuildArchive(spoiled), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    FoundIndex found = FindIndex(c.file);
    // An index that does not hold together is not a fault. The caller gets PAYLOAD_OK and goes on
    // without it, so a damaged index alone does not make the archive unreadable.
    EXPECT_EQ(PAYLOAD_OK, found.fault);
    EXPECT_EQ(c.found, found.place.found);
    if (c.found) {
      EXPECT_EQ(c.records, found.place.recordCount);
    }
  }
}

// Records whose own checksum holds, written by hand: entries out of
// directory order, or beyond its count, are no index either.
TEST(PieceIndex, RecordsMustNameEntriesInDirectoryOrder) {
  struct Case {
    const char* description;
    std::vector<uint32_t> entries;
    bool found;
  };
  // An entry may repeat, once for each of its pieces, and entries may be skipped, as 1 is in the
  // first case. With three entries the highest valid number is 2, so 3 is the first one beyond.
  const Case cases[] = {
      {"in order", {0, 0, 2}, true},
      {"out of order", {2, 0, 0}, false},
      {"beyond the entry count", {0, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    TestArchive archive = IndexedArchive({FileEntry("a", PatternBytes(10, 1)), FileEntry("b", PatternBytes(10, 2)),
                                          FileEntry("c", PatternBytes(10, 3))});
    // The builder must leave its own index out, so that the spliced one is the only one before the
    // directory.
    archive.pieceIndex = false;
    Bytes file = BuildArchive(archive);
    // Splice an index in before the directory and move the directory's offset.
    Bytes records;
    for (uint32_t entry : c.entries) {
      unsigned char bytes[PIECE_RECORD_SIZE];
      // Offset, size and checksum are the same in every record, even in two records of one entry.
      // The index as a whole is still accepted, because those fields are judged later, entry by
      // entry, in CheckEntryPieces.
      EncodePieceRecord({entry, 2, 1, 1}, bytes);
      records.insert(records.end(), bytes, bytes + PIECE_RECORD_SIZE);
    }
    unsigned char trailer[PIECE_TRAILER_SIZE];
    // The checksum covers the records alone, so it has to be taken before the trailer is appended
    // to the same buffer.
    EncodePieceTrailer({static_cast<uint32_t>(c.entries.size()),
                        Adler32(1, records.data(), static_cast<uint32_t>(records.size())), PIECE_INDEX_TAG},
                       trailer);
    records.insert(records.end(), trailer, trailer + PIECE_TRAILER_SIZE);
    const size_t footer = file.size() - FOOTER_SIZE;
    PayloadFooter decoded = DecodeFooter(&file[footer]);
    // The insertion uses the old directory offset, and only then is the offset raised by the bytes
    // added, 3 * 16 + 12 = 60 for three records. The footer has moved by as much, so it is written
    // back at a position counted from the new end, not at the one found before.
    file.insert(file.begin() + decoded.directoryOffset, records.begin(), records.end());
    decoded.directoryOffset += static_cast<uint32_t>(records.size());
    EncodeFooter(decoded, &file[file.size() - FOOTER_SIZE]);
    EXPECT_EQ(c.found, FindIndex(file).place.found);
  }
}

TEST(PieceIndex, AReadThatFailsIsAFault) {
  Bytes file = BuildArchive(IndexedArchive({CutEntry("b.dat", 5000, 2048, 2)}));
  struct FailingFile {
    const Bytes* bytes;
    int reads;
    int failAt;
  };
  // Read 4 fetches the trailer and read 5 the records, so both halves of the lookup are made to
  // fail. Unlike an index that is merely wrong, a failed read must be reported.
  for (int failAt : {4, 5}) {  // head, footer and directory come first
    SCOPED_TRACE("read " + std::to_string(failAt) + " fails");
    FailingFile failing = {&file, 0, failAt};
    // The lambda captures nothing, so it converts to the plain function pointer that the source
    // holds. Its state, including the count of reads, travels through the void pointer.
    auto read = [](void* state, uint32_t offset, uint32_t length, void* buffer) {
      FailingFile& f = *static_cast<FailingFile*>(state);
      // The count rises on every call, before the comparison, so reads are numbered from 1. The
      // failing read stops at the && and leaves the buffer untouched.
      return ++f.reads != f.failAt && ReadFromBytes(const_cast<Bytes*>(f.bytes), offset, length, buffer);
    };
    PayloadSource source = {&failing, read, static_cast<uint32_t>(file.size())};
    PayloadArchive archive;
    ASSERT_EQ(PAYLOAD_OK, LocateArchive(source, archive));
    Bytes directory(archive.directoryLength);
    // The index lookup does not use these bytes. The directory is read so that the reads are
    // counted as in a full run, which makes the trailer read number 4.
    ASSERT_EQ(PAYLOAD_OK, ReadArchiveDirectory(source, archive, directory.data()));
    PieceIndexPlace place;
    PayloadFault fault = LocatePieceIndex(source, archive, place);
    Bytes records(place.recordsLength);
    if (fault == PAYLOAD_OK) fault = ReadPieceIndex(source, archive, place, records.data());
    EXPECT_EQ(PAYLOAD_INDEX_UNREADABLE, fault);
  }
}

// The pieces of `entry` as the index records them, and what CheckEntryPieces
// makes of them.
struct CheckedPieces {
  bool accepted;
  // The Adler-32 of the entry's whole content, put together from the pieces' own checksums and
  // sizes, since CheckEntryPieces is given no content. The tests compare it only for accepted
  // pieces.
  uint32_t streamAdler;
};

CheckedPieces Check(const PayloadEntry& entry, const std::vector<PieceRecord>& pieces) {
  Bytes records;
  for (const PieceRecord& piece : pieces) {
    unsigned char bytes[PIECE_RECORD_SIZE];
    EncodePieceRecord(piece, bytes);
    records.insert(records.end(), bytes, bytes + PIECE_RECORD_SIZE);
  }
  CheckedPieces checked = {false, 0};
  // With no pieces there is no first record to take the entry number from, so entry 0 is looked up
  // among zero records.
  EntryPieces found = FindEntryPieces(records.data(), static_cast<uint32_t>(pieces.size()), pieces.empty() ? 0 : pieces[0].entry);
  checked.accepted = CheckEntryPieces(entry, records.data(), found, checked.streamAdler);
  return checked;
}

TEST(CheckEntryPieces, AcceptsTheCutsOfItsStream) {
  struct Case {
    const char* description;
    size_t length;
    uint32_t pieceSize;
    size_t pieces;
  };
  // The piece count is the length divided by the piece size, rounded up: 8193 / 4096 gives 3, the
  // last holding one byte, and 100000 / 1024 gives 98.
  const Case cases[] = {
      {"one piece", 1000, 4096, 1},
      {"exactly two pieces", 8192, 4096, 2},
      {"a last piece of one byte", 8193, 4096, 3},
      {"many pieces", 100000, 1024, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Bytes content = PatternBytes(c.length, 5);
    std::vector<PieceRecord> pieces;
    Bytes stream = CompressInPieces(content, c.pieceSize, pieces);
    ASSERT_EQ(c.pieces, pieces.size());
    PayloadEntry entry = {};
    entry.packedSize = static_cast<uint32_t>(stream.size());
    entry.size = static_cast<uint32_t>(content.size());
    CheckedPieces checked = Check(entry, pieces);
    EXPECT_TRUE(checked.accepted);
    EXPECT_EQ(adler32(1, content.data(), static_cast<uInt>(content.size())), checked.streamAdler);
    // Each span is exactly the piece's bytes, but for the last, which runs on
    // to the stream's end.
    Bytes records(pieces.size() * PIECE_RECORD_SIZE);
    for (size_t i = 0; i < pieces.size(); ++i) EncodePieceRecord(pieces[i], &records[i * PIECE_RECORD_SIZE]);
    EntryPieces all = {0, static_cast<uint32_t>(pieces.size())};
    for (uint32_t i = 0; i < all.count; ++i) {
      // The last span also takes in whatever closes the stream after the piece's own data, which
      // is why it is measured to packedSize.
      uint32_t end = i + 1 < all.count ? pieces[i + 1].offset : entry.packedSize;
      EXPECT_EQ(end - pieces[i].offset, PiecePackedSpan(entry, records.data(), all, i)) << "piece " << i;
    }
  }
}

// Each lie leaves the entry damaged, never inflated by other cuts.
TEST(CheckEntryPieces, RefusesCutsThatCannotBeItsStreams) {
  Bytes content = PatternBytes(10000, 6);
  std::vector<PieceRecord> good;
  Bytes stream = CompressInPieces(content, 2500, good);
  ASSERT_EQ(4u, good.size());
  PayloadEntry entry = {};
  entry.packedSize = static_cast<uint32_t>(stream.size());
  entry.size = static_cast<uint32_t>(content.size());
  // The unchanged pieces must pass first; otherwise the refusals below would prove nothing about
  // the change each one makes.
  ASSERT_TRUE(Check(entry, good).accepted);

  const uint32_t packedSize = entry.packedSize;
  struct Case {
    const char* description;
    std::function<void(std::vector<PieceRecord>&)> change;
  };
  // Where it can, a change leaves the other rules intact. The empty piece hands its 2500 bytes to
  // its neighbour, so the sum stays 10000. Five bytes from the end, the Adler-32 takes four and
  // leaves one, while even an empty final deflate block needs ten bits.
  const Case cases[] = {
      {"no pieces", [](auto& p) { p.clear(); }},
      {"a first piece not right after the header", [](auto& p) { p[0].offset = 3; }},
      {"offsets out of order", [](auto& p) { std::swap(p[1].offset, p[2].offset); }},
      {"two pieces at one offset", [](auto& p) { p[2].offset = p[1].offset; }},
      {"a piece beyond the data", [](auto& p) { p[3].offset = 0x7FFFFFF0; }},
      {"a last piece leaving no room for a final block and the Adler-32",
       [&](auto& p) { p[3].offset = packedSize - 5; }},
      {"sizes that add up to less", [](auto& p) { p[1].size -= 1; }},
      {"sizes that add up to more", [](auto& p) { p[3].size += 1; }},
      {"an empty piece", [](auto& p) { p[2].size += p[1].size; p[1].size = 0; }},
      {"a piece beyond the size limit", [](auto& p) { p[0].size = PIECE_SIZE_LIMIT + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<PieceRecord> pieces = good;
    c.change(pieces);
    EXPECT_FALSE(Check(entry, pieces).accepted);
  }
  // Only the records and the entry's sizes are checked, so no stream this long has to exist. The
  // larger packedSize keeps the moved offsets inside the entry.
  PayloadEntry longer = entry;
  longer.packedSize = PIECE_PACKED_LIMIT * 3;
  std::vector<PieceRecord> wide = good;
  wide[2].offset = wide[1].offset + PIECE_PACKED_LIMIT + 1;
  wide[3].offset = wide[2].offset + 10;
  EXPECT_FALSE(Check(longer, wide).accepted) << "a piece taking more than the packed limit";
  // One byte less than the refused distance, so the two checks together fix the limit as
  // inclusive. The last offset moves along to keep the order.
  wide[2].offset = wide[1].offset + PIECE_PACKED_LIMIT;
  wide[3].offset = wide[2].offset + 10;
  EXPECT_TRUE(Check(longer, wide).accepted) << "a piece taking the packed limit";
}

// Each kind of piece against its own limits, by records alone: only sizes
// and offsets count here. Frame pieces start at the entry's first byte, a
// zlib stream's after its header; every entry here is three pieces whose
// sizes add up to the entry's, however large the first two are made.
TEST(CheckEntryPieces, HoldsEachKindToItsOwnLimits) {
  struct Case {
    const char* description;
    bool frames;
    uint32_t size;    // of the first two pieces, inflated
    uint32_t packed;  // of the first two pieces, up to the next
    bool accepted;
  };
  const Case cases[] = {
      {"zlib pieces of the packer's size", false, PIECE_SIZE, PIECE_SIZE / 2, true},
      {"zlib pieces at the size limit", false, PIECE_SIZE_LIMIT, PIECE_SIZE, true},
      {"zlib pieces a byte beyond the size limit", false, PIECE_SIZE_LIMIT + 1, PIECE_SIZE, false},
      {"zlib pieces of a frame piece's size", false, PIECE_FRAME_SIZE, PIECE_SIZE, false},
      {"zlib pieces taking the packed limit", false, PIECE_SIZE, PIECE_PACKED_LIMIT, true},
      {"zlib pieces a byte beyond the packed limit", false, PIECE_SIZE, PIECE_PACKED_LIMIT + 1, false},
      {"frame pieces of the packer's size", true, PIECE_FRAME_SIZE, PIECE_FRAME_SIZE / 4, true},
      {"frame pieces at the size limit", true, PIECE_FRAME_SIZE_LIMIT, PIECE_SIZE, true},
      {"frame pieces a byte beyond the size limit", true, PIECE_FRAME_SIZE_LIMIT + 1, PIECE_SIZE, false},
      {"frame pieces taking the packed limit", true, PIECE_FRAME_SIZE, PIECE_FRAME_PACKED_LIMIT, true},
      {"frame pieces a byte beyond the packed limit", true, PIECE_FRAME_SIZE, PIECE_FRAME_PACKED_LIMIT + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // The entries built here differ only in their sizes, so the first piece's offset is what tells
    // the two kinds apart: 0 for frames, the header's size for a zlib stream.
    const uint32_t first = c.frames ? 0 : ZLIB_HEADER_SIZE;
    const std::vector<PieceRecord> pieces = {
        {0, first, c.size, 1}, {0, first + c.packed, c.size, 1}, {0, first + 2 * c.packed, 1000, 1}};
    PayloadEntry entry = {};
    // The sizes have to add up exactly, and the 600 bytes after the last offset leave room for a
    // stream's end. A refusal then comes from the limit under test and not from another rule.
    entry.size = 2 * c.size + 1000;
    entry.packedSize = first + 2 * c.packed + 600;
    EXPECT_EQ(c.accepted, Check(entry, pieces).accepted);
  }
}

// The last piece runs on to the end of the entry's bytes, but no further
// than its kind's limit: a reader never holds more of it.
TEST(PiecePackedSpan, ReadsNoMoreOfALastPieceThanItsKindMayTake) {
  struct Case {
    const char* description;
    bool frames;
    uint32_t rest;  // of the entry's bytes from the last piece's start
    // The smaller of rest and the kind's limit. A zlib stream's limit is raised by
    // ZLIB_TRAILER_SIZE, because its last piece is read together with the stream's Adler-32;
    // frames get no such allowance.
    uint32_t span;
  };
  const Case cases[] = {
      {"a zlib stream's last piece", false, 5000, 5000},
      {"a zlib stream's last piece with its Adler-32 at the limit", false, PIECE_PACKED_LIMIT + ZLIB_TRAILER_SIZE,
       PIECE_PACKED_LIMIT + ZLIB_TRAILER_SIZE},
      {"a zlib stream running on beyond its last piece", false, PIECE_FRAME_PACKED_LIMIT,
       PIECE_PACKED_LIMIT + ZLIB_TRAILER_SIZE},
      {"a last frame piece beyond the zlib limit", true, PIECE_PACKED_LIMIT + 1000, PIECE_PACKED_LIMIT + 1000},
      {"a last frame piece at the limit", true, PIECE_FRAME_PACKED_LIMIT, PIECE_FRAME_PACKED_LIMIT},
      {"frames running on beyond the limit", true, PIECE_FRAME_PACKED_LIMIT + 1, PIECE_FRAME_PACKED_LIMIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const uint32_t first = c.frames ? 0 : ZLIB_HEADER_SIZE;
    Bytes records(2 * PIECE_RECORD_SIZE);
    EncodePieceRecord({0, first, 1000, 1}, &records[0]);
    EncodePieceRecord({0, first + 700, 1000, 1}, &records[PIECE_RECORD_SIZE]);
    PayloadEntry entry = {};
    entry.size = 2000;
    // Makes exactly c.rest bytes follow the last piece's start, whichever offset the first piece
    // has.
    entry.packedSize = first + 700 + c.rest;
    // The last record's own offset does not show its kind, so the answer for piece 1 depends on
    // where piece 0 starts.
    EXPECT_EQ(c.span, PiecePackedSpan(entry, records.data(), {0, 2}, 1));
    EXPECT_EQ(700u, PiecePackedSpan(entry, records.data(), {0, 2}, 0)) << "the first piece runs up to the next";
  }
}

}  // namespace
