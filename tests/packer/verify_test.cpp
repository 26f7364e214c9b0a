// Reading finished launchers: verify, list and extract on well-formed,
// malformed and signed archives.
#include <gtest/gtest.h>

#include "packer/archive/archive_reader.h"
#include "packer/commands/console.h"
#include "tests/packer/packer_test_support.h"
#include "tests/support/hostile_archives.h"
#include "tests/support/test_entries.h"

namespace {

// The match is exact and case-sensitive. An empty `part` is found in every text, so a case whose
// fault were left empty would pass these checks unnoticed.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The base that most cases damage in one place. The image is 600 bytes, so the first stream starts
// at 600 (0x258), and each 13-byte text deflates to 21 bytes; the offsets and sizes in the
// expected messages follow from these, so changing the texts or the image size breaks them.
TestArchive TwoEntries() {
  TestArchive archive;
  archive.image = PeImage(600);
  archive.entries = {TextEntry("riched20.dll", "library bytes"),
                     TextEntry("Installer.exe", "program bytes")};
  return archive;
}

// One damaged launcher, complete as file bytes, with the text that verify and extract must both
// report for it. `fault` is matched as a part of the message, so a case may leave out whatever it
// does not pin down, such as an offset.
struct MalformedCase {
  const char* what;
  Bytes file;
  std::string fault;  // one line holding this
};

// Each case starts again from a well-formed archive or replaces the entry damaged before it, so
// that the planted fault is the first one the reader meets. A fault left over from an earlier case
// could be reported in its place.
std::vector<MalformedCase> MalformedCases() {
  std::vector<MalformedCase> cases;
  // Takes the archive by value and builds it at once, so later changes to the shared `archive`
  // variable do not reach cases already added.
  auto add = [&](const char* what, TestArchive archive, const std::string& fault) {
    cases.push_back({what, BuildArchive(archive), fault});
  };
  // These two are raw bytes and bypass BuildArchive, as neither is to have a footer. 15 bytes is
  // one less than the 16 a footer takes.
  cases.push_back({"shorter than a footer", Bytes(15, 0x42), "too short to hold a footer"});
  cases.push_back({"a plain executable", PeImage(4096), "wrong magic 0x0 (expected 0x496E7342)"});

  TestArchive archive = TwoEntries();
  archive.magic = 0x496E7343;
  add("wrong magic", archive, "wrong magic 0x496E7343");

  archive = TwoEntries();
  // The count itself fits in 32 bits, but its product with ENTRY_RECORD_SIZE does not: multiplied
  // in 32 bits, the length would wrap round to a small number and look harmless.
  archive.entryCountOverride = 0x035E50D8;
  add("directory length beyond 32 bits", archive, "beyond 32 bits");
  archive.entryCountOverride = 0x80000000;
  add("entry count from 2^31", archive, "beyond 32 bits");

  archive = TwoEntries();
  // Without records the directory has no length that could be at fault, which leaves its start as
  // the only thing to refuse.
  archive.entries.clear();
  archive.directoryOffsetOverride = 0x80000000;
  add("empty directory at 2 GiB", archive, "directory starts at or beyond 2 GiB");

  archive = TwoEntries();
  // One record more than the two the archive holds, so the directory no longer fits in the file.
  archive.entryCountOverride = 3;
  add("directory runs past the end", archive, "lies outside the file");

  archive = TwoEntries();
  archive.entries[1].offsetOverride = 0x80000000;
  add("entry at 2 GiB", archive, "entry 2 \"Installer.exe\": its data starts at or beyond 2 GiB");

  archive = TwoEntries();
  archive.entries[0].packedSizeOverride = 0x10000;
  // The first stream starts where the image ends, so the image size in hex is the offset the
  // message gives: 600 prints as 0x258.
  char imageEnd[16];
  snprintf(imageEnd, sizeof(imageEnd), "0x%zX", archive.image.size());
  add("entry beyond the file", archive,
      "entry 1 \"riched20.dll\": its data (65536 bytes at " + std::string(imageEnd) + ") lies outside the file");

  // Records that claim more than the file holds are refused before anything
  // is inflated.
  archive = TwoEntries();
  // Entry 2 now claims exactly the 21 bytes of entry 1. Both records overlap, and the message
  // expected is the one for entry 1, the earlier of the two.
  archive.entries[1].offsetOverride = 600;  // the first stream's offset
  archive.entries[1].packedSizeOverride = static_cast<int64_t>(Compress(ToBytes("library bytes")).size());
  add("two records on one stream", archive,
      "entry 1 \"riched20.dll\": its data (21 bytes at 0x258) overlaps that of entry 2 \"Installer.exe\"");

  archive = TwoEntries();
  // The directory directly follows the last stream, so a single byte more, 22 instead of 21, is
  // enough to reach into it.
  archive.entries[1].packedSizeOverride = static_cast<int64_t>(Compress(ToBytes("program bytes")).size()) + 1;
  add("stream reaching into the directory", archive, "entry 2 \"Installer.exe\": its data (22 bytes at");
  // Replaces the text handed to `add`, so this case is matched on what is overlapped and not on
  // the offset.
  cases.back().fault = "overlaps the directory";

  archive = TwoEntries();
  // The file is built once before the overrides are set, only to learn where its footer starts;
  // entry 1 is then pointed at exactly those 16 bytes.
  size_t footerAt = BuildArchive(archive).size() - FOOTER_SIZE;
  archive.entries[0].offsetOverride = static_cast<int64_t>(footerAt);
  archive.entries[0].packedSizeOverride = FOOTER_SIZE;
  add("stream over the footer", archive, "entry 1 \"riched20.dll\": its data (16 bytes at");
  cases.back().fault = "overlaps the footer";

  // The bomb in small: every record points at one stream of 1 MiB of zeros.
  TestArchive bomb;
  bomb.image = PeImage(600);
  TestEntry zeros = TextEntry("zeros.bin", std::string(1 << 20, '\0'));
  bomb.entries.push_back(zeros);
  const int64_t zerosPacked = static_cast<int64_t>(Compress(zeros.content).size());
  for (int i = 0; i < 200; ++i) {
    TestEntry copy = zeros;
    copy.name = "copy" + std::to_string(i) + ".bin";
    // Each copy claims the stream at 600, right after the image, while its own raw stream is
    // empty. 201 records thus claim 201 MiB between them, though the file holds one packed MiB.
    copy.offsetOverride = 600;
    copy.rawStream = true;
    copy.stream = {};
    copy.packedSizeOverride = zerosPacked;
    bomb.entries.push_back(copy);
  }
  add("200 records on one stream", bomb, "entry 1 \"zeros.bin\": its data");
  cases.back().fault = "overlaps that of entry 2 \"copy0.bin\"";

  archive = TwoEntries();
  uint32_t packed = static_cast<uint32_t>(Compress(ToBytes("library bytes")).size());
  // Deflate cannot expand data by more than about 1032 to 1. With 21 packed bytes the limit is 21
  // * 1032 = 21672, and the record claims one byte more, 21673.
  archive.entries[0].sizeOverride = int64_t{packed} * 1032 + 1;
  add("size beyond what the stream can inflate to", archive,
      "entry 1 \"riched20.dll\": its size of 21673 bytes is more than its 21 packed bytes can inflate to");

  archive = TwoEntries();
  archive.entries[1] = WithRawStream(FileEntry("Installer.exe", Bytes(1, 'x')), Bytes(2 << 20, 0x55));
  // Size and packed size together come to one byte over 1536 MiB: 1534 MiB + 1 = 1608515585, plus
  // 2 MiB packed. The packed part has to be this large, since a short stream would break the 1032
  // to 1 limit first.
  archive.entries[1].sizeOverride = (1536 << 20) - (2 << 20) + 1;
  add("more than the launcher can hold", archive,
      "entry 2 \"Installer.exe\": its 1608515585 bytes and 2097152 packed bytes are more than the 1536 MiB the "
      "launcher can hold of one entry");

  archive = TwoEntries();
  // The stream still inflates to 13 bytes, so output runs past the recorded 5 before the stream
  // ends.
  archive.entries[0].sizeOverride = 5;
  add("stream larger than its size", archive, "entry 1 \"riched20.dll\": it inflates to more than its size of 5 bytes");

  archive = TwoEntries();
  archive.entries[1].sizeOverride = 100;
  add("stream smaller than its size", archive, "wrong size: it inflates to 13 bytes, its record says 100");

  // An intact stream that the next three cases damage in different ways. Their entries keep the
  // true size of 13 bytes, so the stream itself is the only thing wrong.
  Bytes stream = Compress(ToBytes("program bytes"));
  Bytes corrupt = stream;
  // Index 2 is the first deflate byte, after the two bytes of zlib header.
  corrupt[2] = 0xFF;  // a final block of the reserved type 3
  archive = TwoEntries();
  archive.entries[1] = WithRawStream(FileEntry("Installer.exe", Bytes(13, 'x')), corrupt);
  add("corrupt deflate data", archive, "entry 2 \"Installer.exe\": bad stream");

  Bytes badCheck = stream;
  // The last four bytes of a zlib stream are its Adler-32, so the data still inflate to 13 bytes
  // and only the closing check fails.
  badCheck.back() ^= 0x01;
  archive.entries[1] = WithRawStream(FileEntry("Installer.exe", Bytes(13, 'x')), badCheck);
  add("bad Adler-32", archive, "bad stream: incorrect data check");

  // Drops the four checksum bytes and the last byte of deflate data, leaving 16 of 21.
  Bytes cut(stream.begin(), stream.end() - 5);
  archive.entries[1] = WithRawStream(FileEntry("Installer.exe", Bytes(13, 'x')), cut);
  add("stream cut short", archive, "bad stream: its data ends before the stream does");

  const Bytes needsDictionary = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};  // FDICT set
  archive.entries[1] = WithRawStream(FileEntry("Installer.exe", Bytes(0, 'x')), needsDictionary);
  add("preset dictionary", archive, "needs a preset dictionary");

  archive = TwoEntries();
  // 64 characters fill the whole name field and leave no room for a NUL.
  archive.entries[0].name = std::string(64, 'n');
  add("name without terminator", archive, "unsafe name: the name has no terminating NUL");

  archive = TwoEntries();
  archive.entries[1].name = "..\\Installer.exe";
  add("name with a directory part", archive, "unsafe name: the name contains one of \\ /");

  archive = TwoEntries();
  // Windows reserves device names whatever extension follows them, so ".exe" does not make this
  // one usable.
  archive.entries[1].name = "AUX.exe";
  add("device name", archive, "entry 2 \"AUX.exe\": unsafe name: the name is a reserved device name");

  archive = TwoEntries();
  // Windows file names ignore case, so both entries would be written to the same file. Here the
  // later entry is the one named.
  archive.entries[1].name = "RICHED20.DLL";
  add("names that differ in case only", archive,
      "entry 2 \"RICHED20.DLL\": unsafe name: it differs only in letter case from entry 1 \"riched20.dll\"");
  return cases;
}

class ReadTest : public testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& file) {
    WriteFile(dir / name, file);
    return dir / name;
  }
  ScratchDir dir;
};

// Besides the fault, this pins the shape of the report: a single error line that starts with the
// program and the launcher's path, and nothing on standard output.
TEST_F(ReadTest, VerifyNamesTheFirstFaultOfEachMalformedLauncherInOneLine) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.what);
    std::string launcher = Write("bad.exe", c.file);
    CommandResult verified = RunPacker({"verify", launcher});
    EXPECT_EQ(verified.status, EXIT_REFUSED);
    EXPECT_EQ(verified.errLines, 1u) << verified.err;
    EXPECT_TRUE(Contains(verified.err, "bootstrap-pack: " + launcher + ": ")) << verified.err;
    EXPECT_TRUE(Contains(verified.err, c.fault)) << verified.err;
    EXPECT_EQ(verified.out, "");
  }
}

// Several cases have a sound entry 1 and a damaged entry 2, so this holds only if every entry is
// checked before the first is written. Not even the output directory may appear.
TEST_F(ReadTest, ExtractWritesNothingFromAMalformedLauncher) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.what);
    std::string launcher = Write("bad.exe", c.file);
    CommandResult extracted = RunPacker({"extract", launcher, dir / "out"});
    EXPECT_EQ(extracted.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(extracted.err, c.fault)) << extracted.err;
    EXPECT_FALSE(Exists(dir / "out"));
  }
}

// The launcher and verify agree on the shared table of hostile files, and
// every fault the reader names has a message of its own.
TEST_F(ReadTest, VerifyRefusesWhatTheLauncherRefuses) {
  for (const HostileArchive& c : HostileArchives()) {
    SCOPED_TRACE(c.what);
    CommandResult verified = RunPacker({"verify", Write("hostile.exe", c.file)});
    // The shared table also holds archives the launcher accepts, marked PAYLOAD_OK, and verify
    // must pass those.
    EXPECT_EQ(verified.status, c.fault == PAYLOAD_OK ? EXIT_OK : EXIT_REFUSED) << verified.err;
    EXPECT_FALSE(Contains(verified.err, "unexpected fault")) << verified.err;
  }
}

// list shows what it can: only a launcher without a readable directory fails.
TEST_F(ReadTest, ListReportsEntriesTheLauncherWouldFailOn) {
  // Both entries are faulty, each in its own way, so list has to go on past the first. The last
  // entry is still reported as the program to start, bad name or not.
  TestArchive archive = TwoEntries();
  archive.entries[0].packedSizeOverride = 0x10000;
  archive.entries[1].name = "con.exe";
  CommandResult listed = RunPacker({"list", Write("bad.exe", BuildArchive(archive))});
  EXPECT_EQ(listed.status, EXIT_OK) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "\"riched20.dll\"\n           the launcher fails on this entry: its data (65536 bytes"))
      << listed.out;
  EXPECT_TRUE(Contains(listed.out, "\"con.exe\"\n           the launcher fails on this entry: unsafe name")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "the launcher will start \"con.exe\"")) << listed.out;

  archive.magic = 0;
  CommandResult unreadable = RunPacker({"list", Write("worse.exe", BuildArchive(archive))});
  EXPECT_EQ(unreadable.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(unreadable.err, "wrong magic")) << unreadable.err;
}

TEST_F(ReadTest, OdditiesTheLauncherAcceptsPassVerify) {
  TestArchive empty;
  empty.image = PeImage(700);
  TestArchive trailing = TwoEntries();
  // Four bytes follow the complete 21-byte stream, and the packed size covers all 25. Inflating
  // stops at the stream's own end, so the rest is not an error.
  Bytes padded = Compress(ToBytes("program bytes"));
  padded.insert(padded.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  trailing.entries[1] = WithRawStream(FileEntry("Installer.exe", Bytes(13, 'x')), padded);
  trailing.entries[1].content = ToBytes("program bytes");
  const std::pair<const char*, TestArchive> cases[] = {{"no entries", empty}, {"bytes after a stream", trailing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    CommandResult verified = RunPacker({"verify", Write("odd.exe", BuildArchive(c.second))});
    EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
  }
}

TEST_F(ReadTest, SignedLaunchersAreReadUpToTheirCertificateTable) {
  Bytes file = BuildArchive(TwoEntries());
  AppendCertificateTable(file, Bytes(200, 0xCE));
  std::string launcher = Write("signed.exe", file);
  CommandResult listed = RunPacker({"list", launcher});
  EXPECT_EQ(listed.status, EXIT_OK) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "signed (certificate table of 200 bytes")) << listed.out;
  CommandResult verified = RunPacker({"verify", launcher});
  EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
  EXPECT_EQ(RunPacker({"extract", launcher, dir / "out"}).status, EXIT_OK);
  EXPECT_EQ(ReadFile(dir / "out/Installer.exe"), ToBytes("program bytes"));

  // Data that the signature does not cover is never read.
  TestArchive reaching = TwoEntries();
  // Built twice: the first build gives the file's length, which is where the certificate table
  // will start, and the second points entry 2 there. This relies on the overrides leaving the
  // length unchanged. The 100 bytes lie well within the table of 200, so the refusal cannot be for
  // running past the end of the file.
  Bytes reachingFile = BuildArchive(reaching);
  size_t tableStart = reachingFile.size();
  reaching.entries[1].offsetOverride = static_cast<int64_t>(tableStart);
  reaching.entries[1].packedSizeOverride = 100;
  reachingFile = BuildArchive(reaching);
  AppendCertificateTable(reachingFile, Bytes(200, 0xCE));
  CommandResult intoTable = RunPacker({"verify", Write("reaching.exe", reachingFile)});
  EXPECT_EQ(intoTable.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(intoTable.err, "entry 2 \"Installer.exe\": its data (100 bytes at")) << intoTable.err;
  EXPECT_TRUE(Contains(intoTable.err, "reaches into the certificate table")) << intoTable.err;

  // A security directory that does not close the file is no signature: the
  // footer must then be the file's last 16 bytes.
  Bytes notClosing = BuildArchive(TwoEntries());
  AppendCertificateTable(notClosing, Bytes(200, 0xCE));
  // With one byte after it the table no longer ends where the file does, so the file's last 16
  // bytes are this byte and the tail of the table, not the footer.
  notClosing.push_back(0);
  CommandResult unsigned_ = RunPacker({"verify", Write("trailing.exe", notClosing)});
  EXPECT_EQ(unsigned_.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(unsigned_.err, "wrong magic")) << unsigned_.err;
}

// Streams in a file of 10000 bytes whose directory of 3 records lies at
// 9000: each case names the partner found for every stream.
TEST(FindOverlapsTest, FindsAnOverlapWhereverThePartnerLies) {
  struct Stream {
    uint32_t offset, packedSize;
  };
  struct OverlapCase {
    const char* what;
    std::vector<Stream> streams;
    std::vector<int> partners;  // index of the other stream; -1 none, -2 the directory, -3 the footer
  };
  // In the third case, the stream at 50 overlaps the one at 0, which runs to 100, but not its
  // nearest neighbour, which ends at 20; comparing only neighbours in offset order would miss it.
  // In the directory case, 8990 + 20 = 9010 passes 9000. The footer takes the last 16 bytes, from
  // 9984, so 9990 lies in it. The stream of 20000 bytes leaves the file and takes no part, so the
  // stream it crosses has no partner either.
  const OverlapCase cases[] = {
      {"back to back", {{0, 100}, {100, 100}, {200, 100}}, {-1, -1, -1}},
      {"one on another", {{0, 100}, {0, 100}, {200, 100}}, {1, 0, -1}},
      {"the partner before the neighbour", {{0, 100}, {10, 10}, {50, 10}}, {1, 0, 0}},
      {"the partner after, out of order", {{500, 10}, {0, 600}, {2000, 5}}, {1, 0, -1}},
      {"into the directory", {{0, 100}, {8990, 20}, {200, 1}}, {-1, -2, -1}},
      {"over the footer", {{9990, 10}, {0, 1}, {1, 1}}, {-3, -1, -1}},
      {"empty streams share nothing", {{0, 0}, {0, 0}, {0, 5}}, {-1, -1, -1}},
      {"outside the file: judged by its range", {{0, 100}, {50, 20000}, {200, 1}}, {-1, -1, -1}},
  };
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The view is filled by hand, without a file. Sizes, footer and end are held both in the view
    // and in its `archive`, and the two copies are kept equal. `end` equals the file size, as in a
    // file without a certificate table.
    ArchiveView view;
    view.fileSize = 10000;
    view.end = 10000;
    view.archive.fileSize = 10000;
    view.archive.end = 10000;
    view.footer.directoryOffset = view.archive.footer.directoryOffset = 9000;
    view.footer.entryCount = view.archive.footer.entryCount = 3;
    view.archive.directoryLength = 3 * ENTRY_RECORD_SIZE;
    for (const Stream& stream : c.streams) {
      PayloadEntry entry = {};
      entry.offset = stream.offset;
      entry.packedSize = stream.packedSize;
      view.entries.push_back(entry);
    }
    std::vector<StreamOverlap> overlaps = FindOverlaps(view);
    // Asserted, not just expected, because the loop below indexes both lists by the same position.
    ASSERT_EQ(overlaps.size(), c.streams.size());
    for (size_t i = 0; i < overlaps.size(); ++i) {
      // Folds the result into the numbers of `partners`; `entry` is read only when the overlap is
      // with another entry.
      int found = overlaps[i].with == StreamOverlap::ENTRY       ? static_cast<int>(overlaps[i].entry)
                  : overlaps[i].with == StreamOverlap::DIRECTORY ? -2
                  : overlaps[i].with == StreamOverlap::FOOTER    ? -3
                                                                 : -1;
      EXPECT_EQ(found, c.partners[i]) << "stream " << i;
    }
  }
}

}  // namespace
