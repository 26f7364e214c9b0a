/*
 * Checks what a launcher run left behind, for the tests that run the whole program. Two functions
 * here make a run of their own in a fresh LauncherCase: one expects a failure and compares the
 * extracted files and the deletion queue, the other compares the command line the probe recorded.
 * Both first require EndedCleanly, since records and directories mean little while a process may
 * still be running. The remaining functions build or check the expected values.
 */
#include "tests/launcher/run_expectations.h"

#include <algorithm>

#include "tests/launcher/launcher_case.h"
#include "tests/support/test_files.h"

std::vector<std::string> Sorted(std::vector<std::string> names) {
  // Plain byte order, so capitals come first: "Setup.exe" sorts before "riched20.dll".
  std::sort(names.begin(), names.end());
  return names;
}

::testing::AssertionResult EndedCleanly(const TreeRun& run) {
  if (!run.started) return ::testing::AssertionFailure() << "the launcher did not start";
  if (!run.finished)
    return ::testing::AssertionFailure() << "the launcher or its installer did not end";
  if (run.exitCode != 0) return ::testing::AssertionFailure() << "exit code " << run.exitCode;
  return ::testing::AssertionSuccess();
}

bool IsScratchDirectoryName(const std::string& name) {
  const std::string stem = "Zanthic Installer Bootstrap - ";
  // The length is settled first, so the loop below sees exactly eight characters; "0badf00d"
  // passes, "0BADF00D" does not.
  if (name.size() != stem.size() + 8 || name.compare(0, stem.size(), stem) != 0) return false;
  for (size_t i = stem.size(); i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<std::string> QueueOfRun(const std::string& scratch,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> queue;
  // The names are joined without a separator, so scratch must end in a backslash. Call this while
  // the files still exist, as a removed path has no short form to look up.
  for (const std::string& name : names) queue.push_back(ShortPath(scratch + name));
  queue.push_back(ShortPath(scratch));
  return queue;
}

void ExpectFailedRunLeaves(const Bytes& launcherFile, const std::vector<std::string>& written) {
  LauncherCase launcher;
  ASSERT_TRUE(launcher.WriteLauncherBytes(launcherFile));
  ASSERT_TRUE(EndedCleanly(launcher.Run("x")));

  EXPECT_TRUE(launcher.Records().empty());
  if (written.empty()) {
    EXPECT_TRUE(launcher.ItemsInTemp().empty());
    EXPECT_TRUE(launcher.Queued().empty());
    return;
  }
  std::string scratch = launcher.ScratchDirectory();
  ASSERT_FALSE(scratch.empty());
  // The listing is compared in sorted order, the queue below in the order written.
  EXPECT_EQ(Sorted(written), ListDirectory(scratch));
  EXPECT_EQ(QueueOfRun(scratch, written), launcher.Queued());
}

std::string WithLauncherPath(std::string pattern, const std::string& launcher) {
  size_t mark = pattern.find("{L}");
  // Only the first mark is replaced; a pattern without one comes back unchanged.
  if (mark != std::string::npos) pattern.replace(mark, 3, launcher);
  return pattern;
}

std::string InstallerCommandLine(const std::string& installer, const std::string& arguments,
                                 const std::string& launcher) {
  // Empty arguments leave two spaces before --path.
  return "\"" + installer + "\" " + arguments + " --path=\"" + launcher + "\"";
}

::testing::AssertionResult PassesOnArguments(const std::string& commandLine,
                                             const std::string& arguments) {
  LauncherCase launcher;
  if (!launcher.WriteLauncher({FileEntry("Setup.exe", ProbeInstallerImage())})) {
    return ::testing::AssertionFailure() << "could not write the launcher";
  }
  ::testing::AssertionResult ended =
      EndedCleanly(launcher.RunCommandLine(WithLauncherPath(commandLine, launcher.LauncherPath())));
  if (!ended) return ended;
  std::string scratch = launcher.ScratchDirectory();
  if (scratch.empty()) return ::testing::AssertionFailure() << "no scratch directory";
  std::vector<StandInRecord> records = launcher.Records();
  if (records.size() != 1) {
    return ::testing::AssertionFailure() << records.size() << " installer records instead of 1";
  }
  std::string expected = InstallerCommandLine(scratch + "Setup.exe", arguments, launcher.LauncherPath());
  if (records[0].commandLine != expected) {
    return ::testing::AssertionFailure() << "the installer got [" << records[0].commandLine
                                         << "], expected [" << expected << "]";
  }
  return ::testing::AssertionSuccess();
}
