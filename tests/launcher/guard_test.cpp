// The launcher as it ships, run for real under Wine, where every token reads
// as elevated: where an elevated run extracts, and what its single-instance
// guard stops and what it lets through.
#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/guard_name.h"
#include "tests/support/pending_renames.h"

namespace {

class ShippedLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ShippedLauncherImage().empty()) << "SHIPPED_LAUNCHER_IMAGE names no readable file";
    ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  }

  // Writes the shipped launcher with `entries` into `launcher`; its bytes.
  static Bytes Write(LauncherCase& launcher, const std::vector<TestEntry>& entries) {
    Bytes file = FinishedLauncher(entries, ShippedLauncherImage());
    EXPECT_TRUE(launcher.WriteLauncherBytes(file));
    return file;
  }
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return tolower(c); });
  return text;
}

// The Windows directory's Temp, ending in a backslash.
std::string SystemTemp() {
  char windows[MAX_PATH];
  UINT length = GetSystemWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows, length) + "\\Temp\\";
}

// The scratch directory a record's installer ran from, with its closing
// backslash.
std::string ScratchOf(const StandInRecord& record) {
  return record.module.substr(0, record.module.rfind('\\') + 1);
}

// Elevated, the launcher leaves the user's %TEMP% alone: the user owns it
// and could rename what lies there. The directory goes into the Windows
// directory's Temp, which only administrators and SYSTEM may change.
TEST_F(ShippedLauncher, ExtractsAnElevatedRunUnderTheWindowsDirectory) {
  LauncherCase launcher;
  const Bytes library = PatternBytes(5000, 3);
  Write(launcher, {FileEntry("first.dll", library), FileEntry("Setup.exe", ProbeInstallerImage())});
  ASSERT_TRUE(EndedCleanly(launcher.Run("/S")));
  EXPECT_TRUE(launcher.ItemsInTemp().empty()) << "extracted into %TEMP%";
  std::vector<StandInRecord> records = launcher.Records();
  ASSERT_EQ(1u, records.size());
  const std::string scratch = ScratchOf(records[0]);
  ASSERT_EQ(0u, Lower(scratch).rfind(Lower(SystemTemp()), 0)) << scratch;
  std::string leaf = scratch.substr(SystemTemp().size());
  leaf.pop_back();
  EXPECT_TRUE(IsScratchDirectoryName(leaf)) << leaf;
  EXPECT_EQ(Sorted({"Setup.exe", "first.dll"}), ListDirectory(scratch));
  EXPECT_EQ(library, ReadBytes(scratch + "first.dll"));
  EXPECT_EQ(QueueOfRun(scratch, {"first.dll", "Setup.exe"}),
            PendingDeletionsUnder(ShortPath(scratch)));
  RemoveTree(scratch);
}

// The guard's name is known to anyone who has the launcher; only an event
// whose owner no other user can name (Administrators or SYSTEM, for an
// elevated run) stops it. One made first by someone else, or one that
// shuts the launcher out, is passed by.
TEST_F(ShippedLauncher, OnlyAGuardOwnedByItsKindStopsIt) {
  const std::string user = UserSidText();
  ASSERT_FALSE(user.empty());
  const struct {
    const char* name;
    std::string sddl;
    bool runs;
  } cases[] = {
      {"owned by another user", "O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", true},
      {"owned by another user, shutting everyone out", "O:S-1-5-21-1-2-3-1001D:P", true},
      {"owned by the user, whose programs an elevated run must not heed",
       "O:" + user + "D:(A;;GA;;;WD)", true},
      {"owned by Administrators, as an elevated launcher's", "O:BAD:(A;;GA;;;WD)", false},
      {"owned by SYSTEM, as a SYSTEM launcher's", "O:SYD:(A;;GA;;;WD)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherCase launcher;
    const Bytes file = Write(launcher, {FileEntry("Setup.exe", ProbeInstallerImage())});
    const std::string name = GuardEventName(file);
    ASSERT_FALSE(name.empty());
    HANDLE squatted = CreateEventWithDescriptor(name, c.sddl);
    ASSERT_NE(nullptr, squatted) << "the event could not be made first";
    TreeRun run = launcher.Run("x");
    CloseHandle(squatted);
    ASSERT_TRUE(EndedCleanly(run));
    std::vector<StandInRecord> records = launcher.Records();
    ASSERT_EQ(c.runs ? 1u : 0u, records.size());
    if (c.runs) RemoveTree(ScratchOf(records[0]));
  }
}

// A payload large enough that two launchers started together overlap.
std::vector<TestEntry> SlowEntries(unsigned seed) {
  return {FileEntry("part1.bin", PatternBytes(16u << 20, seed)),
          FileEntry("part2.bin", PatternBytes(16u << 20, seed + 1)),
          FileEntry("Setup.exe", ProbeInstallerImage())};
}

struct Together {
  std::unique_ptr<LauncherCase> launcher;
  std::unique_ptr<ProcessTree> tree;
};

// Starts every launcher suspended, then lets them all run, and waits.
void RunTogether(std::vector<Together>& runs) {
  for (Together& run : runs) {
    run.tree.reset(new ProcessTree);
    ASSERT_TRUE(run.launcher->Start(*run.tree, "x", false));
  }
  for (Together& run : runs) run.tree->Resume();
  for (Together& run : runs) ASSERT_TRUE(EndedCleanly(run.tree->Wait()));
}

// Two different products started at once both run: each guard names its
// own payload. The two runs overlapped, so one guard for all would have
// stopped the second.
TEST_F(ShippedLauncher, TwoProductsStartedTogetherBothRun) {
  std::vector<Together> runs(2);
  for (unsigned i = 0; i < runs.size(); ++i) {
    runs[i].launcher.reset(new LauncherCase);
    Write(*runs[i].launcher, SlowEntries(10 * (i + 1)));
  }
  RunTogether(runs);
  if (HasFatalFailure()) return;
  EXPECT_LT(std::max(runs[0].tree->CreationTime(), runs[1].tree->CreationTime()),
            std::min(runs[0].tree->ExitTime(), runs[1].tree->ExitTime()))
      << "the two runs did not overlap";
  for (Together& run : runs) {
    std::vector<StandInRecord> records = run.launcher->Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(Sorted({"Setup.exe", "part1.bin", "part2.bin"}), ListDirectory(ScratchOf(records[0])));
    RemoveTree(ScratchOf(records[0]));
  }
}

// The same download started twice at once, from two places, extracts once:
// the copy that met the other's guard left before the other had finished.
TEST_F(ShippedLauncher, TheSameLauncherStartedTwiceExtractsOnce) {
  std::vector<Together> runs(2);
  runs[0].launcher.reset(new LauncherCase);
  const Bytes file = Write(*runs[0].launcher, SlowEntries(30));
  runs[1].launcher.reset(new LauncherCase);
  ASSERT_TRUE(runs[1].launcher->WriteLauncherBytes(file));
  RunTogether(runs);
  if (HasFatalFailure()) return;
  std::vector<size_t> extracted;
  for (size_t i = 0; i < runs.size(); ++i) {
    std::vector<StandInRecord> records = runs[i].launcher->Records();
    if (!records.empty()) {
      extracted.push_back(i);
      RemoveTree(ScratchOf(records[0]));
    }
  }
  ASSERT_EQ(1u, extracted.size());
  const ProcessTree& other = *runs[1 - extracted[0]].tree;
  EXPECT_LT(other.ExitTime(), runs[extracted[0]].tree->ExitTime());
}

}  // namespace
