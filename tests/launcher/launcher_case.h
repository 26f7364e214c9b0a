// Finished launchers and real runs of them under Wine, for the tests of the
// whole program. A finished launcher is the built launcher image with a
// payload appended; its installer is usually the stand-in, which records
// how it was started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/built_programs.h"
#include "tests/support/payload_builder.h"
#include "tests/support/process_runner.h"
#include "tests/support/stand_in_record.h"
#include "tests/support/test_entries.h"
#include "tests/support/test_files.h"

// One entry per name, each holding the stand-in installer.
std::vector<TestEntry> ProbeEntries(const std::vector<std::string>& names);

// `image`, by default the built launcher image, followed by a payload of
// `entries`.
Bytes FinishedLauncher(const std::vector<TestEntry>& entries,
                       const Bytes& image = BuiltLauncherImage());

// One launcher run's world: a fresh directory holding the launcher file, the
// temporary directory the launcher is given through TMP and TEMP, and the
// stand-in installer's record file. Removed with everything in it at the end
// of scope, the temporary directory first, so that one named by its full
// path (whose last character may have a 0x5C trail byte) is emptied
// wherever it lies.
class LauncherCase {
 public:
  LauncherCase();
  ~LauncherCase();
  LauncherCase(const LauncherCase&) = delete;
  LauncherCase& operator=(const LauncherCase&) = delete;

  const std::string& Dir() const { return dir->Path(); }
  std::string LauncherPath() const { return *dir / "launcher.exe"; }
  std::string RecordPath() const { return *dir / "record.txt"; }
  // Ends in a backslash; Dir() + "temp\\" unless replaced.
  const std::string& TempDir() const { return tempDir; }

  // Gives the launcher another temporary directory, which is created unless
  // `create` is false.
  void UseTempDir(const std::string& path, bool create = true);

  // Sets a variable for the launcher and the installer it starts (the
  // stand-in's PROBE_EXIT_CODE and the like).
  void SetEnvironment(const std::string& name, const std::string& value);

  bool WriteLauncher(const std::vector<TestEntry>& entries);
  bool WriteLauncherBytes(const Bytes& bytes);

  // Runs the launcher with the command line "\"<launcher path>\" arguments"
  // (no blank when `arguments` is empty), in Dir() without its backslash.
  TreeRun Run(const std::string& arguments = "");
  // Runs it with exactly `commandLine`, whatever program name that names.
  TreeRun RunCommandLine(const std::string& commandLine);
  // Starts it as Run does, without waiting; left suspended unless `resume`.
  bool Start(ProcessTree& tree, const std::string& arguments = "", bool resume = true);

  // Directory in which the launcher was started, as the system reports it.
  std::string StartDirectory() const;

  // Names of the items in TempDir(), sorted.
  std::vector<std::string> ItemsInTemp() const { return ListDirectory(tempDir); }

  // The directory the run extracted into: the only item in TempDir(), when
  // that is a directory, with its closing backslash; "" otherwise.
  std::string ScratchDirectory() const;

  // Deletions queued for the next restart under Dir(), in its short or its
  // long form, in queueing order.
  std::vector<std::string> Queued() const;

  std::vector<StandInRecord> Records() const { return ReadStandInRecords(RecordPath()); }

 private:
  std::string LauncherCommandLine(const std::string& arguments) const;
  EnvironmentOverrides LauncherEnvironment() const;

  std::unique_ptr<ScopedTempDir> dir;
  std::string tempDir;
  EnvironmentOverrides extraEnvironment;
};
