/*
 * Builds payloads whose piece records can be made to disagree with their streams, and checks what
 * a driver run left on disk. Content is cut and compressed into a stream with its records, a case
 * may then alter either, and the result becomes an entry of an indexed launcher. Sums are computed
 * through zlib, and the checks compare files, queued paths and process starts with the entries
 * given.
 */
#include "tests/launcher/pool_fixtures.h"

#include <zlib.h>

#include <algorithm>

#include "tests/support/test_entries.h"
#include "tests/support/test_files.h"

DWORD Processors() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwNumberOfProcessors;
}

Bytes TextLikeBytes(size_t length, unsigned seed) {
  static const char* const kWords[] = {"setup ", "the ", "file ", "installer ",
                                       "data\r\n", "of ",  "piece ", "x86 "};
  Bytes bytes;
  bytes.reserve(length);
  // Unsigned arithmetic wraps, so a seed gives the same bytes on every run; seed 0 starts from
  // state 7 and picks word 4, "data\r\n", first.
  unsigned state = seed * 2654435761u + 7;
  while (bytes.size() < length) {
    state = state * 1103515245u + 12345u;
    // The word comes from bits 16 to 18 because the lowest bits of such a generator repeat after a
    // few steps. The length test cuts the last word short, so the result has exactly the length
    // asked for.
    for (const char* word = kWords[(state >> 16) % 8]; *word != '\0' && bytes.size() < length; ++word) {
      bytes.push_back(static_cast<unsigned char>(*word));
    }
  }
  return bytes;
}

CutStream CutEvery(const Bytes& content, uint32_t pieceSize) {
  CutStream cut;
  cut.content = content;
  cut.stream = CompressInPieces(content, pieceSize, cut.pieces);
  return cut;
}

TestEntry CutEntry(const std::string& name, const CutStream& cut) {
  TestEntry entry = WithRawStream(FileEntry(name, cut.content), cut.stream);
  // The records are taken over as they stand, so a lie put into them reaches the archive.
  entry.pieces = cut.pieces;
  return entry;
}

void SetStreamAdler(Bytes& stream, uint32_t adler) {
  // The low byte goes last: 0x11223344 ends the stream as 11 22 33 44. The stream must hold at
  // least four bytes.
  for (size_t i = 0; i < 4; ++i) stream[stream.size() - 1 - i] = static_cast<unsigned char>(adler >> (8 * i));
}

// Through zlib, not the launcher's own sums, so that a fault in those
// cannot hide in the fixture.
uint32_t CombinedAdler(const std::vector<PieceRecord>& pieces) {
  // This start value is 1, the Adler-32 of no bytes, so an empty list yields 1.
  uLong adler = adler32(0, nullptr, 0);
  for (const PieceRecord& piece : pieces) adler = adler32_combine(adler, piece.adler, piece.size);
  return static_cast<uint32_t>(adler);
}

// Needs a piece after `index`, and `bytes` no larger than that piece, or the unsigned size wraps.
// With sizes 100, 100, 50, index 1 and 10 bytes, the pieces become 90 and 60, summed from offsets
// 100 and 190.
void MoveCut(const Bytes& content, std::vector<PieceRecord>& pieces, size_t index, uint32_t bytes) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start += pieces[i].size;
  pieces[index].size -= bytes;
  pieces[index + 1].size += bytes;
  for (size_t i : {index, index + 1}) {
    pieces[i].adler = static_cast<uint32_t>(adler32(1, content.data() + start, pieces[i].size));
    start += pieces[i].size;
  }
}

Bytes IndexedLauncher(const std::vector<TestEntry>& entries) {
  TestArchive archive;
  archive.image = ToBytes("a stand-in image: the driver reads only its first bytes");
  archive.entries = entries;
  archive.pieceIndex = true;
  return BuildArchive(archive);
}

uint32_t StreamOffset(const Bytes& launcher, size_t entry) {
  const PayloadFooter footer = DecodeFooter(&launcher[launcher.size() - FOOTER_SIZE]);
  return DecodeEntry(&launcher[footer.directoryOffset + entry * ENTRY_RECORD_SIZE]).offset;
}

::testing::AssertionResult HoldsExactly(const std::string& path, const Bytes& content) {
  if (!FileExists(path)) return ::testing::AssertionFailure() << path << " is missing";
  const Bytes held = ReadBytes(path);
  // Sizes are compared first because the search below reads as many bytes from the file's content
  // as the expected content has.
  if (held.size() != content.size()) {
    return ::testing::AssertionFailure() << path << " holds " << held.size() << " bytes, not " << content.size();
  }
  const auto differ = std::mismatch(content.begin(), content.end(), held.begin());
  if (differ.first != content.end()) {
    return ::testing::AssertionFailure() << path << " differs first at byte " << (differ.first - content.begin());
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> LeftIn(const std::string& scratch, const std::string& ignored) {
  std::vector<std::string> names = ListDirectory(scratch);
  names.erase(std::remove(names.begin(), names.end(), ignored), names.end());
  return names;
}

void ExpectKeptFirst(const DriverRun& run, const std::vector<TestEntry>& entries, size_t kept,
                     const std::string& scratch, const std::string& foreign) {
  ExpectNothingLeft(run);
  std::vector<std::string> names;
  std::vector<std::string> queue;
  for (size_t i = 0; i < kept; ++i) {
    const std::string path = scratch + entries[i].name;
    EXPECT_TRUE(HoldsExactly(path, entries[i].content));
    names.push_back(entries[i].name);
    queue.push_back(ShortPath(path));
  }
  // Names are compared in sorted order, but the queue keeps the order of the entries, which is
  // part of what is checked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, LeftIn(scratch, foreign)) << "files of entries from the one that failed on were left";
  EXPECT_EQ(queue, run.queued);
  // Of three entries, kept 2 expects a failed run and no start; kept 3 expects success and one
  // start.
  const bool whole = kept == entries.size();
  EXPECT_EQ(whole, run.result);
  EXPECT_EQ(whole ? 1 : 0, run.processStarts);
}

bool WasCreated(const DriverRun& run, const std::string& path) {
  return std::find(run.created.begin(), run.created.end(), path) != run.created.end();
}
