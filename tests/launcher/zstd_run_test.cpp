// The zstd launcher run for real under Wine with archives whose entries mix
// zlib streams and zstd frames, and the zlib launcher given a zstd entry:
// each fails as on a damaged entry, keeping what was written before it
// queued. LAUNCHER_IMAGE names the zstd launcher, ZLIB_LAUNCHER_IMAGE the
// other, each as a run that is not elevated sees it. (The end-to-end runs
// run on the zstd launcher too.)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/zstd_frame_builder.h"

namespace {

// An entry `name` holding `content` as zstd frames of `pieceSize` bytes.
TestEntry ZstdEntry(const std::string& name, const Bytes& content, size_t pieceSize = 1 << 20) {
  return WithRawStream(FileEntry(name, content), ZstdFrames(content, pieceSize));
}

TestEntry ZstdEntryWithFrames(const std::string& name, const Bytes& content, const Bytes& frames) {
  return WithRawStream(FileEntry(name, content), frames);
}

// The launcher `image` holding `entries` after a piece index.
Bytes IndexedLauncher(const Bytes& image, const std::vector<TestEntry>& entries) {
  TestArchive archive;
  archive.image = image;
  archive.entries = entries;
  archive.pieceIndex = true;
  return archive.image.empty() ? Bytes() : BuildArchive(archive);
}

Bytes ZlibLauncher(const std::vector<TestEntry>& entries) {
  return IndexedLauncher(ReadBytes(BuiltProgramPath("ZLIB_LAUNCHER_IMAGE")), entries);
}

class ZstdLauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
    ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  }
};

TEST_F(ZstdLauncherRun, ExtractsAnArchiveOfBothCodecs) {
  LauncherCase launcher;
  const Bytes library = PatternBytes(300000, 1);
  const Bytes text = ToBytes(std::string(70000, 'w') + "plain text\r\n");
  ASSERT_TRUE(launcher.WriteLauncher({FileEntry("riched20.dll", library), ZstdEntry("unicows.dll", text, 20000),
                                      ZstdEntry("empty.txt", {}),
                                      ZstdEntry("Installer.exe", ProbeInstallerImage())}));
  ASSERT_TRUE(EndedCleanly(launcher.Run("/S")));

  std::string scratch = launcher.ScratchDirectory();
  ASSERT_FALSE(scratch.empty());
  EXPECT_EQ(library, ReadBytes(scratch + "riched20.dll"));
  EXPECT_EQ(text, ReadBytes(scratch + "unicows.dll"));
  EXPECT_TRUE(ReadBytes(scratch + "empty.txt").empty());
  EXPECT_EQ(ProbeInstallerImage(), ReadBytes(scratch + "Installer.exe"));
  EXPECT_EQ(QueueOfRun(scratch, {"riched20.dll", "unicows.dll", "empty.txt", "Installer.exe"}), launcher.Queued());
  std::vector<StandInRecord> records = launcher.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(InstallerCommandLine(scratch + "Installer.exe", "/S", launcher.LauncherPath()), records[0].commandLine);
}

// Frame pieces as the packer cuts them, one as large as a piece may be,
// decoded apart on the pool beside a zlib stream's pieces.
TEST_F(ZstdLauncherRun, ExtractsFramePiecesUpToTheirLimit) {
  LauncherCase launcher;
  const Bytes stored = PatternBytes(PIECE_FRAME_SIZE_LIMIT + 5000, 5);
  const Bytes text = ToBytes(std::string(3 << 20, 't'));
  TestEntry zlibPieces = FileEntry("zlib.dat", PatternBytes(5 << 20, 6));
  zlibPieces.pieceSize = PIECE_SIZE;
  const std::vector<TestEntry> entries = {FramePiecesEntry("stored.dat", stored, PIECE_FRAME_SIZE, 1),
                                          FramePiecesEntry("text.dat", text, PIECE_FRAME_SIZE, 1), zlibPieces,
                                          FileEntry("Setup.exe", ProbeInstallerImage())};
  ASSERT_EQ(2u, entries[0].pieces.size());
  ASSERT_TRUE(launcher.WriteLauncherBytes(IndexedLauncher(BuiltLauncherImage(), entries)));
  ASSERT_TRUE(EndedCleanly(launcher.Run("/S")));

  std::string scratch = launcher.ScratchDirectory();
  ASSERT_FALSE(scratch.empty());
  EXPECT_TRUE(stored == ReadBytes(scratch + "stored.dat"));
  EXPECT_TRUE(text == ReadBytes(scratch + "text.dat"));
  EXPECT_TRUE(zlibPieces.content == ReadBytes(scratch + "zlib.dat"));
  EXPECT_EQ(QueueOfRun(scratch, {"stored.dat", "text.dat", "zlib.dat", "Setup.exe"}), launcher.Queued());
  EXPECT_EQ(1u, launcher.Records().size());
}

// A run fails on a damaged zstd entry as on a damaged zlib one: the message
// (returning at once without a display), nothing started, and the files of
// the earlier entries queued.
TEST_F(ZstdLauncherRun, FailedRunsKeepWhatWasWrittenQueued) {
  struct Case {
    const char* description;
    Bytes launcherFile;
    std::vector<std::string> written;  // empty: no scratch directory at all
  };
  const Bytes content = PatternBytes(5000, 4);
  Bytes badChecksum = ZstdFrame(content);
  badChecksum.back() ^= 0x01;
  const Bytes frame = ZstdFrame(content);
  const TestEntry setup = FileEntry("Setup.exe", ProbeInstallerImage());
  const TestEntry first = FileEntry("first.dll", PatternBytes(3000, 1));
  const TestEntry second = ZstdEntry("second.dll", PatternBytes(2000, 2));
  const Case cases[] = {
      {"first entry with a bad checksum",
       FinishedLauncher({ZstdEntryWithFrames("bad.dll", content, badChecksum), setup}), {}},
      {"third entry cut short",
       FinishedLauncher({first, second, ZstdEntryWithFrames("bad.dll", content, Bytes(frame.begin(), frame.end() - 9)),
                         setup}),
       {"first.dll", "second.dll"}},
      {"second entry with a window larger than itself",
       FinishedLauncher({first, ZstdEntryWithFrames("bad.dll", Bytes(content.begin(), content.begin() + 1024),
                                                    WithWindow(ZstdFrame(Bytes(content.begin(), content.begin() + 1024)), 12)),
                         setup}),
       {"first.dll"}},
      {"the zlib launcher given a zstd entry", ZlibLauncher({first, second, setup}), {"first.dll"}},
      {"the zlib launcher given a zstd entry first", ZlibLauncher({second, first, setup}), {}},
      {"the zlib launcher given frame pieces",
       ZlibLauncher({first, FramePiecesEntry("pieces.dll", PatternBytes(3 << 20, 3), 1 << 20, 1), setup}),
       {"first.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_FALSE(c.launcherFile.empty()) << "ZLIB_LAUNCHER_IMAGE names no readable file";
    ExpectFailedRunLeaves(c.launcherFile, c.written);
  }
}

}  // namespace
