// The extraction driver in-process under code page 932, extracting into a
// deep scratch directory of double-byte characters whose trail bytes are
// 0x5C. Its path runs past 200 bytes while it stays far below 260
// characters, the limit the system applies, so every byte bound of the
// driver can be reached.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/driver_run.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/test_entries.h"
#include "tests/support/test_strings.h"

namespace {

class DoubleByteDriver : public DriverFixture {
 protected:
  static void SetUpTestSuite() {
    const std::string level = Repeat(kTrailBackslash, 38) + "x";
    PrepareScratch({level, level});
  }

  // Room is left for names of 5 to 63 bytes to bring an entry's path to 259
  // or 280 bytes.
  void SetUp() override {
    ASSERT_EQ(932u, GetACP()) << "needs the Japanese locale of the test environment";
    DriverFixture::SetUp();
    ASSERT_GE(scratch.size(), 217u);
    ASSERT_LE(scratch.size(), 254u);
  }

  const std::string scratch = Scratch();
};

// A name that brings the entry's path to `pathLength` bytes.
std::string NameForPathLength(const std::string& scratch, size_t pathLength,
                              const std::string& extension) {
  return std::string(pathLength - scratch.size() - extension.size(), 'n') + extension;
}

// Any file may lie at a path beyond 259 bytes; the installer's path must fit
// MAX_PATH whole, or the run fails rather than start a cut path.
TEST_F(DoubleByteDriver, RefusesAnInstallerPathBeyond259Bytes) {
  struct Case {
    const char* description;
    std::vector<std::string> names;
    bool result;
    std::string installer;  // empty: nothing starts
  };
  const std::string longest = NameForPathLength(scratch, 259, ".exe");
  const std::string tooLong = NameForPathLength(scratch, 260, ".exe");
  const std::string longData = NameForPathLength(scratch, 280, ".dat");
  const Case cases[] = {
      {"installer path of 259 bytes", {longest}, true, longest},
      {"installer path of 260 bytes", {tooLong}, false, ""},
      {"data file path of 280 bytes", {longData, "Setup.exe"}, true, "Setup.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<TestEntry> entries;
    std::vector<std::string> expectedQueue;
    for (size_t i = 0; i < c.names.size(); ++i) {
      entries.push_back(FileEntry(c.names[i], PatternBytes(200, static_cast<unsigned>(i))));
    }
    DriverRun run = Run(DriverLauncher(entries), "x");
    ExpectNothingLeft(run);
    EXPECT_EQ(c.result, run.result);
    // Every file was written, and queued, before the installer was chosen.
    for (const TestEntry& entry : entries) {
      EXPECT_EQ(entry.content, ReadBytes(scratch + entry.name)) << entry.name;
      expectedQueue.push_back(ShortPath(scratch + entry.name));
    }
    EXPECT_EQ(expectedQueue, run.queued);
    EXPECT_EQ(c.installer.empty() ? 0 : 1, run.processStarts);
    if (!c.installer.empty()) {
      EXPECT_EQ(InstallerCommandLine(scratch + c.installer, "x", LauncherFile()), run.commandLine);
    }
  }
}

// The installer's command line is built whole or not at all. Its limit,
// 32767 UTF-16 units with the terminator, is not a limit in bytes: a line
// of double-byte characters far beyond 32767 bytes is handed on whole, and
// one more unit than fits starts nothing.
TEST_F(DoubleByteDriver, BuildsTheCommandLineWholeOrNotAtAll) {
  const std::string installer = scratch + "Setup.exe";
  const size_t fixedUnits = InstallerCommandLine(installer, "", LauncherFile()).size();
  for (bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "32766 units" : "32767 units");
    // Every path here is ASCII but the scratch directory's double-byte
    // characters, one unit each for their two bytes.
    const size_t scratchCharacters = static_cast<size_t>(MultiByteToWideChar(
        CP_ACP, 0, scratch.c_str(), -1, nullptr, 0)) - 1;
    const size_t fixed = fixedUnits - (scratch.size() - scratchCharacters);
    const size_t characters = 32766 - fixed + (fits ? 0 : 1);
    std::string arguments = Repeat(kTrailBackslash, characters);
    DriverRun run = Run(DriverLauncher({FileEntry("Setup.exe", PatternBytes(100, 1))}), arguments);
    ExpectNothingLeft(run);
    EXPECT_EQ(1u, run.queued.size());
    if (!fits) {
      EXPECT_EQ(LAUNCH_LINE_TOO_LONG, run.launch);
      EXPECT_EQ(0, run.processStarts);
      continue;
    }
    EXPECT_TRUE(run.result);
    EXPECT_EQ(1, run.processStarts);
    EXPECT_EQ(InstallerCommandLine(installer, arguments, LauncherFile()), run.commandLine);
    EXPECT_EQ(Widen(InstallerCommandLine(installer, arguments, LauncherFile())), run.wideCommandLine);
  }
}

// A trail byte of 0x5C is part of its character, never a separator; a real
// backslash after a double-byte character still is one.
TEST_F(DoubleByteDriver, TellsTrailBytesFromSeparatorsInEntryNames) {
  struct Case {
    std::string name;
    bool bare;
  };
  const Case cases[] = {
      {kTrailBackslash + ".dll", true},
      {"x" + kTrailBackslash, true},
      {kOtherDoubleByte + kTrailBackslash + kTrailBackslash, true},
      {kTrailBackslash + "\\..\\x.dll", false},
      {kOtherDoubleByte + "/x.dll", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestEntry entry = FileEntry(c.name, PatternBytes(300, 2));
    DriverRun run = Run(DriverLauncher({entry}), "x");
    ExpectNothingLeft(run);
    EXPECT_EQ(c.bare, run.result);
    if (c.bare) {
      EXPECT_EQ(entry.content, ReadBytes(scratch + c.name));
      EXPECT_EQ(std::vector<std::string>{ShortPath(scratch + c.name)}, run.queued);
    } else {
      EXPECT_TRUE(ListDirectory(scratch).empty());
      EXPECT_TRUE(run.queued.empty());
    }
  }
}

}  // namespace
