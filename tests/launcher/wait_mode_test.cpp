// Launchers packed to wait for their installer, run for real under Wine:
// the installer's exit code handed on, the files removed once it has
// exited (what is still in use left queued), a code for each way the
// launcher fails itself, and the author's command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "payload/payload_format.h"
#include "payload/run_settings.h"
#include "tests/launcher/launcher_case.h"
#include "tests/launcher/packed_launcher.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/guard_name.h"

namespace {


const char kWaitForIt[] = "--run=wait";

// The packer writes no broken stream: this spoils the last entry's in place,
// in the middle of its packed bytes.
bool SpoilLastEntry(const std::string& path) {
  Bytes file = ReadBytes(path);
  if (file.size() < FOOTER_SIZE) return false;
  PayloadFooter footer = DecodeFooter(&file[file.size() - FOOTER_SIZE]);
  if (footer.entryCount == 0) return false;
  size_t record = footer.directoryOffset + (footer.entryCount - 1) * ENTRY_RECORD_SIZE;
  if (record + ENTRY_RECORD_SIZE > file.size()) return false;
  PayloadEntry entry = DecodeEntry(&file[record]);
  file[entry.offset + entry.packedSize / 2] ^= 0xFF;
  return WriteBytes(path, file);
}

// Changes the format number of the launcher's run settings, found by their
// first bytes (the packer's default template after a format and a mode).
bool DamageRunSettings(const std::string& path, uint32_t mode) {
  Bytes file = ReadBytes(path);
  Bytes header(RUN_SETTINGS_HEADER_SIZE + 2);
  const uint32_t fields[] = {RUN_SETTINGS_FORMAT, mode, 31};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t b = 0; b < 4; ++b) header[i * 4 + b] = static_cast<unsigned char>(fields[i] >> (8 * b));
  }
  header[RUN_SETTINGS_HEADER_SIZE] = '{';
  auto found = std::search(file.begin(), file.end(), header.begin(), header.end());
  if (found == file.end()) return false;
  *found = 2;
  return WriteBytes(path, file);
}

class WaitingLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
    ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  }

  // Packs `entries` with the packer's own pack command and `options` into
  // the launcher of `launcher`.
  static ::testing::AssertionResult Pack(LauncherCase& launcher, const std::vector<TestEntry>& entries,
                                         const std::vector<std::string>& options) {
    std::string inputs = launcher.Dir() + "inputs\\";
    CreateDirectoryA(inputs.c_str(), nullptr);
    std::vector<std::string> arguments = {"pack", "--stub", BuiltProgramPath("LAUNCHER_IMAGE")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"-o", launcher.LauncherPath()});
    for (const TestEntry& entry : entries) {
      if (!WriteBytes(inputs + entry.name, entry.content)) return ::testing::AssertionFailure() << entry.name;
      arguments.push_back(inputs + entry.name);
    }
    return RunPackerCommand(arguments);
  }

  static std::vector<TestEntry> ThreeFiles() {
    return {FileEntry("riched20.dll", PatternBytes(6000, 1)), FileEntry("unicows.dll", PatternBytes(300, 2)),
            FileEntry("Setup.exe", ProbeInstallerImage())};
  }
};

// Each file is queued before the installer starts; once it has exited they
// are gone, and so is the directory, which is then no longer queued.
TEST_F(WaitingLauncher, HandsOnTheInstallersExitCodeAndRemovesTheFiles) {
  for (DWORD code : {0ul, 1ul, 3010ul, 1641ul, 0xC0000005ul}) {
    SCOPED_TRACE(code);
    LauncherCase launcher;
    ASSERT_TRUE(Pack(launcher, ThreeFiles(), {kWaitForIt}));
    launcher.SetEnvironment("PROBE_EXIT_CODE", std::to_string(code));
    launcher.SetEnvironment("PROBE_SLEEP_MS", "300");
    ProcessTree tree;
    ASSERT_TRUE(launcher.Start(tree, "/S"));
    ASSERT_TRUE(tree.WaitForExit(kTreeWaitMilliseconds));
    EXPECT_EQ(code, tree.ExitCode());
    ASSERT_EQ(1u, launcher.Records().size());
    EXPECT_GE(tree.ExitTime() - tree.CreationTime(), 300u * 10000) << "left before its installer";
    EXPECT_TRUE(launcher.ItemsInTemp().empty());
    // The directory is gone, so its short name cannot be had; its files'
    // names are short names already.
    std::vector<std::string> queue = launcher.Queued();
    const std::vector<std::string> names = {"\\riched20.dll", "\\unicows.dll", "\\Setup.exe"};
    ASSERT_EQ(names.size(), queue.size());
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(0, _stricmp(names[i].c_str(), queue[i].substr(queue[i].size() - names[i].size()).c_str()))
          << queue[i];
    }
    EXPECT_TRUE(tree.Wait().finished);
  }
}

// A process the installer left behind still holds files: those and the
// directory stay, queued for the restart; the rest is gone at once.
TEST_F(WaitingLauncher, LeavesWhatIsStillInUseQueued) {
  LauncherCase launcher;
  ASSERT_TRUE(Pack(launcher, ThreeFiles(), {kWaitForIt}));
  const std::string release = "probe-release-" + std::to_string(GetCurrentProcessId());
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, release.c_str());
  ASSERT_NE(nullptr, event);
  launcher.SetEnvironment("PROBE_HOLD", "riched20.dll");
  launcher.SetEnvironment("PROBE_HOLD_RELEASE", release);
  ProcessTree tree;
  ASSERT_TRUE(launcher.Start(tree, "x"));
  bool exited = tree.WaitForExit(kTreeWaitMilliseconds);
  EXPECT_TRUE(exited);
  EXPECT_EQ(0u, tree.ExitCode());
  std::string scratch = launcher.ScratchDirectory();
  EXPECT_FALSE(scratch.empty());
  if (!scratch.empty()) {
    // The child runs from the installer's own file, which it holds as well.
    EXPECT_EQ(Sorted({"Setup.exe", "riched20.dll"}), ListDirectory(scratch));
    const std::string directory = ShortPath(scratch);
    EXPECT_EQ((std::vector<std::string>{directory + "riched20.dll", directory + "unicows.dll",
                                        directory + "Setup.exe", directory}),
              launcher.Queued());
  }
  SetEvent(event);
  EXPECT_TRUE(tree.Wait().finished);
  CloseHandle(event);
}

// Where the launcher fails itself, a code for each cause, and no box
// waiting for a click (Wine's returns at once without a display).
TEST_F(WaitingLauncher, ExitsWithACodeForEachWayItFails) {
  const TestEntry setup = FileEntry("Setup.exe", ProbeInstallerImage());
  const struct {
    const char* description;
    std::vector<TestEntry> entries;
    bool corruptLast;
    bool guardHeld;
    size_t argumentLength;
    DWORD code;
    bool filesStay;  // queued and left: something may still run from them
    bool notAProgram = false;  // packed with --allow-non-executable, which the packer needs for it
  } cases[] = {
      {"another copy is running", {setup}, false, true, 1, 1618, false},
      {"an entry does not inflate", {setup, FileEntry("b.dll", PatternBytes(800, 9))}, true, false, 1, 1632, false},
      {"the installer is no program", {FileEntry("Setup.exe", ToBytes("not a program"))}, false, false, 1, 1619,
       true, true},
      {"the command line would be cut", {setup}, false, false, 32700, 1639, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    LauncherCase launcher;
    std::vector<std::string> options = {kWaitForIt};
    if (c.notAProgram) options.push_back("--allow-non-executable");
    ASSERT_TRUE(Pack(launcher, c.entries, options));
    if (c.corruptLast) {
      ASSERT_TRUE(SpoilLastEntry(launcher.LauncherPath()));
    }
    // Made as a launcher of the same payload, run as the user, makes it.
    HANDLE guard = c.guardHeld ? CreateEventWithDescriptor(GuardEventName(ReadBytes(launcher.LauncherPath())),
                                                           "O:" + UserSidText() + "D:P(A;;GA;;;WD)")
                               : nullptr;
    if (c.guardHeld) {
      ASSERT_NE(nullptr, guard);
    }
    TreeRun run = launcher.Run(std::string(c.argumentLength, 'a'));
    if (guard != nullptr) CloseHandle(guard);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(c.code, run.exitCode);
    EXPECT_TRUE(launcher.Records().empty());
    EXPECT_EQ(c.filesStay, !launcher.ItemsInTemp().empty());
  }
}

// Settings it cannot read leave the author's choice unknown: nothing is
// unpacked, and the run fails with a code even where it would not wait.
TEST_F(WaitingLauncher, FailsWithACodeOnDamagedSettingsInEitherMode) {
  for (uint32_t mode : {static_cast<uint32_t>(RUN_START), static_cast<uint32_t>(RUN_WAIT)}) {
    SCOPED_TRACE(mode);
    LauncherCase launcher;
    ASSERT_TRUE(Pack(launcher, ThreeFiles(), {mode == RUN_WAIT ? kWaitForIt : "--run=start"}));
    ASSERT_TRUE(DamageRunSettings(launcher.LauncherPath(), mode));
    TreeRun run = launcher.Run("x");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1632u, run.exitCode);
    EXPECT_TRUE(launcher.ItemsInTemp().empty());
    EXPECT_TRUE(launcher.Records().empty());
  }
}

// The author's template decides the installer's command line in either
// mode; "{L}" stands for the launcher's path, "{I}" for the installer's as
// it recorded it (where the launcher waits, the directory is gone by now).
TEST_F(WaitingLauncher, GivesTheInstallerTheAuthorsCommandLine) {
  const struct {
    const char* option;  // null: no template given
    const char* line;
  } cases[] = {
      {nullptr, "\"{I}\" /S /D=C:\\Target --path=\"{L}\""},
      {"--installer-arguments=/S --path=\"{launcher}\" {arguments}", "\"{I}\" /S --path=\"{L}\" /S /D=C:\\Target"},
      {"--installer-arguments={arguments}", "\"{I}\" /S /D=C:\\Target"},
      {"--installer-arguments=", "\"{I}\""},
  };
  for (const char* mode : {"--run=start", kWaitForIt}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + (c.option != nullptr ? c.option : "(default)"));
      LauncherCase launcher;
      std::vector<std::string> options = {mode};
      if (c.option != nullptr) options.push_back(c.option);
      ASSERT_TRUE(Pack(launcher, {FileEntry("Setup.exe", ProbeInstallerImage())}, options));
      ASSERT_TRUE(EndedCleanly(launcher.Run("/S /D=C:\\Target")));
      std::vector<StandInRecord> records = launcher.Records();
      ASSERT_EQ(1u, records.size());
      std::string expected = WithLauncherPath(c.line, launcher.LauncherPath());
      expected.replace(expected.find("{I}"), 3, records[0].module);
      EXPECT_EQ(expected, records[0].commandLine);
    }
  }
}

}  // namespace
