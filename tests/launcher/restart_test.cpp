// A whole run and then a real restart of the Wine session. Run by
// run_restart_test.sh in a private copy of the Wine prefix: first
// Restart.BeforeTheRestart, then `wineboot -r`, then Restart.AfterTheRestart,
// each in a process of its own. The fixed directory below exists only in
// that copy.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/pending_renames.h"

namespace {

const std::string kCaseDir = "C:\\restart-check\\";
const std::string kTempDir = kCaseDir + "temp\\";
const std::string kLauncher = kCaseDir + "launcher.exe";
const std::string kRecord = kCaseDir + "record.txt";

std::vector<std::string> QueuedUnderCase() {
  std::string shortCase = ShortPath(kCaseDir);
  return shortCase.empty() ? std::vector<std::string>() : PendingDeletionsUnder(shortCase);
}

TEST(Restart, BeforeTheRestart) {
  ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
  ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  RemoveTree(kCaseDir);
  ASSERT_TRUE(CreateDirectoryA(kCaseDir.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(kTempDir.c_str(), nullptr));
  const std::vector<std::string> names = {"riched20.dll", "unicows.dll", "Installer.exe"};
  ASSERT_TRUE(
      WriteBytes(kLauncher, FinishedLauncher({FileEntry(names[0], PatternBytes(5000, 1)),
                                              FileEntry(names[1], PatternBytes(3000, 2)),
                                              FileEntry(names[2], ProbeInstallerImage())})));
  ASSERT_TRUE(EndedCleanly(
      RunProcessTree(kLauncher, "\"" + kLauncher + "\" /S", "C:\\restart-check",
                     {{"TMP", kTempDir}, {"TEMP", kTempDir}, {"PROBE_RECORD", kRecord}})));
  ASSERT_EQ(1u, ReadStandInRecords(kRecord).size());

  std::vector<std::string> directories = ListDirectory(kTempDir);
  ASSERT_EQ(1u, directories.size());
  std::string scratch = kTempDir + directories[0] + "\\";
  for (const std::string& name : names) ASSERT_TRUE(FileExists(scratch + name)) << name;
  EXPECT_EQ(QueueOfRun(scratch, names), QueuedUnderCase());
}

// Everything the launcher extracted went with the restart, its directory
// too; nothing else in the same place did.
TEST(Restart, AfterTheRestart) {
  ASSERT_TRUE(FileExists(kRecord)) << "Restart.BeforeTheRestart did not run first";
  EXPECT_TRUE(DirectoryExists(kTempDir));
  EXPECT_EQ(std::vector<std::string>(), ListDirectory(kTempDir));
  EXPECT_TRUE(FileExists(kLauncher));
  EXPECT_EQ(std::vector<std::string>(), QueuedUnderCase());
  RemoveTree(kCaseDir);
}

}  // namespace
