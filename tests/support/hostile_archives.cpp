/*
 * Launcher files are built with one thing altered, or cut and extended as raw bytes, and each is
 * paired with the fault the payload reader must name. The table runs from sound files through
 * footer and directory faults to entry faults, much as the reading sequence meets them.
 * ReadInMemory drives that sequence over a file held in memory and stops at the first fault.
 */
#include "tests/support/hostile_archives.h"

#include <string.h>

#include "tests/support/test_entries.h"

namespace {

constexpr size_t kImageLength = 600;

TestArchive TwoEntries() {
  TestArchive archive;
  archive.image = PeImage(kImageLength);
  archive.entries = {TextEntry("first.dll", std::string(3000, 'f') + "first entry"),
                     TextEntry("Setup.exe", "the installer's bytes")};
  return archive;
}

// The table is appended to the finished archive, so the offsets written inside the archive stay as
// they were.
Bytes Signed(const TestArchive& archive) {
  Bytes file = BuildArchive(archive);
  AppendCertificateTable(file, Bytes(64, 0xCE));
  return file;
}

// An image whose security directory puts a certificate table at byte 8,
// closing the file: the archive would end before a footer fits.
Bytes TableLeavingNoFooter() {
  Bytes file = PeImage(kImageLength);
  // From NT headers at 0x80: 24 bytes of signature and file header, 96 of the 32-bit optional
  // header before its data directories, then four directories of 8 bytes. That gives byte 280, the
  // security directory.
  const size_t securityEntry = 0x80 + 24 + 96 + 4 * 8;
  // Offset 8 and size 592 end exactly at byte 600, the image's length.
  const uint32_t fields[] = {8, static_cast<uint32_t>(kImageLength - 8)};
  for (int field = 0; field < 2; ++field) {
    for (int i = 0; i < 4; ++i) {
      file[securityEntry + 4 * field + i] = static_cast<unsigned char>(fields[field] >> (8 * i));
    }
  }
  return file;
}

struct MemoryFile {
  const Bytes* bytes;
};

bool ReadFromMemory(void* file, uint32_t offset, uint32_t length, void* buffer) {
  const Bytes& bytes = *static_cast<MemoryFile*>(file)->bytes;
  // The length is compared with what is left after the offset, not added to it: in 32 bits 0x10
  // plus 0xFFFFFFF8 would come to 8 and pass.
  if (offset > bytes.size() || length > bytes.size() - offset) return false;
  if (length != 0) memcpy(buffer, bytes.data() + offset, length);
  return true;
}

}  // namespace

std::vector<HostileArchive> HostileArchives() {
  std::vector<HostileArchive> cases;
  auto add = [&cases](const char* what, const Bytes& file, PayloadFault fault, size_t files = 0) {
    cases.push_back({what, file, fault, 0, files});
  };
  // `change` is a plain function pointer, so the lambdas passed to it cannot capture. Cases that
  // need the size of the sound file rebuild it or are set up outside.
  auto archive = [](void (*change)(TestArchive&)) {
    TestArchive built = TwoEntries();
    change(built);
    return BuildArchive(built);
  };

  add("two entries", BuildArchive(TwoEntries()), PAYLOAD_OK, 2);
  add("no entries", archive([](TestArchive& a) { a.entries.clear(); }), PAYLOAD_OK, 0);
  add("signed", Signed(TwoEntries()), PAYLOAD_OK, 2);

  add("an empty file", {}, PAYLOAD_NO_FOOTER);
  Bytes good = BuildArchive(TwoEntries());
  add("the last fifteen bytes of a launcher", Bytes(good.end() - 15, good.end()), PAYLOAD_NO_FOOTER);
  add("a certificate table that leaves no room for a footer", TableLeavingNoFooter(), PAYLOAD_NO_FOOTER);
  // Sixteen bytes are a footer and nothing else: read as one, not refused
  // for want of room.
  add("the last sixteen bytes of a launcher", Bytes(good.end() - FOOTER_SIZE, good.end()),
      PAYLOAD_DIRECTORY_OUTSIDE);
  add("an image with no payload", PeImage(4096), PAYLOAD_WRONG_MAGIC);
  add("wrong magic", archive([](TestArchive& a) { a.magic = PAYLOAD_MAGIC + 1; }), PAYLOAD_WRONG_MAGIC);
  Bytes trailing = Signed(TwoEntries());
  // The certificate table no longer closes the file, so the file's last sixteen bytes are not a
  // footer.
  trailing.insert(trailing.end(), 8, 0);
  add("8 bytes after the certificate table", trailing, PAYLOAD_WRONG_MAGIC);

  // At 76 bytes a record this count makes 4294967328 bytes, 32 more than 32 bits can hold. It is
  // the smallest count that overflows.
  add("a directory length beyond 32 bits", archive([](TestArchive& a) { a.entryCountOverride = 0x035E50D8; }),
      PAYLOAD_DIRECTORY_TOO_LONG);
  // Times 76 this is an exact multiple of 4 GiB, so a 32-bit product would be 0 and look like an
  // empty directory.
  add("entry count 0x80000000", archive([](TestArchive& a) { a.entryCountOverride = 0x80000000; }),
      PAYLOAD_DIRECTORY_TOO_LONG);
  add("an empty directory at 2 GiB", archive([](TestArchive& a) {
        a.entries.clear();
        a.directoryOffsetOverride = 0x80000000;
      }),
      PAYLOAD_DIRECTORY_BEYOND_LIMIT);
  add("a directory near 4 GiB", archive([](TestArchive& a) { a.directoryOffsetOverride = 0xFFFFFFF0; }),
      PAYLOAD_DIRECTORY_BEYOND_LIMIT);
  add("a directory running past the end", archive([](TestArchive& a) { a.entryCountOverride = 3; }),
      PAYLOAD_DIRECTORY_OUTSIDE);
  add("an empty directory beyond the end", archive([](TestArchive& a) {
        a.entries.clear();
        a.directoryOffsetOverride = 0x100000;
      }),
      PAYLOAD_DIRECTORY_OUTSIDE);
  // Sixteen bytes under the limit, so the offset passes the limit check and must be caught by the
  // range check.
  add("a directory just below 2 GiB", archive([](TestArchive& a) { a.directoryOffsetOverride = 0x7FFFFFF0; }),
      PAYLOAD_DIRECTORY_OUTSIDE);
  TestArchive intoTable = TwoEntries();
  // Two records take 152 bytes, so a directory starting 40 bytes before the archive's end runs 112
  // bytes past it.
  intoTable.directoryOffsetOverride = static_cast<int64_t>(good.size()) - 40;
  add("a signed launcher's directory reaching into its certificate table", Signed(intoTable),
      PAYLOAD_DIRECTORY_OUTSIDE);

  add("an entry at 2 GiB", archive([](TestArchive& a) { a.entries[0].offsetOverride = 0x80000000; }),
      PAYLOAD_ENTRY_BEYOND_LIMIT);
  add("an entry near 4 GiB", archive([](TestArchive& a) { a.entries[0].offsetOverride = 0xFFFFFF00; }),
      PAYLOAD_ENTRY_BEYOND_LIMIT);
  add("an entry beyond the end", archive([](TestArchive& a) { a.entries[0].offsetOverride = 0x100000; }),
      PAYLOAD_ENTRY_OUTSIDE);
  add("an entry running past the end", archive([](TestArchive& a) { a.entries[0].packedSizeOverride = 0x10000; }),
      PAYLOAD_ENTRY_OUTSIDE);
  // The 32-bit sum of offset and size is 8, which lies inside the file; only a check that cannot
  // wrap refuses it.
  add("an entry whose end wraps around", archive([](TestArchive& a) {
        a.entries[0].offsetOverride = 0x10;
        a.entries[0].packedSizeOverride = 0xFFFFFFF8;
      }),
      PAYLOAD_ENTRY_OUTSIDE);
  add("a packed size of 0xFFFFFFFF", archive([](TestArchive& a) { a.entries[0].packedSizeOverride = 0xFFFFFFFF; }),
      PAYLOAD_ENTRY_OUTSIDE);
  // One byte over is the edge a range check gets wrong.
  add("an entry running one byte past the end", archive([](TestArchive& a) {
        // Four bytes before the end with a size of five puts the entry's end one byte outside.
        a.entries[0].offsetOverride = static_cast<int64_t>(BuildArchive(TwoEntries()).size()) - 4;
        a.entries[0].packedSizeOverride = 5;
      }),
      PAYLOAD_ENTRY_OUTSIDE);
  TestArchive oneIntoTable = TwoEntries();
  // The same place and size as in the unsigned case, but here the fifth byte exists in the file
  // and belongs to the table, so a different fault is due.
  oneIntoTable.entries[0].offsetOverride = static_cast<int64_t>(good.size()) - 4;
  oneIntoTable.entries[0].packedSizeOverride = 5;
  add("a signed launcher's entry running one byte into its certificate table", Signed(oneIntoTable),
      PAYLOAD_ENTRY_IN_CERTIFICATE_TABLE);
  TestArchive reaching = TwoEntries();
  // Four bytes lie in the archive and sixteen beyond it.
  reaching.entries[0].offsetOverride = static_cast<int64_t>(good.size()) - 4;
  reaching.entries[0].packedSizeOverride = 20;
  add("a signed launcher's entry reaching into its certificate table", Signed(reaching),
      PAYLOAD_ENTRY_IN_CERTIFICATE_TABLE);
  return cases;
}

// `entry` is also 0 for a fault in the archive or directory, so it means something only with an
// entry fault. After success it equals the entry count.
PayloadFault ReadInMemory(const Bytes& file, size_t& entry) {
  entry = 0;
  MemoryFile memory = {&file};
  PayloadSource source = {&memory, ReadFromMemory, static_cast<uint32_t>(file.size())};
  PayloadArchive archive;
  PayloadFault fault = LocateArchive(source, archive);
  if (fault != PAYLOAD_OK) return fault;
  Bytes directory(archive.directoryLength);
  fault = ReadArchiveDirectory(source, archive, directory.data());
  if (fault != PAYLOAD_OK) return fault;
  for (entry = 0; entry < archive.footer.entryCount; ++entry) {
    PayloadEntry record = DecodeEntry(directory.data() + entry * ENTRY_RECORD_SIZE);
    // The range is checked before the buffer is allocated; a packed size of 0xFFFFFFFF would
    // otherwise ask for almost 4 GiB.
    fault = CheckEntryRange(archive, record);
    if (fault != PAYLOAD_OK) return fault;
    Bytes packed(record.packedSize);
    fault = ReadEntryData(source, archive, record, packed.data());
    if (fault != PAYLOAD_OK) return fault;
  }
  return PAYLOAD_OK;
}
