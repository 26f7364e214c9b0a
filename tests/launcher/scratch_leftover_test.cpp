// A leftover directory of the scratch directory's name that cannot be
// cleared away. The name is known only through the tick count, so the test
// executable's GetTickCount is swapped; and the scratch directory is made
// once per process, so this case has an executable of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/driver_run.h"
#include "tests/launcher/launcher_runs.h"
#include "tests/support/import_hook.h"

namespace {

DWORD WINAPI FixedTickCount() { return 0x0badf00d; }

// Someone else's directory may hold files planted beside the installer, so
// nothing is extracted into one that survived the clearing.
TEST(ScratchLeftover, FailsTheRunRatherThanExtractIntoIt) {
  ScopedTempDir base("sl");
  const std::string temp = base / "temp\\";
  ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  SetEnvironmentVariableA("TMP", temp.c_str());
  SetEnvironmentVariableA("TEMP", temp.c_str());
  const std::string leftover = temp + "Zanthic Installer Bootstrap - 0badf00d\\";
  ASSERT_TRUE(CreateDirectoryA(leftover.c_str(), nullptr));
  ASSERT_TRUE(WriteText(leftover + "planted.dll", "removable"));
  // Open without delete sharing, the file cannot be deleted, nor its directory.
  HANDLE held = CreateFileA((leftover + "held.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  const std::string launcherFile = base / "launcher.exe";
  ASSERT_TRUE(
      WriteBytes(launcherFile, DriverLauncher({FileEntry("first.dll", PatternBytes(300, 1)),
                                               FileEntry("Setup.exe", PatternBytes(300, 2))})));
  DriverRun run;
  {
    ScopedImportHook tick("KERNEL32.dll", "GetTickCount", reinterpret_cast<void*>(&FixedTickCount));
    ASSERT_TRUE(tick.Hooked());
    run = RunDriver(launcherFile, "x");
  }
  CloseHandle(held);

  ExpectNothingLeft(run);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(std::vector<std::string>{"held.dll"}, ListDirectory(leftover))
      << "the leftover was not cleared, or files were extracted into it";
  EXPECT_TRUE(run.queued.empty());
  EXPECT_EQ(0, run.processStarts);
}

}  // namespace
