// Finished launchers run for real under Wine with the double-byte code page
// 932 (Shift-JIS), where a character's trail byte may be 0x5C, a backslash.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/test_strings.h"
#include "tests/support/wide_text.h"

namespace {

class DoubleByteLauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(932u, GetACP()) << "needs the Japanese locale of the test environment";
    ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
    ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  }
};

// The temporary directory's name ends in the trail byte 0x5C right before
// its real backslash, and the entry name holds one too.
TEST_F(DoubleByteLauncherRun, ExtractsUnderPathsWithTrailByteBackslashes) {
  LauncherCase launcher;
  launcher.UseTempDir(launcher.Dir() + kOtherDoubleByte + kTrailBackslash + "\\");
  const std::string library = kTrailBackslash + ".dll";
  const Bytes content = PatternBytes(4000, 5);
  ASSERT_TRUE(launcher.WriteLauncher(
      {FileEntry(library, content), FileEntry("Setup.exe", ProbeInstallerImage())}));
  const std::string arguments = kTrailBackslash + kOtherDoubleByte + " /S";
  ASSERT_TRUE(EndedCleanly(launcher.Run(arguments)));

  std::vector<std::string> items = launcher.ItemsInTemp();
  ASSERT_EQ(1u, items.size());
  EXPECT_TRUE(IsScratchDirectoryName(items[0])) << items[0];
  std::string scratch = launcher.ScratchDirectory();
  ASSERT_FALSE(scratch.empty());
  EXPECT_EQ((std::vector<std::string>{"Setup.exe", library}), ListDirectory(scratch));
  EXPECT_EQ(content, ReadBytes(scratch + library));
  EXPECT_EQ(QueueOfRun(scratch, {library, "Setup.exe"}), launcher.Queued());

  std::vector<StandInRecord> records = launcher.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(InstallerCommandLine(scratch + "Setup.exe", arguments, launcher.LauncherPath()),
            records[0].commandLine);
  EXPECT_EQ(scratch + "Setup.exe", records[0].module);
}

// Lead bytes are never blanks: a name or the arguments may begin with one.
TEST_F(DoubleByteLauncherRun, SplitsItsProgramNameByCharacters) {
  struct Case {
    const char* description;
    std::string commandLine;  // "{L}" stands for the launcher's path
    std::string arguments;
  };
  const Case cases[] = {
      {"arguments begin with a lead byte", "\"{L}\" " + kTrailBackslash + kOtherDoubleByte,
       kTrailBackslash + kOtherDoubleByte},
      {"after a tab", "\"{L}\"\t" + kOtherDoubleByte + " x", kOtherDoubleByte + " x"},
      {"a name of double-byte characters", kTrailBackslash + kOtherDoubleByte + " x", "x"},
      {"a name that runs on into double-byte characters", "{L}" + kTrailBackslash + " x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_TRUE(PassesOnArguments(c.commandLine, c.arguments));
  }
}

// Past the 1023 bytes where older launchers cut it, a line of double-byte
// characters is handed on whole: the limit counts UTF-16 units, and each of
// these characters is two bytes but one unit.
TEST_F(DoubleByteLauncherRun, HandsOnLongDoubleByteCommandLinesWhole) {
  for (size_t count : {100u, 16000u}) {
    SCOPED_TRACE(std::to_string(count) + " double-byte characters");
    LauncherCase launcher;
    ASSERT_TRUE(launcher.WriteLauncher({FileEntry("Setup.exe", ProbeInstallerImage())}));
    std::string arguments = std::string(901, 'a') + Repeat(kOtherDoubleByte, count);
    ASSERT_TRUE(EndedCleanly(launcher.Run(arguments)));

    std::string scratch = launcher.ScratchDirectory();
    ASSERT_FALSE(scratch.empty());
    std::string whole =
        InstallerCommandLine(scratch + "Setup.exe", arguments, launcher.LauncherPath());
    std::vector<StandInRecord> records = launcher.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(whole, records[0].commandLine);
    EXPECT_EQ(Widen(whole), records[0].wideCommandLine);
  }
}

// Double-byte characters let a path run past 259 bytes while it stays far
// below 260 characters, so the system accepts it. Such a path serves for any
// file, but an installer path beyond 259 bytes ends the run, though a later
// entry would have fitted.
TEST_F(DoubleByteLauncherRun, EndsTheRunAtAnInstallerPathBeyond259Bytes) {
  const std::string longName = "a-file-name-of-thirty-bytes.";
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> written;
    bool started;
  };
  const Case cases[] = {
      {{longName + "dat", "Setup.exe"}, {longName + "dat", "Setup.exe"}, true},
      {{"first.dll", longName + "exe", "Setup.exe"}, {"first.dll", longName + "exe"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[1]);
    LauncherCase launcher;
    // A scratch path of 240 bytes: "Setup.exe" fits beside it, the long
    // names do not.
    const size_t scratchLength = 240;
    const size_t leafLength = std::string("Zanthic Installer Bootstrap - 00000000\\").size();
    size_t deepLength = scratchLength - leafLength - launcher.Dir().size();
    std::string outer = Repeat(kTrailBackslash, 40) + "x\\";
    size_t innerCharacters = (deepLength - outer.size() - 2) / 2;
    std::string inner = Repeat(kTrailBackslash, innerCharacters);
    inner += std::string(deepLength - outer.size() - inner.size() - 1, 'x') + "\\";
    ASSERT_TRUE(CreateDirectoryA((launcher.Dir() + outer).c_str(), nullptr));
    launcher.UseTempDir(launcher.Dir() + outer + inner);
    ASSERT_TRUE(DirectoryExists(launcher.TempDir()));

    ASSERT_TRUE(launcher.WriteLauncher(ProbeEntries(c.names)));
    ASSERT_TRUE(EndedCleanly(launcher.Run("x")));

    std::string scratch = launcher.ScratchDirectory();
    ASSERT_FALSE(scratch.empty());
    ASSERT_EQ(scratchLength, scratch.size());
    EXPECT_EQ(Sorted(c.written), ListDirectory(scratch));
    EXPECT_EQ(QueueOfRun(scratch, c.written), launcher.Queued());
    EXPECT_EQ(c.started ? 1u : 0u, launcher.Records().size());
  }
}

}  // namespace
