// The zstd codec in the packer: the frames it writes, at which levels, the
// same bytes for any number of threads, and list, verify and extract on
// zstd entries, damaged ones among them.
#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "packer/archive/zstd_compress.h"
#include "payload/entry_codec.h"
#include "tests/packer/packer_test_support.h"
#include "tests/support/test_entries.h"
#include "tests/support/zstd_frame_builder.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Entry {
  uint32_t offset, packedSize, size;
};

std::vector<Entry> Entries(const Bytes& file) {
  size_t footer = file.size() - FOOTER_SIZE;
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < Load32(file, footer + 4); ++i) {
    size_t at = Load32(file, footer + 8) + i * ENTRY_RECORD_SIZE;
    entries.push_back({Load32(file, at), Load32(file, at + 4), Load32(file, at + 8)});
  }
  return entries;
}

// The content sizes of the frames filling the entry, each checked by the
// archive's rules; empty when they are not such frames.
std::vector<uint32_t> FrameSizes(const Bytes& file, const Entry& entry) {
  std::vector<uint32_t> sizes;
  uint32_t read = 0;
  uint32_t room = entry.size;
  while (read < entry.packedSize) {
    const unsigned char* frame = &file[entry.offset + read];
    uint32_t content = 0;
    size_t length = ZSTD_findFrameCompressedSize(frame, entry.packedSize - read);
    if (CheckZstdFrameHeader(frame, entry.packedSize - read, room, content) != ZSTD_FRAME_OK || ZSTD_isError(length)) {
      return {};
    }
    sizes.push_back(content);
    room -= content;
    read += static_cast<uint32_t>(length);
  }
  return sizes;
}

// The entry decoded by zstd's own one-call decoder, which reads frames back
// to back.
Bytes Decoded(const Bytes& file, const Entry& entry) {
  Bytes out(entry.size + 1);
  size_t length = ZSTD_decompress(out.data(), out.size(), &file[entry.offset], entry.packedSize);
  if (ZSTD_isError(length)) return {};
  out.resize(length);
  return out;
}

Bytes Binary(size_t length, unsigned seed) { return SampleBinary(length, seed, 5); }

class ZstdPackTest : public testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "stub.exe", StubImage(1001)); }

  std::string Add(const std::string& name, const Bytes& content) {
    std::string path = dir / name;
    WriteFile(path, content);
    return path;
  }

  CommandResult Pack(const std::vector<std::string>& files, const std::string& output,
                     const std::vector<std::string>& options = {"--codec", "zstd"}) {
    std::vector<std::string> arguments = {"pack"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--stub", dir / "stub.exe", "-o", dir / output});
    arguments.insert(arguments.end(), files.begin(), files.end());
    return RunPacker(arguments);
  }

  ScratchDir dir;
};

TEST_F(ZstdPackTest, EntriesAreFramesThatListVerifyAndExtract) {
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"readme.txt", SampleText(40000)}, {"empty.dat", {}}, {"Setup.exe", Binary(30000, 7)}};
  std::vector<std::string> files;
  for (const auto& input : inputs) files.push_back(Add(input.first, input.second));
  // Setup.exe is no program; what is packed is all that counts here.
  CommandResult packed = Pack(files, "out.exe", {"--codec", "zstd", "--allow-non-executable"});
  ASSERT_EQ(packed.status, EXIT_OK) << packed.err;

  Bytes file = ReadFile(dir / "out.exe");
  std::vector<Entry> entries = Entries(file);
  ASSERT_EQ(entries.size(), inputs.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(inputs[i].first);
    EXPECT_EQ(EntryCodecOf(&file[entries[i].offset], entries[i].packedSize), ENTRY_CODEC_ZSTD);
    EXPECT_EQ(FrameSizes(file, entries[i]), std::vector<uint32_t>{entries[i].size}) << "one frame per small file";
    EXPECT_EQ(Decoded(file, entries[i]), inputs[i].second);
  }

  std::string launcher = dir / "out.exe";
  CommandResult listed = RunPacker({"list", launcher});
  EXPECT_EQ(listed.status, EXIT_OK) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "codec name")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "%  zstd  \"readme.txt\"")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "-  zstd  \"empty.dat\"")) << listed.out;
  CommandResult verified = RunPacker({"verify", launcher});
  EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
  CommandResult extracted = RunPacker({"extract", launcher, dir / "unpacked"});
  ASSERT_EQ(extracted.status, EXIT_OK) << extracted.err;
  for (const auto& input : inputs) EXPECT_EQ(ReadFile(dir / ("unpacked/" + input.first)), input.second);

  // The zlib codec's entries are listed as such.
  ASSERT_EQ(Pack(files, "zlib.exe", {"--allow-non-executable"}).status, EXIT_OK);
  CommandResult zlibListed = RunPacker({"list", dir / "zlib.exe"});
  EXPECT_TRUE(Contains(zlibListed.out, "%  zlib  \"readme.txt\"")) << zlibListed.out;
  EXPECT_FALSE(Contains(zlibListed.out, "zstd")) << zlibListed.out;
}

// A file larger than a piece becomes independent frames, the same bytes
// whatever the threads.
TEST_F(ZstdPackTest, LargeFilesAreFramesOfAPieceEachWhateverTheThreads) {
  const uint64_t piece = ZstdPieceSize(1);
  const Bytes content = Binary(static_cast<size_t>(piece * 2 + 12345), 3);
  std::string path = Add("large.dll", content);
  Bytes first;
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    std::string output = std::string("jobs") + jobs + ".exe";
    ASSERT_EQ(Pack({path}, output, {"--codec", "zstd", "--level", "1", "--jobs", jobs}).status, EXIT_OK);
    Bytes file = ReadFile(dir / output);
    if (first.empty()) first = file;
    EXPECT_EQ(file, first);
  }
  Entry entry = Entries(first)[0];
  EXPECT_EQ(FrameSizes(first, entry), (std::vector<uint32_t>{static_cast<uint32_t>(piece),
                                                               static_cast<uint32_t>(piece), 12345}));
  EXPECT_EQ(Decoded(first, entry), content);
}

// Higher levels make smaller frames; --best is zstd's strongest level.
TEST_F(ZstdPackTest, LevelsUpToTheStrongest) {
  Bytes content = SampleText(300000);
  Bytes binary = Binary(100000, 9);
  content.insert(content.end(), binary.begin(), binary.end());
  std::string path = Add("data.bin", content);
  std::vector<uint32_t> sizes;
  for (const char* level : {"1", "9", "19", "22"}) {
    SCOPED_TRACE(level);
    std::string output = std::string("level") + level + ".exe";
    ASSERT_EQ(Pack({path}, output, {"--codec", "zstd", "--level", level}).status, EXIT_OK);
    Bytes file = ReadFile(dir / output);
    Entry entry = Entries(file)[0];
    EXPECT_EQ(Decoded(file, entry), content);
    sizes.push_back(entry.packedSize);
  }
  EXPECT_LT(sizes[1], sizes[0]);
  EXPECT_LT(sizes[2], sizes[1]);
  EXPECT_LE(sizes[3], sizes[2]) << "the strongest levels part only on larger inputs";
  ASSERT_EQ(Pack({path}, "best.exe", {"--codec", "zstd", "--best"}).status, EXIT_OK);
  EXPECT_EQ(ReadFile(dir / "best.exe"), ReadFile(dir / "level22.exe"));
  const std::string level = std::to_string(ZSTD_LEVEL_DEFAULT);
  ASSERT_EQ(Pack({path}, "default.exe").status, EXIT_OK);
  ASSERT_EQ(Pack({path}, "chosen.exe", {"--codec", "zstd", "--level", level}).status, EXIT_OK);
  EXPECT_EQ(ReadFile(dir / "default.exe"), ReadFile(dir / "chosen.exe")) << "the default is level " << level;
}

TEST_F(ZstdPackTest, CodecAndLevelMistakesAreUsageErrors) {
  std::string path = Add("a.txt", SampleText(100));
  const struct {
    std::vector<std::string> options;
    const char* reason;
  } cases[] = {
      {{"--codec", "lz4"}, "--codec takes zlib or zstd, not lz4"},
      {{"--codec", "zstd", "--level", "0"}, "--level takes a number from 1 to 22, not 0"},
      {{"--codec", "zstd", "--level", "23"}, "--level takes a number from 1 to 22, not 23"},
      {{"--level", "5"}, "--level is for --codec zstd"},
      {{"--codec", "zlib", "--level", "5"}, "--level is for --codec zstd"},
      {{"--codec", "zstd", "--best", "--level", "5"}, "give one of them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    CommandResult result = Pack({path}, "out.exe", c.options);
    EXPECT_EQ(result.status, EXIT_USAGE);
    EXPECT_TRUE(Contains(result.err, c.reason)) << result.err;
    EXPECT_FALSE(Exists(dir / "out.exe"));
  }
  CommandResult noCodec = RunPacker({"pack", "-o", dir / "out.exe", path, "--codec"});
  EXPECT_EQ(noCodec.status, EXIT_USAGE);
  EXPECT_TRUE(Contains(noCodec.err, "--codec needs zlib or zstd")) << noCodec.err;
  for (const char* command : {"list", "verify"}) {
    CommandResult result = RunPacker({command, "--codec", "zstd", dir / "out.exe"});
    EXPECT_EQ(result.status, EXIT_USAGE) << command;
  }
  CommandResult help = RunPacker({"--help"});
  EXPECT_TRUE(Contains(help.out, "--codec zlib|zstd")) << help.out;
  EXPECT_TRUE(Contains(help.out, "--level N")) << help.out;
}

// Every frame the launcher refuses, verify refuses with the reason, and
// extract writes nothing.
TEST_F(ZstdPackTest, VerifyAndExtractRefuseWhatTheZstdLauncherRefuses) {
  const Bytes content = SampleText(20000);
  const Bytes small(content.begin(), content.begin() + 1024);
  Bytes badChecksum = ZstdFrame(content);
  badChecksum.back() ^= 0x01;
  const Bytes frame = ZstdFrame(content);
  ZstdFrameSettings noChecksum;
  noChecksum.checksum = false;
  const struct {
    const char* description;
    Bytes frames;
    Bytes content;
    const char* fault;
  } cases[] = {
      {"a bad checksum", badChecksum, content, "bad stream: "},
      {"a cut frame", Bytes(frame.begin(), frame.end() - 7), content, "end before the frame does"},
      {"a window larger than the content", WithWindow(ZstdFrame(small), 12), small, "window is larger than its content"},
      {"a dictionary id", WithDictionaryId(frame, 99), content, "needs a dictionary"},
      {"no checksum", ZstdFrame(content, noChecksum), content, "carries no checksum"},
      {"a skippable frame after", [&] { Bytes b = frame; Bytes s = SkippableFrame(ToBytes("x")); b.insert(b.end(), s.begin(), s.end()); return b; }(),
       content, "no zstd frame starts here"},
      {"a frame short of the size", ZstdFrame(small), content, "wrong size: its frames hold 1024 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    TestArchive archive;
    archive.image = PeImage(600);
    archive.entries = {TextEntry("first.txt", "plain"), WithRawStream(FileEntry("bad.dat", c.content), c.frames)};
    WriteFile(dir / "bad.exe", BuildArchive(archive));
    CommandResult verified = RunPacker({"verify", dir / "bad.exe"});
    EXPECT_EQ(verified.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(verified.err, "entry 2 \"bad.dat\": ")) << verified.err;
    EXPECT_TRUE(Contains(verified.err, c.fault)) << verified.err;
    CommandResult extracted = RunPacker({"extract", dir / "bad.exe", dir / "unpacked"});
    EXPECT_EQ(extracted.status, EXIT_REFUSED);
    EXPECT_FALSE(Exists(dir / "unpacked"));
  }
}

}  // namespace
