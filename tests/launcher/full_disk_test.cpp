// A write that fails for real because the disk is full. Run by
// run_full_disk_test.sh, which mounts a small tmpfs, maps it as a Wine drive
// and names that drive's root in FULL_DISK_ROOT.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/pending_renames.h"

namespace {

std::string FullDiskRoot() {
  char root[MAX_PATH] = "";
  DWORD length = GetEnvironmentVariableA("FULL_DISK_ROOT", root, sizeof(root));
  return length != 0 && length < sizeof(root) ? root : "";
}

// The entry that did not fit stays behind, short and unqueued; the files
// written before it stay queued, and nothing after it is written or started.
TEST(FullDisk, KeepsWhatWasWrittenBeforeTheDiskFilledQueued) {
  ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
  ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  const std::string root = FullDiskRoot();
  ASSERT_FALSE(root.empty()) << "FULL_DISK_ROOT is not set";
  LauncherCase launcher;
  launcher.UseTempDir(root + "full-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(GetTickCount()) + "\\");
  ASSERT_TRUE(DirectoryExists(launcher.TempDir()));
  const std::string queuePrefix = ShortPath(launcher.TempDir());
  ASSERT_EQ(std::vector<std::string>(), PendingDeletionsUnder(queuePrefix));

  const TestEntry first = FileEntry("first.dll", PatternBytes(40000, 1));
  const TestEntry second = FileEntry("second.dll", PatternBytes(40000, 2));
  const TestEntry tooBig = FileEntry("big.dll", PatternBytes(1000000, 3));
  ASSERT_TRUE(launcher.WriteLauncher(
      {first, second, tooBig, FileEntry("Setup.exe", ProbeInstallerImage())}));
  ASSERT_TRUE(EndedCleanly(launcher.Run("x")));
  EXPECT_TRUE(launcher.Records().empty());

  const std::string scratch = launcher.ScratchDirectory();
  ASSERT_FALSE(scratch.empty());
  EXPECT_EQ(first.content, ReadBytes(scratch + first.name));
  EXPECT_EQ(second.content, ReadBytes(scratch + second.name));
  EXPECT_FALSE(FileExists(scratch + "Setup.exe"));
  if (FileExists(scratch + tooBig.name)) {
    EXPECT_LT(ReadBytes(scratch + tooBig.name).size(), tooBig.content.size());
  }
  EXPECT_EQ((std::vector<std::string>{ShortPath(scratch + first.name),
                                      ShortPath(scratch + second.name), ShortPath(scratch)}),
            PendingDeletionsUnder(queuePrefix));
}

}  // namespace
