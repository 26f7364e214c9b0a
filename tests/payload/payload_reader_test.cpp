// The shared reading sequence: the fault it names for each hostile file,
// where its reads go, files beyond 2 GiB, and reads that fail. Built for the
// host and for Windows.
#include "payload/payload_reader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <utility>
#include <vector>

#include "tests/support/hostile_archives.h"
#include "tests/support/test_entries.h"

namespace {

TEST(PayloadReader, NamesTheFaultOfEachHostileFile) {
  for (const HostileArchive& c : HostileArchives()) {
    SCOPED_TRACE(c.what);
    size_t entry = 99;
    EXPECT_EQ(c.fault, ReadInMemory(c.file, entry));
    if (c.fault >= PAYLOAD_ENTRY_BEYOND_LIMIT) {
      EXPECT_EQ(c.entry, entry);
    }
  }
}

// A file of any size, read from a model: zeros, except for `tail` at its end.
struct ModelFile {
  ModelFile(uint32_t size, const Bytes& tail, int failRead = 0) : size(size), tail(tail), failRead(failRead) {}

  uint32_t size;
  Bytes tail;
  int failRead;  // 1-based read to fail; 0: none
  int reads = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // every read asked for
};

bool ReadModel(void* file, uint32_t offset, uint32_t length, void* buffer) {
  ModelFile& model = *static_cast<ModelFile*>(file);
  model.ranges.push_back({offset, length});
  if (++model.reads == model.failRead) return false;
  if (offset > model.size || length > model.size - offset) return false;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint32_t tailStart = model.size - static_cast<uint32_t>(model.tail.size());
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t at = offset + i;
    out[i] = at >= tailStart ? model.tail[at - tailStart] : 0;
  }
  return true;
}

PayloadSource SourceOf(ModelFile& model) { return {&model, ReadModel, model.size}; }

// After the head, which holds the PE headers, every read lies before the
// archive's end: in a signed file nothing comes from the certificate table.
TEST(PayloadReader, ReadsNothingBeyondTheArchivesEnd) {
  for (const HostileArchive& c : HostileArchives()) {
    SCOPED_TRACE(c.what);
    ModelFile model(static_cast<uint32_t>(c.file.size()), c.file);
    PayloadSource source = SourceOf(model);
    PayloadArchive archive;
    if (LocateArchive(source, archive) == PAYLOAD_OK) {
      Bytes directory(archive.directoryLength);
      (void)ReadArchiveDirectory(source, archive, directory.data());
    }
    EXPECT_LE(archive.end, archive.fileSize);
    for (size_t i = 1; i < model.ranges.size(); ++i) {
      EXPECT_TRUE(RangeWithin(model.ranges[i].first, model.ranges[i].second, archive.end))
          << "read of " << model.ranges[i].second << " bytes at " << model.ranges[i].first;
    }
  }
}

TEST(PayloadReader, FindsASignedArchiveBeforeItsCertificateTable) {
  TestArchive archive;
  archive.image = PeImage(700);
  archive.entries = {TextEntry("Setup.exe", "program")};
  Bytes file = BuildArchive(archive);
  const uint32_t unsignedLength = static_cast<uint32_t>(file.size());
  AppendCertificateTable(file, Bytes(96, 0xCE));

  ModelFile model(static_cast<uint32_t>(file.size()), file);
  PayloadArchive found;
  ASSERT_EQ(PAYLOAD_OK, LocateArchive(SourceOf(model), found));
  EXPECT_EQ(file.size(), found.fileSize);
  EXPECT_EQ(unsignedLength, found.end);
  EXPECT_EQ(1u, found.footer.entryCount);
  EXPECT_EQ(ENTRY_RECORD_SIZE, found.directoryLength);
  EXPECT_EQ(unsignedLength - FOOTER_SIZE - ENTRY_RECORD_SIZE, found.footer.directoryOffset);
}

// The footer is the last read to reach far: it must start below 2 GiB, and a
// file of 4 GiB or more (its size read as 0xFFFFFFFF) never gets that far.
TEST(PayloadReader, FooterPositionsAroundTwoGibibytes) {
  struct Case {
    uint32_t size;
    PayloadFault fault;
  };
  const Case cases[] = {
      {0x80000000u + 15, PAYLOAD_WRONG_MAGIC},  // footer at 0x7FFFFFFF: read, all zeros
      {0x80000000u + 16, PAYLOAD_FOOTER_BEYOND_LIMIT},
      {0xFFFFFFFFu, PAYLOAD_FOOTER_BEYOND_LIMIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size 0x" << std::hex << c.size);
    ModelFile model(c.size, {});
    PayloadArchive archive;
    EXPECT_EQ(c.fault, LocateArchive(SourceOf(model), archive));
    EXPECT_EQ(c.fault == PAYLOAD_WRONG_MAGIC ? 2u : 1u, model.ranges.size());
  }
}

TEST(PayloadReader, AReadThatFailsIsNamedByWhatItRead) {
  const Bytes file = HostileArchives()[0].file;  // two good entries
  const PayloadFault faults[] = {PAYLOAD_HEAD_UNREADABLE, PAYLOAD_FOOTER_UNREADABLE,
                                 PAYLOAD_DIRECTORY_UNREADABLE, PAYLOAD_ENTRY_UNREADABLE};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(testing::Message() << "read " << n << " fails");
    ModelFile model(static_cast<uint32_t>(file.size()), file, n);
    PayloadSource source = SourceOf(model);
    PayloadArchive archive;
    PayloadFault fault = LocateArchive(source, archive);
    Bytes directory(archive.directoryLength);
    if (fault == PAYLOAD_OK) fault = ReadArchiveDirectory(source, archive, directory.data());
    if (fault == PAYLOAD_OK) {
      PayloadEntry entry = DecodeEntry(directory.data());
      Bytes packed(entry.packedSize);
      fault = ReadEntryData(source, archive, entry, packed.data());
    }
    EXPECT_EQ(faults[n - 1], fault);
  }
}

}  // namespace
