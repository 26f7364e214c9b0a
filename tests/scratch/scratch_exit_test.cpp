// GetScratchDirectory across a whole process: a child calls it and exits,
// then the test reads what the child reported and what it queued. The
// exit-time action must run once, after the files were queued, and only for
// a directory that the run created and that its path still leads to; where nothing
// can be queued, the directory is left for removal at the next logon.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fs/scoped_handle.h"
#include "tests/scratch/scratch_support.h"
#include "tests/support/pending_renames.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_files.h"

namespace {

using Lines = std::vector<std::string>;

// Runs `commandLine` to its end; its exit code, or -1 when it did not start.
int RunCommand(const std::string& commandLine) {
  ProcessTree tree;
  if (!tree.Start("", commandLine, "", {})) return -1;
  (void)tree.WaitForExit(INFINITE);
  return static_cast<int>(tree.ExitCode());
}

int RunChild(const std::string& arguments) {
  return RunCommand("\"" + ProgramBesideThisOne(SCRATCH_CHILD) + "\" " + arguments);
}

Lines ReadLines(const std::string& path) {
  Lines lines;
  std::istringstream text(ReadText(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

enum class Expect { Created, NotQueued, RemovedAtLogon, LeftInPlace, NoDirectory };

TEST(ScratchDirectoryAtExit, QueuedOnceAfterItsFilesWhateverHappened) {
  const struct {
    const char* name;
    int calls;
    bool tempExists;
    const char* extra;
    Expect expect;
  } cases[] = {
      {"one call", 1, true, "", Expect::Created},
      {"two calls", 2, true, "", Expect::Created},
      {"no call", 0, true, "", Expect::NoDirectory},
      {"directory cannot be created", 1, false, "", Expect::NoDirectory},
      {"no temporary directory", 1, true, " no-temp", Expect::NoDirectory},
      {"nothing can be queued", 1, true, " no-rights", Expect::RemovedAtLogon},
      // The user must not remove what an elevated run extracted.
      {"nothing can be queued, elevated", 1, true, " elevated-no-rights", Expect::LeftInPlace},
      {"path leads elsewhere at the exit", 1, true, " replace", Expect::NotQueued},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir("scratchexit");
    const std::string temp = dir / "Temp\\";
    if (c.tempExists) {
      ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    }
    const std::string report = dir / "report.txt";
    const std::string name = ScratchName(temp, "00c0ffee");
    const std::string file = name + "extracted.bin";

    ASSERT_EQ(0, RunChild(report + " " + temp + " c0ffee " + std::to_string(c.calls) + c.extra));

    const std::string leaf = name.substr(temp.size(), name.size() - temp.size() - 1);
    const std::string removal = TakeRunOnceValue(leaf);

    Lines expectedReport;
    Lines expectedQueue;
    std::string expectedRemoval;
    switch (c.expect) {
      case Expect::Created:
        expectedReport = {"call " + name, "short " + file, "queued 1"};
        if (c.calls == 2) {
          expectedReport.insert(expectedReport.end(),
                                {"call " + name, "same buffer yes", "file kept yes"});
        }
        expectedReport.push_back("short " + name);
        expectedQueue = {ShortPath(file), ShortPath(name)};
        EXPECT_TRUE(FileExists(file));  // queued, not deleted
        break;
      case Expect::RemovedAtLogon:
        // The whole tree goes at the next logon, with the user's rights.
        expectedReport = {"call " + name, "short " + file, "queued 0", "short " + name};
        expectedRemoval = "\"" + SystemDirectory() + "\\cmd.exe\" /d /c rd /s /q \"" +
                          name.substr(0, name.size() - 1) + "\"";
        EXPECT_TRUE(FileExists(file));
        break;
      case Expect::LeftInPlace:
        expectedReport = {"call " + name, "short " + file, "queued 0", "short " + name};
        EXPECT_TRUE(FileExists(file));
        break;
      case Expect::NotQueued:
        expectedReport = {"call " + name, "short " + file, "queued 1"};
        break;
      case Expect::NoDirectory:
        if (c.calls > 0) expectedReport = {"call (null)"};
        break;
    }
    EXPECT_EQ(expectedReport, ReadLines(report));
    EXPECT_EQ(expectedRemoval, removal);
    if (c.expect != Expect::NotQueued) {
      EXPECT_EQ(expectedQueue, PendingDeletionsBeneath(dir.Path()));
    }
    if (c.expect == Expect::RemovedAtLogon && removal == expectedRemoval) {
      // Carried out as the logon would (Wine runs no per-user RunOnce
      // entries itself), with more in the tree than the run put there.
      ASSERT_TRUE(CreateDirectoryA((name + "sub").c_str(), nullptr));
      ASSERT_TRUE(WriteText(name + "sub\\ro.txt", "x"));
      ASSERT_TRUE(SetFileAttributesA((name + "sub\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
      ASSERT_EQ(0, RunCommand(removal));
      EXPECT_FALSE(DirectoryExists(name));
      EXPECT_TRUE(DirectoryExists(temp));
    }
    if (c.expect == Expect::NoDirectory && c.tempExists) {
      EXPECT_EQ(Lines{}, ListDirectory(temp));
    }
  }
}

}  // namespace
