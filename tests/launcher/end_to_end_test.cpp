// Finished launchers run for real under Wine (code page 1252): what lands on
// disk, what is queued for deletion at restart, and how the probe installer
// is started.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/guard_name.h"
#include "tests/support/wide_text.h"

namespace {

class LauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
    ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  }
};

TEST_F(LauncherRun, ExtractsQueuesAndStartsTheInstaller) {
  LauncherCase launcher;
  const Bytes library = PatternBytes(6000, 1);
  const Bytes text = ToBytes("plain text that compresses well, well, well, well\r\n");
  ASSERT_TRUE(
      launcher.WriteLauncher({FileEntry("riched20.dll", library), FileEntry("unicows.dll", text),
                              FileEntry("Installer.exe", ProbeInstallerImage())}));
  ASSERT_TRUE(EndedCleanly(launcher.Run("/S --lang=en")));

  std::vector<std::string> items = launcher.ItemsInTemp();
  ASSERT_EQ(1u, items.size());
  EXPECT_TRUE(IsScratchDirectoryName(items[0])) << items[0];
  std::string scratch = launcher.ScratchDirectory();
  ASSERT_FALSE(scratch.empty());
  EXPECT_EQ(Sorted({"Installer.exe", "riched20.dll", "unicows.dll"}), ListDirectory(scratch));
  EXPECT_EQ(library, ReadBytes(scratch + "riched20.dll"));
  EXPECT_EQ(text, ReadBytes(scratch + "unicows.dll"));
  EXPECT_EQ(ProbeInstallerImage(), ReadBytes(scratch + "Installer.exe"));

  std::vector<std::string> queue = launcher.Queued();
  EXPECT_EQ(QueueOfRun(scratch, {"riched20.dll", "unicows.dll", "Installer.exe"}), queue);
  ASSERT_FALSE(queue.empty());
  EXPECT_EQ('\\', queue.back().back()) << "the directory is queued with its closing backslash";
  EXPECT_EQ(std::string::npos, queue.back().find(' ')) << "not in short form: " << queue.back();

  std::vector<StandInRecord> records = launcher.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(
      InstallerCommandLine(scratch + "Installer.exe", "/S --lang=en", launcher.LauncherPath()),
      records[0].commandLine);
  EXPECT_EQ(launcher.StartDirectory(), records[0].currentDirectory);
  EXPECT_EQ(scratch + "Installer.exe", records[0].module);
}

// The launcher takes its program name off its own command line and hands
// the rest on byte for byte. "{L}" stands for the launcher's path.
TEST_F(LauncherRun, HandsOnEverythingAfterItsProgramName) {
  struct Case {
    const char* description;
    std::string commandLine;
    std::string arguments;
  };
  const Case cases[] = {
      {"plain arguments", "\"{L}\" /S --lang=en", "/S --lang=en"},
      {"no arguments leave two blanks", "\"{L}\"", ""},
      {"blanks after the name only", "\"{L}\"   ", ""},
      {"quotes are kept", "\"{L}\" \"a b\" c\\\"d \"\" e", "\"a b\" c\\\"d \"\" e"},
      {"blanks inside arguments are kept", "\"{L}\" a  b\t\tc ", "a  b\t\tc "},
      {"tabs and control characters end the name", "\"{L}\"\t\x01\x1f\x7f x", "\x7f x"},
      {"an unquoted name ends at a blank", "{L} x y", "x y"},
      {"blanks inside quotes belong to the name", "C:\\a\"b c\"d\\L.exe\tx", "x"},
      {"bytes from 0x80 up start arguments", "\"{L}\" \xE9t\xE9", "\xE9t\xE9"},
      {"bytes from 0x80 up are not blanks", "\"{L}\"\xA0\x85x y", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_TRUE(PassesOnArguments(c.commandLine, c.arguments));
  }
}

// The installer's command line is handed on whole, however long, up to
// the 32767 units CreateProcessW takes with its terminator; one that would
// not fit starts nothing: the run fails (in this mode, with exit code 0 and
// the message, which returns at once without a display), and the files
// stay queued. None is ever cut.
TEST_F(LauncherRun, HandsOnTheCommandLineWholeOrNotAtAll) {
  for (size_t wholeLength : {1022u, 1023u, 1024u, 1500u, 32766u, 32767u, 32800u}) {
    SCOPED_TRACE("whole command line of " + std::to_string(wholeLength) + " bytes");
    LauncherCase launcher;
    ASSERT_TRUE(launcher.WriteLauncher({FileEntry("Setup.exe", ProbeInstallerImage())}));
    // The scratch directory's name has a fixed length, whatever its digits.
    std::string installer =
        launcher.TempDir() + "Zanthic Installer Bootstrap - 00000000\\Setup.exe";
    size_t fixedLength = InstallerCommandLine(installer, "", launcher.LauncherPath()).size();
    ASSERT_LT(fixedLength, wholeLength);
    std::string arguments(wholeLength - fixedLength, 'a');
    arguments.back() = 'z';
    ASSERT_TRUE(EndedCleanly(launcher.Run(arguments)));

    std::string scratch = launcher.ScratchDirectory();
    ASSERT_FALSE(scratch.empty());
    EXPECT_EQ(QueueOfRun(scratch, {"Setup.exe"}), launcher.Queued());
    std::string whole =
        InstallerCommandLine(scratch + "Setup.exe", arguments, launcher.LauncherPath());
    ASSERT_EQ(wholeLength, whole.size());
    std::vector<StandInRecord> records = launcher.Records();
    if (wholeLength >= 32767) {
      EXPECT_TRUE(records.empty()) << "started with a line beyond the limit";
      continue;
    }
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(whole, records[0].commandLine);
    EXPECT_EQ(Widen(whole), records[0].wideCommandLine);
  }
}

// The installer is the last entry whose extension is ".exe" in any case;
// a payload without one is still extracted in full and starts nothing.
TEST_F(LauncherRun, StartsTheLastEntryWithAnExeExtension) {
  struct Case {
    std::vector<std::string> names;
    std::string installer;  // empty: nothing starts
  };
  const Case cases[] = {
      {{"SETUP.EXE"}, "SETUP.EXE"},
      {{"a.exe", "b.exe"}, "b.exe"},
      {{"Setup.Exe", "readme.txt"}, "Setup.Exe"},
      {{"setup.1.2.exe"}, "setup.1.2.exe"},
      {{"a.exe.txt"}, ""},
      {{"setup.ex", "exe"}, ""},
  };
  for (const Case& c : cases) {
    std::string description;
    for (const std::string& name : c.names) description += name + " ";
    SCOPED_TRACE(description);
    LauncherCase launcher;
    ASSERT_TRUE(launcher.WriteLauncher(ProbeEntries(c.names)));
    ASSERT_TRUE(EndedCleanly(launcher.Run("x")));

    std::string scratch = launcher.ScratchDirectory();
    ASSERT_FALSE(scratch.empty());
    EXPECT_EQ(Sorted(c.names), ListDirectory(scratch));
    EXPECT_EQ(QueueOfRun(scratch, c.names), launcher.Queued());
    std::vector<StandInRecord> records = launcher.Records();
    if (c.installer.empty()) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(1u, records.size());
      EXPECT_EQ(scratch + c.installer, records[0].module);
    }
  }
}

TEST_F(LauncherRun, EmptyPayloadCreatesAndQueuesNothing) {
  LauncherCase launcher;
  ASSERT_TRUE(launcher.WriteLauncher({}));
  ASSERT_TRUE(EndedCleanly(launcher.Run("x")));
  EXPECT_TRUE(launcher.ItemsInTemp().empty());
  EXPECT_TRUE(launcher.Queued().empty());
  EXPECT_TRUE(launcher.Records().empty());
}

// A failed run shows the message (returning at once without a display),
// starts nothing and exits with 0. The files written before the failure stay
// queued, and the scratch directory exists, and is queued, only when some
// entry got as far as being written.
TEST_F(LauncherRun, FailedRunsKeepWhatWasWrittenQueued) {
  struct Case {
    const char* description;
    Bytes launcherFile;
    std::vector<std::string> written;  // empty: no scratch directory at all
  };
  const TestEntry setup = FileEntry("Setup.exe", ProbeInstallerImage());
  const TestEntry first = FileEntry("first.dll", PatternBytes(3000, 1));
  const TestEntry second = FileEntry("second.dll", PatternBytes(2000, 2));
  TestEntry unterminated = FileEntry(std::string(64, 'n'), PatternBytes(100, 3));
  const Case cases[] = {
      {"no payload at all", BuiltLauncherImage(), {}},
      {"first entry corrupt", FinishedLauncher({CorruptEntry("bad.dll", PatternBytes(800, 9)), setup}), {}},
      {"name without a terminator", FinishedLauncher({unterminated, setup}), {}},
      {"third entry corrupt",
       FinishedLauncher({first, second, CorruptEntry("bad.dll", PatternBytes(800, 9)), setup}),
       {"first.dll", "second.dll"}},
      {"name reaching out of the directory",
       FinishedLauncher({first, FileEntry("..\\Setup.exe", ProbeInstallerImage())}),
       {"first.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ExpectFailedRunLeaves(c.launcherFile, c.written);
  }
}

// A temporary directory that does not exist leaves nowhere to extract to:
// the run fails before writing anything, and nothing can be queued.
TEST_F(LauncherRun, FailsWhenTheScratchDirectoryCannotBeCreated) {
  LauncherCase launcher;
  launcher.UseTempDir(launcher.Dir() + "missing\\", false);
  ASSERT_TRUE(launcher.WriteLauncher({FileEntry("first.dll", PatternBytes(100, 1)),
                                      FileEntry("Setup.exe", ProbeInstallerImage())}));
  ASSERT_TRUE(EndedCleanly(launcher.Run("x")));
  EXPECT_FALSE(DirectoryExists(launcher.TempDir()));
  EXPECT_TRUE(launcher.Records().empty());
  EXPECT_TRUE(launcher.Queued().empty());
}

// While its guard event exists, a launcher leaves at once; once it is gone,
// the same launcher extracts and starts its installer. The event is made
// here as the launcher makes it, owned by the user (the launcher runs as a
// user's run that is not elevated).
TEST_F(LauncherRun, LeavesAtOnceWhileAnotherLauncherRuns) {
  LauncherCase launcher;
  const Bytes file = FinishedLauncher({FileEntry("first.dll", PatternBytes(100, 1)),
                                       FileEntry("Setup.exe", ProbeInstallerImage())});
  ASSERT_TRUE(launcher.WriteLauncherBytes(file));
  HANDLE guard = CreateEventWithDescriptor(GuardEventName(file), "O:" + UserSidText() + "D:P(A;;GA;;;WD)");
  ASSERT_NE(nullptr, guard) << "another launcher of this payload is running in this Wine session";
  TreeRun blocked = launcher.Run("x");
  CloseHandle(guard);
  ASSERT_TRUE(EndedCleanly(blocked));
  EXPECT_TRUE(launcher.ItemsInTemp().empty());
  EXPECT_TRUE(launcher.Queued().empty());
  EXPECT_TRUE(launcher.Records().empty());

  ASSERT_TRUE(EndedCleanly(launcher.Run("x")));
  EXPECT_EQ(1u, launcher.Records().size());
}

// A running launcher's file can be renamed and another file put under its
// name (say, after the user consented to elevate it). Started suspended, the
// launcher has its image mapped but has not yet opened its file; the swap
// happens then. It must extract its own payload, or fail cleanly where the
// system cannot hand back its own file, and never read the other file: not
// even one with the same bytes.
TEST_F(LauncherRun, NeverReadsAFilePutUnderItsNameWhileRunning) {
  const std::vector<TestEntry> own = {FileEntry("own.txt", ToBytes("own")),
                                      FileEntry("Setup.exe", ProbeInstallerImage())};
  const std::vector<TestEntry> other = {FileEntry("other.txt", ToBytes("other")),
                                        FileEntry("Setup.exe", ProbeInstallerImage())};
  const struct {
    const char* name;
    Bytes replacement;
  } cases[] = {
      {"another launcher", FinishedLauncher(other)},
      {"a copy with the same bytes", FinishedLauncher(own)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherCase launcher;
    ASSERT_TRUE(launcher.WriteLauncher(own));
    const std::string renamed = launcher.Dir() + "renamed.exe";
    ProcessTree tree;
    ASSERT_TRUE(launcher.Start(tree, "x", false));
    ASSERT_TRUE(MoveFileA(launcher.LauncherPath().c_str(), renamed.c_str()));
    ASSERT_TRUE(WriteBytes(launcher.LauncherPath(), c.replacement));
    ASSERT_TRUE(tree.Resume());
    ASSERT_TRUE(EndedCleanly(tree.Wait()));

    // Under Wine the system reports only the old name, so the run fails
    // before it extracts anything, and shows the message.
    EXPECT_EQ(std::vector<std::string>{}, launcher.ItemsInTemp());
    EXPECT_TRUE(launcher.Records().empty());
  }
}

}  // namespace
