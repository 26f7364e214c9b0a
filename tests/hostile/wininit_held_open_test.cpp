// Queueing a deletion when the system call fails and WinInit.Ini is held
// open by another process without sharing: nothing can be written, the call
// reports failure, and the file keeps its bytes. The same call with the file
// free shows the fallback really is taken.
//
// MoveFileExA always succeeds under Wine, so its failure is injected; the
// Windows directory is redirected to a test directory so the real one is
// never touched.
#include <windows.h>

#include <memory>
#include <string>

#include "fs/restart_delete.h"
#include "gtest/gtest.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_files.h"
#include "tests/support/wininit_redirect.h"

namespace {

// Another process holding `path` open with share mode 0 while it lives.
class FileHeldElsewhere {
 public:
  explicit FileHeldElsewhere(const std::string& path) {
    std::string id = std::to_string(GetCurrentProcessId());
    std::string readyName = "hostile-holder-ready-" + id;
    std::string releaseName = "hostile-holder-release-" + id;
    ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    release = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
    std::string line = "\"" + ProgramBesideThisOne("hostile_file_holder.exe") + "\" \"" + path + "\" " +
                       readyName + " " + releaseName;
    if (!holder.Start("", line, "", {})) return;
    HANDLE either[] = {ready, holder.Process()};
    holding = WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
  }
  ~FileHeldElsewhere() {
    SetEvent(release);
    (void)holder.WaitForExit(30000);
    CloseHandle(ready);
    CloseHandle(release);
  }
  bool Holding() const { return holding; }

 private:
  HANDLE ready = nullptr;
  HANDLE release = nullptr;
  ProcessTree holder;
  bool holding = false;
};

struct HeldOpenCase {
  const char* label;
  bool heldOpen;
  int expectedResult;
  const char* expectedText;  // WinInit.Ini afterwards
};

const char kBefore[] = "[Settings]\r\nKeep=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n";

class WinInitHeldOpenTest : public ::testing::TestWithParam<HeldOpenCase> {};

TEST_P(WinInitHeldOpenTest, QueuesOnlyWhenTheFileCanBeWritten) {
  const HeldOpenCase& c = GetParam();
  SCOPED_TRACE(c.label);
  ScopedTempDir windows("hw");
  std::string iniPath = windows / "WinInit.Ini";
  ASSERT_TRUE(WriteText(iniPath, kBefore));

  ScopedWinInitRedirect redirect(windows.Path(), true);
  ASSERT_TRUE(redirect.Hooked());

  int result;
  {
    std::unique_ptr<FileHeldElsewhere> holder;
    if (c.heldOpen) {
      holder.reset(new FileHeldElsewhere(iniPath));
      ASSERT_TRUE(holder->Holding()) << "the holder could not open " << iniPath;
    }
    result = MoveFileOnRestart("C:\\INSTALL\\SETUP.EXE", nullptr);
  }
  EXPECT_EQ(redirect.MoveCalls().size(), 1u);
  EXPECT_EQ(result, c.expectedResult);
  EXPECT_EQ(ReadText(iniPath), c.expectedText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinInitHeldOpenTest,
    ::testing::Values(
        HeldOpenCase{"held open without sharing", true, 0, kBefore},
        HeldOpenCase{"free", false, 1,
                     "[Settings]\r\nKeep=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n"
                     "NUL=C:\\INSTALL\\SETUP.EXE\r\n"}));

}  // namespace
