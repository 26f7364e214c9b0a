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

// The disk fills at whichever entry the writes reach it first, which with
// entries written at once need not be the first that does not fit: the run
// starts nothing, keeps the files of the entries before that one, whole and
// queued in directory order, and leaves nothing of it or of any later one
// (no scratch directory at all when it is the first).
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

  // A megabyte is more than the disk holds and more than the pool's
  // threshold, so the entries are written on threads.
  const std::vector<TestEntry> entries = {
      FileEntry("first.dll", PatternBytes(40000, 1)), FileEntry("second.dll", PatternBytes(40000, 2)),
      FileEntry("big.dll", PatternBytes(1000000, 3)), FileEntry("Setup.exe", ProbeInstallerImage())};
  ASSERT_TRUE(launcher.WriteLauncher(entries));
  ASSERT_TRUE(EndedCleanly(launcher.Run("x")));
  EXPECT_TRUE(launcher.Records().empty());

  const std::string scratch = launcher.ScratchDirectory();
  size_t kept = 0;
  while (!scratch.empty() && kept < entries.size() && FileExists(scratch + entries[kept].name)) ++kept;
  ASSERT_LT(kept, 3u) << "the megabyte cannot have fitted";
  std::vector<std::string> names;
  std::vector<std::string> queue;
  for (size_t i = 0; i < kept; ++i) {
    EXPECT_EQ(entries[i].content, ReadBytes(scratch + entries[i].name)) << entries[i].name;
    names.push_back(entries[i].name);
    queue.push_back(ShortPath(scratch + entries[i].name));
  }
  if (kept == 0) {
    EXPECT_TRUE(launcher.ItemsInTemp().empty()) << "a scratch directory was left with nothing kept";
  } else {
    EXPECT_EQ(Sorted(names), ListDirectory(scratch)) << "something of a later entry was left";
    queue.push_back(ShortPath(scratch));
  }
  EXPECT_EQ(queue, PendingDeletionsUnder(queuePrefix));
}

}  // namespace
