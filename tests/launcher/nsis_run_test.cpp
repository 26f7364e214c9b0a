// One run for real: an NSIS installer built with makensis (nsis/), which
// installs silently into the folder /D= names and returns 3010, wrapped in
// a launcher that waits and puts its own path before the user's arguments
// so that /D= stays last.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/packed_launcher.h"
#include "tests/launcher/run_expectations.h"

TEST(NsisInstaller, RunsToItsEndInTheGivenFolderAndHandsOnItsCode) {
  const std::string setup = BuiltProgramPath("NSIS_SETUP");
  ASSERT_FALSE(setup.empty()) << "NSIS_SETUP names no installer";
  ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
  LauncherCase launcher;
  const std::string inputs = launcher.Dir() + "inputs\\";
  ASSERT_TRUE(CreateDirectoryA(inputs.c_str(), nullptr));
  ASSERT_TRUE(CopyFileA(setup.c_str(), (inputs + "Setup.exe").c_str(), TRUE));
  ASSERT_TRUE(RunPackerCommand({"pack", "--stub", BuiltProgramPath("LAUNCHER_IMAGE"), "--run", "wait",
                                "--installer-arguments", "/S --path=\"{launcher}\" {arguments}", "-o",
                                launcher.LauncherPath(), inputs + "Setup.exe"}));

  // A folder whose name holds a blank, as /D= takes it: unquoted, last.
  const std::string target = launcher.Dir() + "Target Folder";
  TreeRun run = launcher.Run("/D=" + target);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(3010u, run.exitCode);
  EXPECT_EQ("Installed by the exit code probe.\n", ReadText(target + "\\installed.txt"));
  for (const std::string& item : launcher.ItemsInTemp()) {
    EXPECT_FALSE(IsScratchDirectoryName(item)) << "the scratch directory stayed: " << item;
  }
}

