// The launcher hands over to the installer and goes: a real launcher exits
// while the installer it started still runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fs/scoped_handle.h"
#include "tests/launcher/launcher_case.h"

namespace {

TEST(LauncherHandOver, ExitsWhileItsInstallerStillRuns) {
  std::string sleeper = BuiltProgramPath("SLEEPING_INSTALLER");
  ASSERT_FALSE(sleeper.empty()) << "SLEEPING_INSTALLER names no file";
  Bytes installer = ReadBytes(sleeper);
  ASSERT_FALSE(installer.empty()) << sleeper;
  LauncherCase launcher;
  ASSERT_TRUE(launcher.WriteLauncher({FileEntry("Setup.exe", installer)}));

  // The installer inherits the name through the launcher's environment.
  std::string name = "hand-over " + std::to_string(GetCurrentProcessId());
  ScopedKernelHandle wake(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(wake.IsValid());
  ASSERT_TRUE(SetEnvironmentVariableA("WAKE_EVENT", name.c_str()));

  ProcessTree tree;
  ASSERT_TRUE(launcher.Start(tree));
  bool exited = tree.WaitForExit(kTreeWaitMilliseconds);
  bool installerRuns = !tree.WaitForEmptyJob(0);
  ASSERT_TRUE(SetEvent(wake.Get()));
  EXPECT_TRUE(exited) << "the launcher waits for its installer";
  EXPECT_EQ(0u, tree.ExitCode());
  EXPECT_TRUE(installerRuns) << "nothing the launcher started runs: the installer never started";
  // Woken, it ends, and lets go of its file.
  EXPECT_TRUE(tree.WaitForEmptyJob(kTreeWaitMilliseconds));
}

}  // namespace
