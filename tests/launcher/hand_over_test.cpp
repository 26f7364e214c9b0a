// The launcher hands over to the installer and goes: a real launcher exits
// while the installer it started still runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fs/scoped_handle.h"
#include "tests/launcher/launcher_case.h"

namespace {

TEST(LauncherHandOver, ExitsWhileItsInstallerStillRuns) {
  ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  LauncherCase launcher;
  ASSERT_TRUE(launcher.WriteLauncher(ProbeEntries({"Setup.exe"})));
  // The stand-in sleeps a minute once its record is written, unless woken.
  const std::string name = "probe-wake-" + std::to_string(GetCurrentProcessId());
  ScopedKernelHandle wake(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(wake.IsValid());
  launcher.SetEnvironment("PROBE_SLEEP_MS", "60000");
  launcher.SetEnvironment("PROBE_WAKE", name);

  ProcessTree tree;
  ASSERT_TRUE(launcher.Start(tree));
  bool exited = tree.WaitForExit(kTreeWaitMilliseconds);
  bool installerRuns = !tree.WaitForEmptyJob(0);
  ASSERT_TRUE(SetEvent(wake.Get()));
  EXPECT_TRUE(exited) << "the launcher waits for its installer";
  EXPECT_EQ(0u, tree.ExitCode());
  EXPECT_TRUE(installerRuns) << "nothing the launcher started still runs";
  // Woken, it ends and lets go of its file.
  EXPECT_TRUE(tree.WaitForEmptyJob(kTreeWaitMilliseconds));
  EXPECT_EQ(1u, launcher.Records().size()) << "the installer's start";
}

}  // namespace
