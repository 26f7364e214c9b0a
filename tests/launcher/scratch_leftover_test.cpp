// Leftover directories of the scratch directory's names. The names are known
// only through the tick count, so the test executable's GetTickCount (and
// GetTempPathW) are swapped; and the scratch directory is made once per
// process, so this case has an executable of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/driver_run.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/scratch_inputs.h"
#include "tests/support/test_entries.h"

namespace {

// Someone else's directory may hold files planted beside the installer, or
// links to elsewhere: it is neither used nor cleared, byte for byte, and the
// run extracts into the first free name.
TEST(ScratchLeftover, LeftoversStayAsTheyWereAndTheRunUsesTheFirstFreeName) {
  ScopedTempDir base("sl");
  const std::string temp = base / "temp\\";
  ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  const std::vector<std::string> leftovers = {
      ScratchName(temp, "0badf00d"), ScratchName(temp, "0badf00e"), ScratchName(temp, "0badf00f")};
  for (const std::string& leftover : leftovers) {
    ASSERT_TRUE(CreateDirectoryA(leftover.c_str(), nullptr));
    ASSERT_TRUE(WriteText(leftover + "first.dll", "planted " + leftover));
    ASSERT_TRUE(SetFileAttributesA((leftover + "first.dll").c_str(), FILE_ATTRIBUTE_READONLY));
  }
  const std::string launcherFile = base / "launcher.exe";
  const std::vector<TestEntry> entries = {FileEntry("first.dll", PatternBytes(300, 1)),
                                          FileEntry("Setup.exe", PatternBytes(300, 2))};
  ASSERT_TRUE(WriteBytes(launcherFile, DriverLauncher(entries)));
  DriverRun run;
  {
    ScopedScratchInputs inputs(temp, 0x0badf00d);
    ASSERT_TRUE(inputs.Hooked());
    run = RunDriver(launcherFile, "x");
  }

  ExpectNothingLeft(run);
  EXPECT_TRUE(run.result);
  for (const std::string& leftover : leftovers) {
    SCOPED_TRACE(leftover);
    EXPECT_EQ(std::vector<std::string>{"first.dll"}, ListDirectory(leftover));
    EXPECT_EQ("planted " + leftover, ReadText(leftover + "first.dll"));
    EXPECT_NE(0u, GetFileAttributesA((leftover + "first.dll").c_str()) & FILE_ATTRIBUTE_READONLY);
  }
  const std::string scratch = ScratchName(temp, "0badf010");
  EXPECT_EQ(entries[0].content, ReadBytes(scratch + "first.dll"));
  EXPECT_EQ(QueueOfRun(scratch, {"first.dll", "Setup.exe"}).size() - 1, run.queued.size());
  EXPECT_EQ(1, run.processStarts);
  for (const std::string& leftover : leftovers) {
    SetFileAttributesA((leftover + "first.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

}  // namespace
