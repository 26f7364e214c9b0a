// Reading rules of the appended archive: record layouts, the directory
// length, entry names, and where the archive ends in a signed launcher.
// Built for the host and for Windows, so the rules hold with both compilers
// and on the launcher's own target.
#include "payload/payload_format.h"
#include "payload/pe_probe.h"

#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/support/payload_builder.h"

namespace {

// ---------------------------------------------------------------------------
// Record layouts

// Every field gets distinct bytes, so a swapped field or a wrong byte order
// shows up as a misplaced byte of its own.
const unsigned char kFooterBytes[FOOTER_SIZE] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                                 0x09, 0x0A, 0x0B, 0x0C, 0x42, 0x73, 0x6E, 0x49};

TEST(PayloadFooter, DecodesLittleEndianFields) {
  PayloadFooter footer = DecodeFooter(kFooterBytes);
  EXPECT_EQ(0x04030201u, footer.payloadStart);
  EXPECT_EQ(0x08070605u, footer.entryCount);
  EXPECT_EQ(0x0C0B0A09u, footer.directoryOffset);
  EXPECT_EQ(PAYLOAD_MAGIC, footer.magic);
}

TEST(PayloadFooter, EncodesToTheSameBytes) {
  PayloadFooter footer = {0x04030201u, 0x08070605u, 0x0C0B0A09u, PAYLOAD_MAGIC};
  unsigned char bytes[FOOTER_SIZE];
  memset(bytes, 0xEE, sizeof(bytes));
  EncodeFooter(footer, bytes);
  EXPECT_EQ(Bytes(kFooterBytes, kFooterBytes + FOOTER_SIZE), Bytes(bytes, bytes + FOOTER_SIZE));
  EXPECT_EQ(0, memcmp(bytes + 12, "BsnI", 4)) << "the magic as it reads in the file";
}

// A record whose name field holds a name, its terminator and non-NUL bytes
// after it: the layout carries all 64 bytes as they are.
Bytes EntryBytes() {
  const unsigned char fields[] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77,
                                  0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99};
  const char name[] = "Installer.exe";  // with its terminator
  Bytes bytes(ENTRY_RECORD_SIZE);
  memcpy(bytes.data(), fields, sizeof(fields));
  memcpy(bytes.data() + sizeof(fields), name, sizeof(name));
  for (size_t i = sizeof(fields) + sizeof(name); i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(i);
  }
  return bytes;
}

TEST(PayloadEntry, DecodesLittleEndianFieldsAndTheWholeNameField) {
  Bytes bytes = EntryBytes();
  PayloadEntry entry = DecodeEntry(bytes.data());
  EXPECT_EQ(0x11223344u, entry.offset);
  EXPECT_EQ(0x55667788u, entry.packedSize);
  EXPECT_EQ(0x99AABBCCu, entry.size);
  EXPECT_EQ(0, memcmp(entry.name, bytes.data() + 12, ENTRY_NAME_SIZE));
}

TEST(PayloadEntry, EncodesToTheSameBytes) {
  Bytes expected = EntryBytes();
  PayloadEntry entry;
  entry.offset = 0x11223344u;
  entry.packedSize = 0x55667788u;
  entry.size = 0x99AABBCCu;
  memcpy(entry.name, expected.data() + 12, ENTRY_NAME_SIZE);
  unsigned char bytes[ENTRY_RECORD_SIZE];
  memset(bytes, 0xEE, sizeof(bytes));
  EncodeEntry(entry, bytes);
  EXPECT_EQ(expected, Bytes(bytes, bytes + ENTRY_RECORD_SIZE));
}

// ---------------------------------------------------------------------------
// Directory length

TEST(DirectoryLength, CountsThatFitIn32Bits) {
  struct Case {
    uint32_t count;
    uint32_t length;
  };
  const Case cases[] = {
      {0, 0},
      {1, 76},
      {3, 228},
      {0x035E50D7u, 0xFFFFFFD4u},  // the largest count: 44 bytes short of 4 GiB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count 0x" << std::hex << c.count);
    uint32_t length = 0xDEADBEEFu;
    EXPECT_TRUE(DirectoryLength(c.count, length));
    EXPECT_EQ(c.length, length);
  }
}

TEST(DirectoryLength, RefusesCountsBeyond32BitsAndKeepsTheLength) {
  const uint32_t counts[] = {0x035E50D8u,  // 0x035E50D8 x 76 = 4 GiB + 32
                             0x035E50D9u, 0x10000000u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u,
                             0xAAAAAAAAu, 0xC0000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (uint32_t count : counts) {
    SCOPED_TRACE(testing::Message() << "count 0x" << std::hex << count);
    uint32_t length = 0xDEADBEEFu;
    EXPECT_FALSE(DirectoryLength(count, length));
    EXPECT_EQ(0xDEADBEEFu, length);
  }
}

// A product that wraps around lands on many small lengths; sweep the whole
// count range against 64-bit arithmetic to find any count that slips through.
TEST(DirectoryLength, AgreesWithWideArithmeticAcrossTheCountRange) {
  int mismatches = 0;
  for (uint64_t count = 0; count <= 0xFFFFFFFFu && mismatches < 5; count += 65521) {
    uint64_t wide = count * ENTRY_RECORD_SIZE;
    uint32_t length = 0xDEADBEEFu;
    bool fits = DirectoryLength(static_cast<uint32_t>(count), length);
    bool expected = wide <= 0xFFFFFFFFu;
    uint32_t expectedLength = expected ? static_cast<uint32_t>(wide) : 0xDEADBEEFu;
    if (fits != expected || length != expectedLength) {
      ++mismatches;
      ADD_FAILURE() << "count 0x" << std::hex << count << ": fits " << fits << ", length 0x"
                    << length;
    }
  }
}

// ---------------------------------------------------------------------------
// Read positions and ranges

TEST(IsReadPosition, BelowTwoGibibytesOnly) {
  struct Case {
    uint32_t offset;
    bool readable;
  };
  const Case cases[] = {{0, true},
                        {0x7FFFFFFFu, true},
                        {0x80000000u, false},
                        {0x80000001u, false},
                        {0xFFFFFFF0u, false},
                        {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset);
    EXPECT_EQ(c.readable, IsReadPosition(c.offset));
  }
}

TEST(RangeWithin, EdgesAndWrapAround) {
  struct Case {
    uint32_t offset, length, end;
    bool within;
  };
  const Case cases[] = {
      {0, 0, 0, true},
      {0, 10, 10, true},   // ends exactly at the end
      {0, 11, 10, false},  // one byte past it
      {10, 0, 10, true},   // empty range at the end
      {11, 0, 10, false},  // empty range past it
      {4, 6, 10, true},
      {4, 7, 10, false},
      {0xFFFFFFFFu, 2, 10, false},        // offset + length wraps to 1
      {2, 0xFFFFFFFFu, 10, false},        // and to 1 the other way round
      {0x10, 0xFFFFFFF8u, 0x100, false},  // wraps to 8, inside the end
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
      {0xFFFFFFFFu, 0, 0xFFFFFFFFu, true},
      {0xFFFFFFFFu, 1, 0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "offset 0x" << c.offset << " length 0x"
                                    << c.length << " end 0x" << c.end);
    EXPECT_EQ(c.within, RangeWithin(c.offset, c.length, c.end));
  }
}

// ---------------------------------------------------------------------------
// Entry names

TEST(CopyEntryName, TakesTheNameUpToItsTerminator) {
  struct Case {
    const char* label;
    std::string field;  // the first bytes of the 64-byte field; the rest is NUL
    bool copied;
    std::string name;
  };
  const std::string longest(63, 'n');
  const Case cases[] = {
      {"short name", "riched20.dll", true, "riched20.dll"},
      {"63 bytes and the terminator", longest, true, longest},
      {"64 bytes and no terminator", std::string(64, 'n'), false, ""},
      {"bytes after the terminator", std::string("a.dll\0", 6) + std::string(58, 'Q'), true,
       "a.dll"},
      {"empty name", std::string(), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A NUL right behind the record: a copy that runs past the 64 bytes
    // would find it and take a name that is not there.
    struct {
      PayloadEntry entry;
      char following[4];
    } record;
    memset(&record, 0, sizeof(record));
    memcpy(record.entry.name, c.field.data(), c.field.size());
    char out[ENTRY_NAME_SIZE];
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(c.copied, CopyEntryName(record.entry, out));
    ASSERT_NE(nullptr, memchr(out, '\0', sizeof(out))) << "out is left unterminated";
    EXPECT_EQ(c.name, std::string(out));
  }
}

// Shift-JIS (code page 932): these bytes open a double-byte character.
bool ShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

TEST(IsInstallerName, ExeInAnyLetterCaseAfterTheLastDot) {
  struct Case {
    const char* name;
    bool installer;
  };
  const Case cases[] = {
      {"Setup.exe", true},      {"SETUP.EXE", true},  {"setup.Exe", true},   {".exe", true},
      {"a.b.exe", true},        {"a.exe.txt", false}, {"a.ex", false},       {"a.exee", false},
      {"aexe", false},          {"exe", false},       {"", false},          {"a.exe.", false},
      {"a.\xC5xe", false},  // a letter that is no ASCII e
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.installer, IsInstallerName(c.name, nullptr));
    EXPECT_EQ(c.installer, IsInstallerName(c.name, ShiftJisLeadByte)) << "no double-byte character in it";
  }
}

// A dot that is a trail byte is no dot, and the letters of ".exe" are never
// the trail bytes of double-byte characters.
TEST(IsInstallerName, DoubleByteCharactersNeverMatch) {
  struct Case {
    const char* label;
    std::string name;
    bool singleByte;
    bool doubleByte;
  };
  const Case cases[] = {
      {"double-byte name", "\x93\xFA\x96\x7B.exe", true, true},
      {"lead byte before the dot", "a\x81.exe", true, false},
      {"trail byte 'e' at the end", "a.ex\x81\x65", false, false},
      {"lead byte before 'exe'", "setup.\x81\x65xe", false, false},
      {"lone lead byte at the end", "a.exe\x81", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.singleByte, IsInstallerName(c.name.c_str(), nullptr));
    EXPECT_EQ(c.doubleByte, IsInstallerName(c.name.c_str(), ShiftJisLeadByte));
  }
}

// ---------------------------------------------------------------------------
// End of the archive in a signed launcher

constexpr uint16_t kPe32Plus = 0x20B;
constexpr size_t kSecurityIndex = 4;

constexpr uint32_t kFileSize = 0x5000;
constexpr uint32_t kTableOffset = 0x4800;
constexpr uint32_t kTableSize = 0x800;

void Store32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The first bytes of an executable, as far as ArchiveEnd looks.
struct PeHead : TestPeHeaders {
  uint32_t tableOffset = kTableOffset;
  uint32_t tableSize = kTableSize;
  size_t length = PE_HEADER_PROBE_SIZE;  // bytes handed over

  size_t SecurityEntryEnd() const { return DirectoriesAt() + 8 * kSecurityIndex + 8; }

  // Every directory but the security one also claims to close the file,
  // each at an offset of its own, so a read of the wrong slot shows.
  Bytes Build() const {
    Bytes head = TestPeHeaders::Build(PE_HEADER_PROBE_SIZE);
    if (peOffset <= head.size() - 0x200) {
      for (uint32_t i = 0; i < 16; ++i) {
        uint32_t size = 0x10 * (i + 1);
        bool security = i == kSecurityIndex;
        Store32(head, DirectoriesAt() + 8 * i, security ? tableOffset : kFileSize - size);
        Store32(head, DirectoriesAt() + 8 * i + 4, security ? tableSize : size);
      }
    }
    head.resize(length);
    return head;
  }
};

TEST(ArchiveEnd, StopsAtACertificateTableThatClosesTheFile) {
  struct Case {
    const char* label;
    PeHead head;
    uint32_t end;
  };
  PeHead signed32;
  PeHead signed64;
  signed64.magic = kPe32Plus;
  PeHead fiveDirectories;
  fiveDirectories.directoryCount = 5;
  PeHead exactHeaders;
  exactHeaders.length = exactHeaders.SecurityEntryEnd();
  PeHead exactHeaders64 = signed64;
  exactHeaders64.length = exactHeaders64.SecurityEntryEnd();
  const Case cases[] = {
      {"PE32", signed32, kTableOffset},
      {"PE32+", signed64, kTableOffset},
      {"five directories, the security one last", fiveDirectories, kTableOffset},
      {"PE32 headers end with the security entry", exactHeaders, kTableOffset},
      {"PE32+ headers end with the security entry", exactHeaders64, kTableOffset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes head = c.head.Build();
    EXPECT_EQ(c.end, ArchiveEnd(head.data(), head.size(), kFileSize));
  }
}

TEST(ArchiveEnd, EndsWithTheFileOtherwise) {
  struct Case {
    const char* label;
    PeHead head;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* label, void (*change)(PeHead&)) {
    PeHead head;
    change(head);
    cases.push_back({label, head});
  };
  add("table ends before the file", [](PeHead& h) { h.tableOffset = 0x4000; });
  add("table runs past the file", [](PeHead& h) { h.tableSize = 0x900; });
  add("table starts past the file", [](PeHead& h) { h.tableOffset = kFileSize + 0x10; });
  add("table at offset 0 spanning the file", [](PeHead& h) {
    h.tableOffset = 0;
    h.tableSize = kFileSize;
  });
  add("offset plus size wraps to the file size", [](PeHead& h) {
    h.tableOffset = 0xFFFFF000u;
    h.tableSize = kFileSize + 0x1000;
  });
  add("four directories: none for security", [](PeHead& h) { h.directoryCount = 4; });
  add("no directories", [](PeHead& h) { h.directoryCount = 0; });
  add("unknown optional header magic", [](PeHead& h) { h.magic = 0x107; });
  add("no PE signature", [](PeHead& h) { h.signature = 0x00005850; });
  add("e_lfanew beyond the bytes read", [](PeHead& h) { h.peOffset = PE_HEADER_PROBE_SIZE; });
  add("e_lfanew near 4 GiB", [](PeHead& h) { h.peOffset = 0xFFFFFFF8u; });
  add("PE32 headers cut inside the security entry",
      [](PeHead& h) { h.length = h.SecurityEntryEnd() - 1; });
  add("PE32+ headers cut inside the security entry", [](PeHead& h) {
    h.magic = kPe32Plus;
    h.length = h.SecurityEntryEnd() - 1;
  });
  add("PE32 headers cut before the directory count",
      [](PeHead& h) { h.length = h.DirectoriesAt() - 1; });
  add("fewer bytes than a DOS header", [](PeHead& h) { h.length = 63; });
  add("no DOS magic", [](PeHead& h) { h.dosMagic = false; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes head = c.head.Build();
    EXPECT_EQ(kFileSize, ArchiveEnd(head.data(), head.size(), kFileSize));
  }
}

}  // namespace
