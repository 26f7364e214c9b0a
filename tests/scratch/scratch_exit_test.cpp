// GetScratchDirectory across a whole process: a child calls it and exits,
// then the test reads what the child reported and what it queued. The
// exit-time action must run once, after the files were queued, and hand
// over the path even when no directory could be created.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fs/scoped_handle.h"
#include "tests/scratch/scratch_support.h"
#include "tests/support/test_files.h"

namespace {

using Lines = std::vector<std::string>;

std::string ChildPath() {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  return path.substr(0, path.rfind('\\') + 1) + SCRATCH_CHILD;
}

// Runs the child to its end; its exit code, or -1 when it did not start.
int RunChild(const std::string& arguments) {
  std::string commandLine = "\"" + ChildPath() + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  ScopedKernelHandle processHandle(process.hProcess);
  ScopedKernelHandle threadHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}

Lines ReadLines(const std::string& path) {
  Lines lines;
  std::istringstream text(ReadText(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

enum class Expect { Created, NotCreated, NoName };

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
      {"no call", 0, true, "", Expect::NoName},
      {"directory cannot be created", 1, false, "", Expect::NotCreated},
      {"no temporary directory", 1, true, " no-temp", Expect::NoName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir("scratchexit");
    const std::string temp = dir / "temp\\";
    if (c.tempExists) {
      ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    }
    const std::string report = dir / "report.txt";
    const std::string name = ScratchName(temp, "00c0ffee");
    const std::string file = name + "extracted.bin";

    ASSERT_EQ(0, RunChild(report + " " + temp + " c0ffee " + std::to_string(c.calls) + c.extra));

    Lines expectedReport;
    Lines expectedQueue;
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
      case Expect::NotCreated:
        expectedReport = {"call (null)", "short " + name};
        break;
      case Expect::NoName:
        if (c.calls > 0) expectedReport = {"call (null)"};
        break;
    }
    EXPECT_EQ(expectedReport, ReadLines(report));
    EXPECT_EQ(expectedQueue, QueuedBeneath(dir.Path()));
    if (c.expect != Expect::Created && c.tempExists) {
      EXPECT_EQ(Lines{}, ListDirectory(temp));
    }
  }
}

}  // namespace
