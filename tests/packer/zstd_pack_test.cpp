// The zstd codec in the packer: the frames it writes, at which levels, the
// pieces it cuts a large file into, the same bytes for any number of
// threads, and list, verify and extract on zstd entries, damaged ones and
// lying piece indexes among them, and on archives of both codecs.
#include <gtest/gtest.h>
#include <zstd.h>

#include <functional>
#include <string>
#include <vector>

#include "packer/archive/zstd_compress.h"
#include "payload/entry_codec.h"
#include "payload/piece_index.h"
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

// True when the frame at the start of the entry is a single segment, whose
// window is its whole content: a frame that could not reach back over all
// of its piece would state a window of its own.
bool WindowSpansContent(const Bytes& file, const Entry& entry) {
  const unsigned char descriptor = file[entry.offset + 4];
  return (descriptor & 0x20) != 0;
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

// The piece index's records, in their order; none without an index.
std::vector<PieceRecord> IndexRecords(const Bytes& file) {
  const uint32_t directory = Load32(file, file.size() - FOOTER_SIZE + 8);
  if (directory < PIECE_TRAILER_SIZE || Load32(file, directory - 4) != PIECE_INDEX_TAG) return {};
  const uint32_t count = Load32(file, directory - PIECE_TRAILER_SIZE);
  const size_t first = directory - PIECE_TRAILER_SIZE - size_t{count} * PIECE_RECORD_SIZE;
  std::vector<PieceRecord> records;
  for (uint32_t i = 0; i < count; ++i) records.push_back(DecodePieceRecord(&file[first + i * PIECE_RECORD_SIZE]));
  return records;
}

// The bytes of piece `index` as an entry of their own: up to the next
// piece, the last up to the entry's end.
Entry PieceSpan(const Entry& entry, const std::vector<PieceRecord>& pieces, size_t index) {
  const uint32_t end = index + 1 < pieces.size() ? pieces[index + 1].offset : entry.packedSize;
  return {entry.offset + pieces[index].offset, end - pieces[index].offset, pieces[index].size};
}

Bytes Binary(size_t length, unsigned seed) { return SampleBinary(length, seed, 5); }

class ZstdPackTest : public testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "stub.exe", ZstdStubImage(1001)); }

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

// A file larger than a frame piece becomes independent frames, the same
// bytes whatever the threads.
TEST_F(ZstdPackTest, LargeFilesAreFramesOfAPieceEachWhateverTheThreads) {
  const uint64_t piece = PIECE_FRAME_SIZE;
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

// Only a stub that says it decodes zstd frames takes them; it takes zlib
// streams too.
TEST_F(ZstdPackTest, PacksZstdEntriesOnlyIntoAStubThatDecodesThem) {
  const std::string path = Add("a.txt", SampleText(100));
  WriteFile(dir / "zlib-stub.exe", StubImage(1001));
  const struct {
    const char* stub;
    const char* codec;
    bool packed;
  } cases[] = {
      {"zlib-stub.exe", "zlib", true},
      {"zlib-stub.exe", "zstd", false},
      {"stub.exe", "zstd", true},
      {"stub.exe", "zlib", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stub) + " with --codec " + c.codec);
    std::filesystem::remove(FromUtf8(dir / "out.exe"));
    CommandResult result = RunPacker({"pack", "--codec", c.codec, "--stub", dir / c.stub, "-o", dir / "out.exe", path});
    EXPECT_EQ(result.status, c.packed ? EXIT_OK : EXIT_REFUSED) << result.err;
    EXPECT_EQ(Exists(dir / "out.exe"), c.packed);
    if (!c.packed) {
      EXPECT_TRUE(Contains(result.err, "the stub " + dir / c.stub + " decodes zlib streams only, not the zstd frames "
                                       "of --codec zstd"))
          << result.err;
    }
  }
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

// A file larger than PIECE_SIZE, where a zlib stream is cut, is cut every
// PIECE_FRAME_SIZE bytes into pieces of one frame each that the index
// records, each frame's window over its whole piece; one of at most
// PIECE_FRAME_SIZE is one such piece. The bytes do not depend on the
// threads, at any level.
TEST_F(ZstdPackTest, CutsEntriesAbovePieceSizeIntoPiecesOfOneFrameEach) {
  struct Case {
    const char* description;
    size_t length;
    const char* level;
    size_t pieces;  // 0: not cut
  };
  const Case cases[] = {
      {"an empty entry", 0, "3", 0},
      {"a small entry", 5000, "3", 0},
      {"as large as a zlib stream's piece", PIECE_SIZE, "3", 0},
      {"a byte larger, at the strongest level", PIECE_SIZE + 1, "22", 1},
      {"a frame piece's size", PIECE_FRAME_SIZE, "3", 1},
      {"a last piece of one byte", PIECE_FRAME_SIZE + 1, "3", 2},
      {"two pieces and some, at a level whose own window is smaller than a piece", 2 * PIECE_FRAME_SIZE + 4321,
       "1", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const Bytes content = MixedContent(c.length);
    const std::string small = Add("small.dll", SampleText(5000));
    const std::string path = Add("large.exe", content);
    Bytes first;
    for (const char* jobs : {"1", "4", "9"}) {
      const std::string output = std::string("cut") + jobs + ".exe";
      CommandResult packed = Pack({small, path}, output,
                                  {"--codec", "zstd", "--level", c.level, "--jobs", jobs, "--allow-non-executable"});
      ASSERT_EQ(packed.status, EXIT_OK) << packed.err;
      Bytes file = ReadFile(dir / output);
      if (first.empty()) {
        first = file;
      } else {
        EXPECT_TRUE(file == first) << "--jobs " << jobs << " wrote other bytes";
      }
    }
    const Entry entry = Entries(first)[1];
    EXPECT_TRUE(Decoded(first, entry) == content) << "zstd's own decoder reads the frames whole";
    const std::vector<PieceRecord> pieces = IndexRecords(first);
    ASSERT_EQ(pieces.size(), c.pieces);
    if (c.pieces == 0) {
      EXPECT_EQ(FrameSizes(first, entry), std::vector<uint32_t>{entry.size}) << "one frame";
    }
    size_t decoded = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      SCOPED_TRACE("piece " + std::to_string(i + 1));
      EXPECT_EQ(pieces[i].entry, 1u) << "only the large entry is cut";
      EXPECT_EQ(pieces[i].size, i + 1 < pieces.size() ? PIECE_FRAME_SIZE : c.length - decoded);
      if (i == 0) {
        EXPECT_EQ(pieces[i].offset, 0u) << "frames are cut from the entry's first byte";
      }
      ASSERT_LE(decoded + pieces[i].size, content.size());
      const Bytes expected(content.begin() + decoded, content.begin() + decoded + pieces[i].size);
      EXPECT_EQ(pieces[i].adler, Adler32(1, expected.data(), pieces[i].size));
      // One frame by the archive's rules that fills the piece's bytes and
      // decodes on its own.
      const Entry span = PieceSpan(entry, pieces, i);
      EXPECT_EQ(FrameSizes(first, span), std::vector<uint32_t>{pieces[i].size});
      EXPECT_TRUE(WindowSpansContent(first, span));
      EXPECT_TRUE(Decoded(first, span) == expected);
      decoded += pieces[i].size;
    }

    const std::string launcher = dir / "cut1.exe";
    CommandResult verified = RunPacker({"verify", launcher});
    EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
    CommandResult listed = RunPacker({"list", launcher});
    const std::string cutInto = "1 entry cut into " + std::to_string(c.pieces) + (c.pieces == 1 ? " piece" : " pieces");
    EXPECT_EQ(Contains(listed.out, cutInto), c.pieces != 0)
        << listed.out;
    ASSERT_EQ(RunPacker({"extract", launcher, dir / "unpacked"}).status, EXIT_OK);
    EXPECT_TRUE(ReadFile(dir / "unpacked/large.exe") == content);
    std::filesystem::remove_all(FromUtf8(dir / "unpacked"));
  }
}

Bytes Joined(std::vector<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// A frame piece its frame hardly shrinks is cut into frames of PIECE_SIZE,
// each a piece the launcher decodes apart, for next to no bytes more; one
// that shrinks stays one frame. Each piece is judged on its own.
TEST_F(ZstdPackTest, CutsPiecesThatDoNotShrinkIntoSmallerFrames) {
  const uint32_t frame = PIECE_FRAME_SIZE;
  const uint32_t piece = PIECE_SIZE;
  const uint32_t mib = 1u << 20;
  std::vector<uint32_t> noisePieces(frame / piece + 1, piece);
  noisePieces.push_back(5);
  const struct {
    const char* description;
    Bytes content;
    std::vector<uint32_t> pieces;
  } cases[] = {
      {"noise over a frame piece and more", PatternBytes(frame + piece + 5, 1), noisePieces},
      {"text, then noise in the last piece", Joined({SampleText(frame), PatternBytes(piece + mib, 2)}), {frame, piece, mib}},
      {"noise with a fifth of text", Joined({PatternBytes(4 * mib, 3), SampleText(mib)}), {5 * mib}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string path = Add("data.bin", c.content);
    Bytes first;
    for (const char* jobs : {"1", "4"}) {
      const std::string output = std::string("noise") + jobs + ".exe";
      ASSERT_EQ(Pack({path}, output, {"--codec", "zstd", "--level", "3", "--jobs", jobs}).status, EXIT_OK);
      const Bytes file = ReadFile(dir / output);
      if (first.empty()) first = file;
      EXPECT_TRUE(file == first) << "--jobs " << jobs << " wrote other bytes";
    }
    const Entry entry = Entries(first)[0];
    EXPECT_TRUE(Decoded(first, entry) == c.content);
    const std::vector<PieceRecord> pieces = IndexRecords(first);
    std::vector<uint32_t> sizes;
    size_t decoded = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      sizes.push_back(pieces[i].size);
      const Entry span = PieceSpan(entry, pieces, i);
      EXPECT_EQ(FrameSizes(first, span), std::vector<uint32_t>{pieces[i].size}) << "piece " << i;
      const Bytes expected(c.content.begin() + decoded, c.content.begin() + decoded + pieces[i].size);
      EXPECT_TRUE(Decoded(first, span) == expected) << "piece " << i;
      decoded += pieces[i].size;
    }
    EXPECT_EQ(sizes, c.pieces);
    ASSERT_EQ(RunPacker({"verify", dir / "noise1.exe"}).status, EXIT_OK);
  }
  // Noise costs a frame header and checksum more per frame.
  const Bytes noise = PatternBytes(3 * piece, 4);
  ASSERT_EQ(Pack({Add("noise.bin", noise)}, "cost.exe", {"--codec", "zstd"}).status, EXIT_OK);
  EXPECT_LE(Entries(ReadFile(dir / "cost.exe"))[0].packedSize, noise.size() + noise.size() / 1024);
}

// What both codecs' cut entries are made of in the tests below: four
// pieces of 4 KiB, the last shorter.
constexpr uint32_t kTestPieceSize = 4096;

TestEntry FramesInPieces(const std::string& name, const Bytes& content) {
  return FramePiecesEntry(name, content, kTestPieceSize, ZstdFrameSettings().level);
}

TestEntry StreamInPieces(const std::string& name, const Bytes& content) {
  std::vector<PieceRecord> pieces;
  TestEntry entry = WithRawStream(FileEntry(name, content), CompressInPieces(content, kTestPieceSize, pieces));
  entry.pieces = pieces;
  return entry;
}

// Each lie of the index about a cut entry, zstd or zlib, is named by
// verify as the launcher meets it, and extract writes nothing; pieces that
// hold more than one frame each are no lie.
TEST_F(ZstdPackTest, VerifyNamesEachLieOfThePieceIndex) {
  using Change = std::function<void(std::vector<PieceRecord>&)>;
  const Change mergeSecondAndThird = [](std::vector<PieceRecord>& p) {
    p[1].adler = CombineAdler32(p[1].adler, p[2].adler, p[2].size);
    p[1].size += p[2].size;
    p.erase(p.begin() + 2);
  };
  struct Case {
    const char* description;
    size_t entry;  // 1: the zstd entry, 2: the zlib one
    Change change;
    std::string fault;  // empty: verify passes
  };
  const std::string unfit = "its pieces in the piece index do not fit its stream and size";
  const Case cases[] = {
      {"zstd pieces as packed", 1, [](auto&) {}, ""},
      {"two frames in one zstd piece", 1, mergeSecondAndThird, ""},
      {"zstd offsets out of order", 1, [](auto& p) { std::swap(p[1].offset, p[2].offset); }, unfit},
      {"zstd sizes that add up to less", 1, [](auto& p) { p[1].size -= 1; }, unfit},
      {"zstd sizes that add up to more", 1, [](auto& p) { p[3].size += 1; }, unfit},
      {"a zstd piece beyond the entry's data", 1, [](auto& p) { p[3].offset = 0x7FFFFFF0; }, unfit},
      {"zstd sizes moved from one piece to the next", 1, [](auto& p) { p[0].size -= 100; p[1].size += 100; },
       "piece 1 of 4: bad frame: its content is more than the 3996 bytes left of the piece's size"},
      {"a wrong zstd Adler-32", 1, [](auto& p) { p[2].adler ^= 1; }, "piece 3 of 4: its Adler-32 is wrong"},
      {"a zstd piece that starts inside a frame", 1, [](auto& p) { p[2].offset += 3; },
       "piece 2 of 4: bad frame: no zstd frame starts here"},
      {"a zstd piece that ends inside its frame", 1, [](auto& p) { p[2].offset -= 3; },
       "piece 2 of 4: bad stream: its data end before the frame does"},
      {"zstd frames cut as a zlib stream", 1, [](auto& p) { p[0].offset = ZLIB_HEADER_SIZE; },
       "its pieces in the piece index are cut as a zlib stream (the first after its header), but its data are zstd "
       "frames"},
      {"zlib pieces as packed", 2, [](auto&) {}, ""},
      {"zlib offsets out of order", 2, [](auto& p) { std::swap(p[1].offset, p[2].offset); }, unfit},
      {"zlib sizes that add up to less", 2, [](auto& p) { p[1].size -= 1; }, unfit},
      {"a wrong zlib Adler-32", 2, [](auto& p) { p[1].adler ^= 1; }, "piece 2 of 4: its Adler-32 is wrong"},
      {"a zlib stream cut as frames", 2, [](auto& p) { p[0].offset = 0; },
       "its pieces in the piece index are cut as zstd frames (the first at its start), but its data are a zlib "
       "stream"},
  };
  const Bytes framesContent = MixedContent(4 * kTestPieceSize - 1000);
  const Bytes streamContent = SampleText(4 * kTestPieceSize - 500, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    TestArchive archive;
    archive.image = PeImage(600);
    archive.pieceIndex = true;
    archive.entries = {TextEntry("first.txt", "plain"), FramesInPieces("frames.dat", framesContent),
                       StreamInPieces("stream.dat", streamContent)};
    c.change(archive.entries[c.entry].pieces);
    WriteFile(dir / "lying.exe", BuildArchive(archive));
    CommandResult verified = RunPacker({"verify", dir / "lying.exe"});
    CommandResult extracted = RunPacker({"extract", dir / "lying.exe", dir / "unpacked"});
    if (c.fault.empty()) {
      EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
      EXPECT_EQ(extracted.status, EXIT_OK) << extracted.err;
      EXPECT_TRUE(ReadFile(dir / "unpacked/frames.dat") == framesContent);
      EXPECT_TRUE(ReadFile(dir / "unpacked/stream.dat") == streamContent);
      std::filesystem::remove_all(FromUtf8(dir / "unpacked"));
      continue;
    }
    const std::string label = c.entry == 1 ? "entry 2 \"frames.dat\": " : "entry 3 \"stream.dat\": ";
    EXPECT_EQ(verified.status, EXIT_REFUSED);
    EXPECT_EQ(verified.errLines, 1u) << verified.err;
    EXPECT_TRUE(Contains(verified.err, label + c.fault)) << verified.err;
    EXPECT_EQ(extracted.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(extracted.err, label + c.fault)) << extracted.err;
    EXPECT_FALSE(Exists(dir / "unpacked"));
  }
}

// The launcher reads no more of a last piece than a frame piece may take,
// so frames that run on beyond that are refused, however whole they are.
TEST_F(ZstdPackTest, VerifyRefusesALastPieceLongerThanAPieceMayTake) {
  const Bytes head = SampleText(1000);
  // Stored, a little longer than itself: a piece as large as a frame piece
  // may be, in about as many bytes as it may take.
  const Bytes noise = PatternBytes(PIECE_FRAME_SIZE_LIMIT, 4);
  ZstdFrameSettings fast;
  fast.level = 1;
  Bytes frames = ZstdFrame(head);
  const uint32_t lastOffset = static_cast<uint32_t>(frames.size());
  const Bytes frame = ZstdFrame(noise, fast);
  frames.insert(frames.end(), frame.begin(), frame.end());
  // Empty frames are whole frames by the rules; enough of them take the
  // piece past the most the launcher reads of it.
  const Bytes empty = ZstdFrame({});
  while (frames.size() - lastOffset <= PIECE_FRAME_PACKED_LIMIT) {
    frames.insert(frames.end(), empty.begin(), empty.end());
  }
  Bytes content = head;
  content.insert(content.end(), noise.begin(), noise.end());
  TestEntry entry = WithRawStream(FileEntry("long.dat", content), frames);
  entry.pieces = {{0, 0, static_cast<uint32_t>(head.size()), Adler32(1, head.data(), static_cast<uint32_t>(head.size()))},
                  {0, lastOffset, PIECE_FRAME_SIZE_LIMIT, Adler32(1, noise.data(), PIECE_FRAME_SIZE_LIMIT)}};
  TestArchive archive;
  archive.image = PeImage(600);
  archive.pieceIndex = true;
  archive.entries = {TextEntry("first.txt", "plain"), entry};
  WriteFile(dir / "long.exe", BuildArchive(archive));
  CommandResult verified = RunPacker({"verify", dir / "long.exe"});
  EXPECT_EQ(verified.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(verified.err, "entry 2 \"long.dat\": piece 2 of 2: its " +
                                         std::to_string(frames.size() - lastOffset) +
                                         " packed bytes are more than a piece may take"))
      << verified.err;
}

// One archive of both codecs, cut and whole, their pieces side by side in
// one index: list, verify and extract take each entry by its own codec.
TEST_F(ZstdPackTest, ArchivesOfBothCodecsListVerifyAndExtract) {
  const std::vector<TestEntry> entries = {
      FileEntry("small-zlib.txt", SampleText(3000, 1)),
      FramesInPieces("cut-zstd.dat", MixedContent(3 * kTestPieceSize + 7)),
      WithRawStream(FileEntry("small-zstd.txt", SampleText(2000, 2)), ZstdFrame(SampleText(2000, 2))),
      StreamInPieces("cut-zlib.dat", MixedContent(5 * kTestPieceSize)),
      FileEntry("Setup.exe", Binary(9000, 4)),
  };
  TestArchive archive;
  archive.image = PeImage(600);
  archive.pieceIndex = true;
  archive.entries = entries;
  const std::string launcher = dir / "mixed.exe";
  WriteFile(launcher, BuildArchive(archive));

  CommandResult listed = RunPacker({"list", launcher});
  EXPECT_EQ(listed.status, EXIT_OK) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "5 entries after an image of 600 bytes")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "2 entries cut into 9 pieces")) << listed.out;
  const char* const rows[] = {"zlib  \"small-zlib.txt\"", "zstd  \"cut-zstd.dat\"", "zstd  \"small-zstd.txt\"",
                              "zlib  \"cut-zlib.dat\"", "zlib  \"Setup.exe\""};
  for (const char* row : rows) EXPECT_TRUE(Contains(listed.out, row)) << row << "\n" << listed.out;
  EXPECT_FALSE(Contains(listed.out, "the launcher fails")) << listed.out;

  CommandResult verified = RunPacker({"verify", launcher});
  EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
  size_t total = 0;
  for (const TestEntry& entry : entries) total += entry.content.size();
  EXPECT_TRUE(Contains(verified.out, "OK, 5 entries, " + std::to_string(total) + " bytes inflated")) << verified.out;
  ASSERT_EQ(RunPacker({"extract", launcher, dir / "unpacked"}).status, EXIT_OK);
  for (const TestEntry& entry : entries) {
    EXPECT_TRUE(ReadFile(dir / ("unpacked/" + entry.name)) == entry.content) << entry.name;
  }
}

}  // namespace
