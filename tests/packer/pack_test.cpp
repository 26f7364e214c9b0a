// Packing: the bytes of the launcher written, the refusals, and the command
// line around it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "packer/archive/compress.h"
#include "packer/commands/installed_stub.h"
#include "packer/commands/pack.h"
#include "packer/host/host_files.h"
#include "payload/piece_index.h"
#include "tests/packer/packer_test_support.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes Binary(size_t length, unsigned seed) { return SampleBinary(length, seed, 7); }

class PackTest : public testing::Test {
 protected:
  void SetUp() override {
    stub = StubImage(1001);  // an odd length, so the padding has work to do
    WriteFile(dir / "stub.exe", stub);
  }

  std::string Add(const std::string& name, const Bytes& content) {
    std::string path = dir / name;
    WriteFile(path, content);
    return path;
  }

  // The entries here are stand-in bytes, no programs; the refusal of an
  // installer that is none has tests of its own.
  CommandResult PackFiles(const std::vector<std::string>& files, const std::string& output = "out.exe",
                          const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"pack", "--allow-non-executable"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--stub", dir / "stub.exe", "-o", dir / output});
    arguments.insert(arguments.end(), files.begin(), files.end());
    return RunPacker(arguments);
  }

  ScratchDir dir;
  Bytes stub;
};

struct Record {
  uint32_t offset, packedSize, size;
  std::string name;
};

std::vector<Record> Directory(const Bytes& file) {
  size_t footer = file.size() - FOOTER_SIZE;
  uint32_t count = Load32(file, footer + 4);
  uint32_t directory = Load32(file, footer + 8);
  std::vector<Record> records;
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = directory + i * ENTRY_RECORD_SIZE;
    records.push_back({Load32(file, at), Load32(file, at + 4), Load32(file, at + 8),
                       std::string(reinterpret_cast<const char*>(&file[at + 12]))});
  }
  return records;
}

Bytes Inflate(const Bytes& file, const Record& record) {
  Bytes out(record.size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &length, &file[record.offset], record.packedSize) != Z_OK) return {};
  out.resize(length);
  return out;
}

TEST_F(PackTest, WritesImageStreamsPaddingDirectoryAndFooter) {
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"readme.txt", SampleText(20000)}, {"empty.dat", {}}, {"Installer.exe", Binary(30000, 7)}};
  std::vector<std::string> files;
  for (const auto& input : inputs) files.push_back(Add(input.first, input.second));

  CommandResult packed = PackFiles(files);
  ASSERT_EQ(packed.status, EXIT_OK) << packed.err;
  EXPECT_TRUE(Contains(packed.out, "the launcher will start \"Installer.exe\"")) << packed.out;
  EXPECT_EQ(packed.err, "");

  Bytes file = ReadFile(dir / "out.exe");
  ASSERT_GT(file.size(), stub.size());
  EXPECT_EQ(file.size() % 8, 0u);
  // The image is the stub's but for its checksum, which now covers the
  // whole launcher (python's PE library checks its value in the image tests).
  constexpr size_t kChecksum = 0x80 + 24 + 64;
  EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + kChecksum, file.begin()));
  EXPECT_TRUE(std::equal(stub.begin() + kChecksum + 4, stub.end(), file.begin() + kChecksum + 4));
  EXPECT_NE(Load32(file, kChecksum), 0u);
  size_t footer = file.size() - FOOTER_SIZE;
  EXPECT_EQ(Load32(file, footer), stub.size());
  EXPECT_EQ(Load32(file, footer + 12), PAYLOAD_MAGIC);

  std::vector<Record> records = Directory(file);
  ASSERT_EQ(records.size(), inputs.size());
  uint32_t expectedOffset = static_cast<uint32_t>(stub.size());
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(inputs[i].first);
    EXPECT_EQ(records[i].name, inputs[i].first);
    EXPECT_EQ(records[i].offset, expectedOffset);
    EXPECT_EQ(records[i].size, inputs[i].second.size());
    EXPECT_EQ(file[records[i].offset], 0x78);
    EXPECT_EQ(file[records[i].offset + 1], 0xDA);
    EXPECT_EQ(Inflate(file, records[i]), inputs[i].second);
    // Level 9 is zlib's own: the stream compress2 makes at that level.
    Bytes stream(file.begin() + records[i].offset, file.begin() + records[i].offset + records[i].packedSize);
    EXPECT_EQ(stream, Compress(inputs[i].second));
    expectedOffset += records[i].packedSize;
  }
  // Zeros fill the gap up to the piece index, here with no records since no
  // entry is cut: its trailer alone, right before the directory, which the
  // footer follows.
  uint32_t directory = Load32(file, footer + 8);
  ASSERT_GE(directory, expectedOffset + PIECE_TRAILER_SIZE);
  const uint32_t index = directory - PIECE_TRAILER_SIZE;
  EXPECT_LT(index - expectedOffset, 8u);
  for (uint32_t at = expectedOffset; at < index; ++at) EXPECT_EQ(file[at], 0) << at;
  EXPECT_EQ(Load32(file, index), 0u) << "records";
  EXPECT_EQ(Load32(file, index + 4), 1u) << "the Adler-32 of no records";
  EXPECT_EQ(Load32(file, index + 8), PIECE_INDEX_TAG);
  EXPECT_EQ(directory + records.size() * ENTRY_RECORD_SIZE, footer);
}

TEST_F(PackTest, PackedLauncherListsVerifiesAndExtractsToTheSameFiles) {
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"riched20.dll", Binary(50000, 3)}, {"Ärger.txt", SampleText(3000)}, {"Setup.exe", Binary(9000, 5)}};
  std::vector<std::string> files;
  for (const auto& input : inputs) files.push_back(Add(input.first, input.second));
  ASSERT_EQ(PackFiles(files).status, EXIT_OK);
  std::string launcher = dir / "out.exe";

  CommandResult listed = RunPacker({"list", launcher});
  EXPECT_EQ(listed.status, EXIT_OK) << listed.err;
  for (const auto& input : inputs) {
    EXPECT_TRUE(Contains(listed.out, " " + std::to_string(input.second.size()) + " ")) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "\"" + input.first + "\"")) << listed.out;
  }
  EXPECT_TRUE(Contains(listed.out, "the launcher will start \"Setup.exe\"")) << listed.out;
  EXPECT_FALSE(Contains(listed.out, "fails")) << listed.out;

  CommandResult verified = RunPacker({"verify", launcher});
  EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
  EXPECT_TRUE(Contains(verified.out, "OK, 3 entries")) << verified.out;

  CommandResult extracted = RunPacker({"extract", launcher, dir / "unpacked"});
  ASSERT_EQ(extracted.status, EXIT_OK) << extracted.err;
  EXPECT_EQ(Names(dir / "unpacked"), (std::vector<std::string>{"Setup.exe", "riched20.dll", "Ärger.txt"}));
  for (const auto& input : inputs) EXPECT_EQ(ReadFile(dir / ("unpacked/" + input.first)), input.second);
}

TEST_F(PackTest, SamePackTwiceGivesTheSameBytesWhateverTheThreads) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) files.push_back(Add("part" + std::to_string(i) + ".dll", Binary(20000 + i * 999, i)));
  ASSERT_EQ(PackFiles(files, "first.exe", {"--jobs", "1"}).status, EXIT_OK);
  ASSERT_EQ(PackFiles(files, "second.exe", {"--jobs", "4"}).status, EXIT_OK);
  ASSERT_EQ(PackFiles(files, "third.exe").status, EXIT_OK);
  Bytes first = ReadFile(dir / "first.exe");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(ReadFile(dir / "second.exe"), first);
  EXPECT_EQ(ReadFile(dir / "third.exe"), first);
}

TEST_F(PackTest, OneLargeEntryIsSharedByThreadsAndStaysOneStream) {
  struct Case {
    const char* description;
    size_t length;
  };
  const Case cases[] = {
      {"one piece", COMPRESS_PIECE_SIZE},
      {"a last piece of one byte", COMPRESS_PIECE_SIZE + 1},
      {"five and a half pieces", COMPRESS_PIECE_SIZE * 11 / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Bytes content = MixedContent(c.length);
    std::string path = Add("large.dll", content);
    Bytes first;
    for (const char* jobs : {"1", "2", "7"}) {
      std::string output = std::string("jobs") + jobs + ".exe";
      ASSERT_EQ(PackFiles({path}, output, {"--jobs", jobs}).status, EXIT_OK);
      Bytes file = ReadFile(dir / output);
      if (first.empty()) {
        first = file;
      } else {
        EXPECT_EQ(file, first) << "--jobs " << jobs << " wrote other bytes";
      }
    }
    Record record = Directory(first)[0];
    EXPECT_EQ(first[record.offset], 0x78);
    EXPECT_EQ(first[record.offset + 1], 0xDA);
    EXPECT_EQ(Inflate(first, record), content);
    Bytes whole = Compress(content);  // level 9 in one piece: the size to keep close to
    if (c.length <= COMPRESS_PIECE_SIZE) {
      EXPECT_EQ(Bytes(first.begin() + record.offset, first.begin() + record.offset + record.packedSize), whole);
    }
    EXPECT_LE(record.packedSize, whole.size() * 1.005) << "one-piece level 9: " << whole.size();
  }
}

// The piece index the packer writes: which entries it cuts, where, and that
// each piece inflates on its own to its bytes, for any number of threads.
TEST_F(PackTest, CutsEntriesAbovePieceSizeIntoIndependentPieces) {
  struct Case {
    const char* description;
    size_t length;
    size_t pieces;  // 0: not cut
  };
  const Case cases[] = {
      {"an empty entry", 0, 0},
      {"one piece's size", PIECE_SIZE, 0},
      {"a last piece of one byte", PIECE_SIZE + 1, 2},
      {"three and a half pieces", PIECE_SIZE * 7 / 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Bytes content = MixedContent(c.length);
    std::string small = Add("small.dll", SampleText(5000));
    std::string path = Add("large.exe", content);
    Bytes first;
    for (const char* jobs : {"1", "5"}) {
      std::string output = std::string("cut") + jobs + ".exe";
      ASSERT_EQ(PackFiles({small, path}, output, {"--jobs", jobs}).status, EXIT_OK);
      Bytes file = ReadFile(dir / output);
      if (first.empty()) {
        first = file;
      } else {
        EXPECT_EQ(file, first) << "--jobs " << jobs << " wrote other bytes";
      }
    }
    std::vector<Record> records = Directory(first);
    EXPECT_EQ(Inflate(first, records[1]), content) << "any zlib inflater reads the stream whole";
    const uint32_t directory = Load32(first, first.size() - FOOTER_SIZE + 8);
    const uint32_t count = Load32(first, directory - PIECE_TRAILER_SIZE);
    ASSERT_EQ(count, c.pieces);
    const uint32_t index = directory - PIECE_TRAILER_SIZE - count * PIECE_RECORD_SIZE;
    uint64_t inflated = 0;
    for (uint32_t i = 0; i < count; ++i) {
      PieceRecord piece = DecodePieceRecord(&first[index + i * PIECE_RECORD_SIZE]);
      EXPECT_EQ(piece.entry, 1u) << "only the large entry is cut";
      EXPECT_EQ(piece.size, i + 1 < count ? PIECE_SIZE : c.length - inflated);
      EXPECT_EQ(piece.adler, adler32(1, &content[inflated], piece.size));
      // Inflated on its own, raw, from its offset: no reference reaches
      // back before it, and it gives exactly its bytes.
      z_stream stream = {};
      ASSERT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
      Bytes out(piece.size);
      stream.next_in = &first[records[1].offset + piece.offset];
      stream.avail_in = records[1].packedSize - piece.offset;
      stream.next_out = out.data();
      stream.avail_out = piece.size;
      int status = inflate(&stream, Z_SYNC_FLUSH);
      EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END) << status;
      EXPECT_EQ(stream.avail_out, 0u);
      inflateEnd(&stream);
      EXPECT_TRUE(out == Bytes(content.begin() + inflated, content.begin() + inflated + piece.size)) << "piece " << i;
      inflated += piece.size;
    }
    CommandResult verified = RunPacker({"verify", dir / "cut1.exe"});
    EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
    CommandResult listed = RunPacker({"list", dir / "cut1.exe"});
    EXPECT_EQ(Contains(listed.out, "1 entry cut into " + std::to_string(c.pieces) + " pieces"), c.pieces != 0)
        << listed.out;
    // Independent pieces cost a little: within 1% of one level-9 stream.
    if (c.pieces != 0) {
      EXPECT_LE(records[1].packedSize, Compress(content).size() * 1.01);
    }
  }
}

TEST_F(PackTest, StrongestModeWritesSmallerStreamsThatUncompressReads) {
  Bytes text = SampleText(60000);
  std::string path = Add("big.txt", text);
  CommandResult best = PackFiles({path}, "best.exe", {"--best"});
  if (!HasBestStrength()) {
    EXPECT_EQ(best.status, EXIT_USAGE);
    EXPECT_TRUE(Contains(best.err, "--best is not available")) << best.err;
    EXPECT_FALSE(Exists(dir / "best.exe"));
    return;
  }
  ASSERT_EQ(best.status, EXIT_OK) << best.err;
  ASSERT_EQ(PackFiles({path}, "level9.exe").status, EXIT_OK);
  Bytes bestFile = ReadFile(dir / "best.exe");
  Record record = Directory(bestFile)[0];
  EXPECT_EQ(bestFile[record.offset], 0x78);
  EXPECT_EQ(bestFile[record.offset + 1], 0xDA);
  EXPECT_EQ(Inflate(bestFile, record), text);
  EXPECT_LT(record.packedSize, Directory(ReadFile(dir / "level9.exe"))[0].packedSize);
  EXPECT_EQ(bestFile.size() % 8, 0u);
}

TEST_F(PackTest, TellsWhichEntryStartsOrWarnsWhenNoneDoes) {
  struct StartCase {
    std::vector<std::string> names;
    const char* started;  // null: none
  };
  const StartCase cases[] = {
      {{"a.exe", "b.exe"}, "b.exe"},
      {{"SETUP.EXE", "readme.txt"}, "SETUP.EXE"},
      {{"tool.Exe", "setup.exe.txt"}, "tool.Exe"},
      {{"setup.exe.txt", "data.bin"}, nullptr},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.names[0] + ", " + c.names[1]);
    std::vector<std::string> files;
    for (const std::string& name : c.names) files.push_back(Add(name, ToBytes(name)));
    CommandResult packed = PackFiles(files);
    ASSERT_EQ(packed.status, EXIT_OK) << packed.err;
    if (c.started != nullptr) {
      EXPECT_TRUE(Contains(packed.out, std::string("will start \"") + c.started + "\"")) << packed.out;
      EXPECT_EQ(packed.err, "");
    } else {
      EXPECT_FALSE(Contains(packed.out, "will start")) << packed.out;
      EXPECT_TRUE(Contains(packed.err, "warning: no entry ends in \".exe\"")) << packed.err;
    }
  }
}

TEST_F(PackTest, EntriesAreNamedByBaseNameInTheOrderGiven) {
  fs::create_directories(FromUtf8(dir / "sub/deeper"));
  std::string second = Add("sub/deeper/second.dll", ToBytes("2"));
  std::string first = Add("sub/first.exe", ToBytes("1"));
  ASSERT_EQ(PackFiles({second, first}).status, EXIT_OK);
  std::vector<Record> records = Directory(ReadFile(dir / "out.exe"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "second.dll");
  EXPECT_EQ(records[1].name, "first.exe");
}

TEST_F(PackTest, EveryRefusedNameIsReportedWithItsFileAndNothingIsWritten) {
  std::string star = Add("a*b.txt", ToBytes("x"));
  std::string device = Add("CON.txt", ToBytes("x"));
  std::string good = Add("good.txt", ToBytes("x"));
  fs::create_directories(FromUtf8(dir / "other"));
  std::string clash = Add("other/GOOD.TXT", ToBytes("y"));
  CommandResult packed = PackFiles({star, device, good, clash});
  EXPECT_EQ(packed.status, EXIT_REFUSED);
  EXPECT_EQ(packed.errLines, 3u) << packed.err;
  EXPECT_TRUE(Contains(packed.err, star + ": the name \"a*b.txt\" contains one of")) << packed.err;
  EXPECT_TRUE(Contains(packed.err, device + ": the name \"CON.txt\" is a reserved device name")) << packed.err;
  EXPECT_TRUE(Contains(packed.err, clash + ": the name \"GOOD.TXT\" differs only in letter case from that of " + good))
      << packed.err;
  EXPECT_FALSE(Exists(dir / "out.exe"));
}

TEST_F(PackTest, NamesAreStoredInTheTargetCodePage) {
  std::string path = Add("表.exe", ToBytes("x"));
  ASSERT_EQ(PackFiles({path}, "out.exe", {"--code-page=932"}).status, EXIT_OK);
  EXPECT_EQ(Directory(ReadFile(dir / "out.exe"))[0].name, "\x95\x5C.exe");

  CommandResult western = PackFiles({path}, "western.exe");
  EXPECT_EQ(western.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(western.err, "code page 1252 cannot hold")) << western.err;

  CommandResult listed = RunPacker({"list", "--code-page", "932", dir / "out.exe"});
  EXPECT_TRUE(Contains(listed.out, "will start \"表.exe\"")) << listed.out;
}

TEST_F(PackTest, StubsThatCannotTakeAPayloadAreRefused) {
  std::string file = Add("setup.exe", ToBytes("x"));
  ASSERT_EQ(PackFiles({file}, "packed.exe").status, EXIT_OK);
  Bytes signedStub = StubImage(4096);
  AppendCertificateTable(signedStub, Bytes(64, 0xCE));
  WriteFile(dir / "signed.exe", signedStub);
  TestArchive bogus;
  bogus.image = StubImage(512);
  Bytes bogusStub = BuildArchive(bogus);
  bogusStub[bogusStub.size() - 16] = 0xFF;  // payloadStart far beyond the file
  bogusStub[bogusStub.size() - 13] = 0x7F;
  WriteFile(dir / "bogus.exe", bogusStub);

  struct StubCase {
    const char* stub;
    std::vector<std::string> options;
    const char* refusal;
  };
  const StubCase cases[] = {
      {"packed.exe", {}, "already carries a payload; give --replace-payload"},
      {"signed.exe", {}, "is signed"},
      {"signed.exe", {"--replace-payload"}, "is signed"},
      {"bogus.exe", {"--replace-payload"}, "beyond the file"},
      {"missing.exe", {}, "cannot open the stub"},
  };
  for (const StubCase& c : cases) {
    SCOPED_TRACE(c.stub);
    std::vector<std::string> arguments = {"pack"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"--stub", dir / c.stub, "-o", dir / "out.exe", file});
    CommandResult packed = RunPacker(arguments);
    EXPECT_EQ(packed.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(packed.err, c.refusal)) << packed.err;
    EXPECT_FALSE(Exists(dir / "out.exe"));
  }
}

TEST_F(PackTest, ReplacingAPayloadGivesWhatAFreshPackGives) {
  std::string old = Add("old.exe", SampleText(5000, 1));
  std::string fresh = Add("new.exe", SampleText(7000, 2));
  ASSERT_EQ(PackFiles({old}, "first.exe").status, EXIT_OK);
  CommandResult replacing =
      RunPacker({"pack", "--allow-non-executable", "--replace-payload", "--stub", dir / "first.exe", "-o", dir / "replaced.exe", fresh});
  ASSERT_EQ(replacing.status, EXIT_OK) << replacing.err;
  ASSERT_EQ(PackFiles({fresh}, "fresh.exe").status, EXIT_OK);
  Bytes replaced = ReadFile(dir / "replaced.exe");
  ASSERT_FALSE(replaced.empty());
  EXPECT_EQ(replaced, ReadFile(dir / "fresh.exe"));
}

// An output that is one of the files read would replace it: refused, by
// the file's identity rather than its name, before anything is written.
// (The packer once allowed the stub as the output; it no longer does.)
TEST_F(PackTest, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  std::string installer = Add("setup.exe", SampleText(3000));
  std::string icon = Add("app.ico", ToBytes("an icon"));
  fs::create_directories(FromUtf8(dir / "sub"));
  fs::create_hard_link(FromUtf8(installer), FromUtf8(dir / "hard.exe"));
  fs::create_hard_link(FromUtf8(dir / "stub.exe"), FromUtf8(dir / "stub-link.exe"));
  struct OutputCase {
    const char* what;
    std::string output;
    std::vector<std::string> options;
    std::string file;  // the file packed
    std::string named;  // what the refusal names
  };
  std::vector<OutputCase> cases = {
      {"the installer", installer, {}, installer, "is the input " + installer},
      {"another spelling", dir / "sub/../setup.exe", {}, installer, "is the input " + installer},
      {"a hard link to the installer", dir / "hard.exe", {}, installer, "is the input " + installer},
      {"the stub", dir / "stub.exe", {}, installer, "is the stub " + (dir / "stub.exe")},
      {"a hard link to the stub", dir / "stub-link.exe", {}, installer, "is the stub " + (dir / "stub.exe")},
      {"the icon", icon, {"--icon", icon}, installer, "is the icon " + icon},
  };
#ifndef _WIN32
  fs::create_symlink(FromUtf8(installer), FromUtf8(dir / "soft.exe"));
  fs::create_symlink(FromUtf8(dir / "stub.exe"), FromUtf8(dir / "sub/launcher.exe"));
  cases.push_back({"a symbolic link to the installer", dir / "soft.exe", {}, installer, "is the input " + installer});
  cases.push_back({"the installer, given as a link", installer, {}, dir / "soft.exe", "is the input " + (dir / "soft.exe")});
  cases.push_back({"a symbolic link to the stub", dir / "sub/launcher.exe", {}, installer, "is the stub"});
#endif
  std::vector<std::string> before = Names(dir.Root().u8string());
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"pack", "--allow-non-executable", "--stub", dir / "stub.exe", "-o", c.output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(c.file);
    CommandResult packed = RunPacker(arguments);
    EXPECT_EQ(packed.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(packed.err, "the output " + c.output + " " + c.named)) << packed.err;
    EXPECT_EQ(packed.errLines, 1u) << packed.err;
    EXPECT_EQ(ReadFile(installer), SampleText(3000));
    EXPECT_EQ(ReadFile(dir / "stub.exe"), stub);
    EXPECT_EQ(ReadFile(icon), ToBytes("an icon"));
    EXPECT_EQ(Names(dir.Root().u8string()), before);  // no partial file left behind
  }
}

// The test program has no stub installed beside it, so the refusal shows
// where the packer looked: the install layout's place relative to the
// running program, one stub per codec. Installed packers find theirs
// (tests/install).
TEST_F(PackTest, WithoutStubTheInstalledOneIsTakenAndAMissingOneIsNamed) {
  const struct {
    EntryCodec codec;
    std::vector<std::string> options;
    const char* stubName;
  } kCodecs[] = {{ENTRY_CODEC_ZLIB, {}, "launcher.exe"},
                 {ENTRY_CODEC_ZLIB, {"--codec", "zlib"}, "launcher.exe"},
                 {ENTRY_CODEC_ZSTD, {"--codec", "zstd"}, "launcher_zstd.exe"}};
  std::string file = Add("setup.exe", SampleText(100));
  for (const auto& codec : kCodecs) {
    SCOPED_TRACE(codec.stubName);
    std::string installed;
    std::string error = InstalledStubPath(codec.codec, installed);
    ASSERT_FALSE(installed.empty()) << error;
    EXPECT_EQ(BaseName(installed), codec.stubName);
    EXPECT_EQ(installed.find(".."), std::string::npos) << installed;
    ASSERT_FALSE(Exists(installed)) << "a stub lies where this test expects none: " << installed;

    std::vector<std::string> arguments = {"pack", "--allow-non-executable"};
    arguments.insert(arguments.end(), codec.options.begin(), codec.options.end());
    arguments.insert(arguments.end(), {"-o", dir / "out.exe", file});
    CommandResult packed = RunPacker(arguments);
    EXPECT_EQ(packed.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(packed.err, "no launcher stub at " + installed + " (")) << packed.err;
    EXPECT_TRUE(Contains(packed.err, "give a stub with --stub STUB")) << packed.err;
    EXPECT_FALSE(Exists(dir / "out.exe"));
  }
}

// The launcher is written under a fresh name of this run's own, so files
// already beside the output, planted links among them, stay as they are.
TEST_F(PackTest, TheTemporaryOutputIsAFileThisRunCreated) {
  std::string file = Add("setup.exe", SampleText(2000));
  WriteFile(dir / "out.exe.partial", ToBytes("keep"));
  CommandResult packed = PackFiles({file});
  ASSERT_EQ(packed.status, EXIT_OK) << packed.err;
  EXPECT_EQ(ReadFile(dir / "out.exe.partial"), ToBytes("keep"));
  EXPECT_EQ(Names(dir.Root().u8string()),
            (std::vector<std::string>{"out.exe", "out.exe.partial", "setup.exe", "stub.exe"}));

  // A failed move leaves the temporary file removed and the rest untouched.
  fs::create_directories(FromUtf8(dir / "taken.exe"));
  CommandResult refused = PackFiles({file}, "taken.exe");
  EXPECT_EQ(refused.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(refused.err, "cannot write " + (dir / "taken.exe"))) << refused.err;
  EXPECT_EQ(Names(dir.Root().u8string()),
            (std::vector<std::string>{"out.exe", "out.exe.partial", "setup.exe", "stub.exe", "taken.exe"}));
}

#ifndef _WIN32
TEST_F(PackTest, LinksBesideTheOutputAreNeitherFollowedNorReplaced) {
  std::string file = Add("setup.exe", SampleText(2000));
  WriteFile(dir / "victim.txt", ToBytes("keep"));
  fs::create_symlink(FromUtf8(dir / "victim.txt"), FromUtf8(dir / "out.exe.partial"));
  ASSERT_EQ(PackFiles({file}).status, EXIT_OK);
  EXPECT_EQ(ReadFile(dir / "victim.txt"), ToBytes("keep"));
  EXPECT_TRUE(fs::is_symlink(FromUtf8(dir / "out.exe.partial")));

  // A link at the output's own name is replaced, not written through.
  fs::create_symlink(FromUtf8(dir / "victim.txt"), FromUtf8(dir / "linked.exe"));
  ASSERT_EQ(PackFiles({file}, "linked.exe").status, EXIT_OK);
  EXPECT_EQ(ReadFile(dir / "victim.txt"), ToBytes("keep"));
  EXPECT_FALSE(fs::is_symlink(FromUtf8(dir / "linked.exe")));
  EXPECT_EQ(ReadFile(dir / "linked.exe"), ReadFile(dir / "out.exe"));
}
#endif

TEST_F(PackTest, InputsThatCannotBeReadAreRefused) {
  fs::create_directories(FromUtf8(dir / "folder"));
  std::string file = Add("setup.exe", ToBytes("x"));
  struct InputCase {
    std::vector<std::string> files;
    std::string output;
    std::string refusal;
  };
  const InputCase cases[] = {
      {{dir / "missing.dll"}, dir / "out.exe", "cannot open " + (dir / "missing.dll")},
      {{dir / "folder"}, dir / "out.exe", "cannot open " + (dir / "folder") + ": it is a directory"},
      {{file}, dir / "no/such/dir/out.exe", "cannot write " + (dir / "no/such/dir/out.exe")},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.refusal);
    std::vector<std::string> arguments = {"pack", "--allow-non-executable", "--stub", dir / "stub.exe", "-o", c.output};
    arguments.insert(arguments.end(), c.files.begin(), c.files.end());
    CommandResult packed = RunPacker(arguments);
    EXPECT_EQ(packed.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(packed.err, c.refusal)) << packed.err;
    EXPECT_FALSE(Exists(c.output));
    for (const std::string& name : Names(dir.Root().u8string())) {
      EXPECT_FALSE(name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0)
          << "a temporary output left behind: " << name;
    }
  }
}

// Sparse files: the refusals come before anything is read from them.
TEST_F(PackTest, FilesTooLargeForTheLauncherAndLaunchersReaching2GiBAreRefused) {
  std::string huge = dir / "huge.bin";
  WriteFile(huge, {});
  fs::resize_file(FromUtf8(huge), 0x100000000ull);
  std::string beyondPieces = dir / "beyond.bin";
  WriteFile(beyondPieces, {});
  fs::resize_file(FromUtf8(beyondPieces), (2048ull << 20) + 1);
  std::string small = Add("setup.exe", ToBytes("x"));
  std::string nearLimit = dir / "near.exe";
  WriteSparseStub(nearLimit, 0x80000000ull - 64);
  std::string atLimit = dir / "at.exe";
  WriteFile(atLimit, {});
  fs::resize_file(FromUtf8(atLimit), 0x80000000ull);

  struct LimitCase {
    std::string stub;
    std::string file;
    std::string refusal;
  };
  const LimitCase cases[] = {
      {dir / "stub.exe", huge, "cannot pack " + huge + ": it is 4 GiB or larger"},
      {dir / "stub.exe", beyondPieces,
       "cannot pack " + beyondPieces + ": the launcher writes a large entry's pieces below 2 GiB in its file, "
       "at most 2048 MiB, and its 2147483649 bytes are more"},
      {nearLimit, small, "would reach 2 GiB"},
      {atLimit, small, "is 2 GiB or larger"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.refusal);
    CommandResult packed = RunPacker({"pack", "--allow-non-executable", "--stub", c.stub, "-o", dir / "out.exe", c.file});
    EXPECT_EQ(packed.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(packed.err, c.refusal)) << packed.err;
    EXPECT_FALSE(Exists(dir / "out.exe"));
  }
}

TEST_F(PackTest, ProgressShowsOnATerminalForLargeInputsOnly) {
  PackOptions options;
  options.stub = dir / "stub.exe";
  options.output = dir / "out.exe";
  options.files = {Add("a.dll", Binary(300000, 1)), Add("b.dll", Binary(200000, 2))};
  struct ProgressCase {
    bool terminal;
    uint64_t threshold;
    bool shown;
  };
  const ProgressCase cases[] = {{true, 500000, true}, {true, 500001, false}, {false, 1, false}};
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.terminal) + " " + std::to_string(c.threshold));
    options.progressThreshold = c.threshold;
    RecordingConsole console(c.terminal);
    ASSERT_EQ(Pack(options, console), EXIT_OK);
    EXPECT_EQ(console.progressEnded, c.shown);
    if (c.shown) {
      ASSERT_FALSE(console.progress.empty());
      EXPECT_EQ(console.progress.back(), "compressing: 100.0% of 0.5 MiB");
    } else {
      EXPECT_TRUE(console.progress.empty());
    }
  }
}

TEST(CommandLineTest, WrongCommandLinesExitWithTwoAndSayWhy) {
  struct UsageCase {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const UsageCase cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command frobnicate"},
      // The form without -o, which once took the stub and the output as operands.
      {{"pack", "stub.exe", "out.exe", "a"}, "pack needs -o OUTPUT; the form is bootstrap-pack pack [--stub STUB]"},
      {{"pack", "-o", "out.exe"}, "pack needs at least one FILE"},
      {{"pack", "a", "-o"}, "-o needs the OUTPUT to write"},
      {{"pack", "-o", "out.exe", "--output=other.exe", "a"}, "-o given twice"},
      {{"pack", "--output=", "a"}, "-o needs a path, not an empty one"},
      {{"pack", "--stub", "s.exe", "--stub=t.exe", "-o", "out.exe", "a"}, "--stub given twice"},
      {{"pack", "-o", "out.exe", "a", "--stub"}, "--stub needs a STUB"},
      {{"pack", "--fast", "-o", "out.exe", "a"}, "unknown option --fast"},
      {{"pack", "--jobs", "0", "-o", "out.exe", "a"}, "--jobs takes a number from 1"},
      {{"pack", "--jobs=x", "-o", "out.exe", "a"}, "--jobs takes a number from 1"},
      {{"pack", "-o", "out.exe", "a", "--jobs"}, "--jobs needs a number"},
      {{"pack", "--code-page", "65001", "-o", "out.exe", "a"}, "code page 65001 is not"},
      {{"pack", "--code-page=437", "-o", "out.exe", "a"}, "code page 437 is not"},
      {{"list"}, "list needs one LAUNCHER"},
      {{"verify", "a.exe", "b.exe"}, "verify needs one LAUNCHER"},
      {{"extract", "a.exe"}, "extract needs LAUNCHER and DIR"},
      {{"list", "--best", "a.exe"}, "list takes no option but --code-page"},
      {{"verify", "-o", "out.exe", "a.exe"}, "verify takes no option but --code-page"},
      {{"extract", "--stub", "s.exe", "a.exe", "dir"}, "extract takes no option but --code-page"},
  };
  for (const UsageCase& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    CommandResult result = RunPacker(c.arguments);
    EXPECT_EQ(result.status, EXIT_USAGE);
    EXPECT_TRUE(Contains(result.err, c.reason)) << result.err;
    EXPECT_TRUE(Contains(result.err, "--help")) << result.err;
  }
}

TEST(CommandLineTest, HelpDescribesEveryCommandAndOption) {
  for (const char* asked : {"--help", "-h"}) {
    CommandResult result = RunPacker({asked});
    EXPECT_EQ(result.status, EXIT_OK);
    for (const char* word : {"pack [OPTIONS] -o OUTPUT FILE...", "-o, --output OUTPUT", "--stub STUB", "list", "verify",
                             "extract", "--code-page N", "--best", "--replace-payload", "--jobs N",
                             "at most 2048 MiB", "Exit status"}) {
      EXPECT_TRUE(Contains(result.out, word)) << asked << ": " << word;
    }
  }
}

// Only a relative path can start with a dash.
TEST_F(PackTest, DoubleDashEndsTheOptions) {
  Add("--best", ToBytes("x"));
  fs::path previous = fs::current_path();
  fs::current_path(dir.Root());
  CommandResult packed = RunPacker({"pack", "--stub", "stub.exe", "-o", "out.exe", "--", "--best"});
  fs::current_path(previous);
  ASSERT_EQ(packed.status, EXIT_OK) << packed.err;
  EXPECT_EQ(Directory(ReadFile(dir / "out.exe"))[0].name, "--best");
}

}  // namespace
