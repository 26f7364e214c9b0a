/*
 * Builds launcher files and runs them as process trees, each case in a directory of its own. A
 * launcher has to be written before Run, RunCommandLine or Start, which all start the file at
 * LauncherPath(). The environment is put together at each start from tempDir and extraEnvironment,
 * so UseTempDir and SetEnvironment affect later starts only. ScratchDirectory and Queued then read
 * what a run left behind.
 */
#include "tests/launcher/launcher_case.h"

#include "tests/support/pending_renames.h"

std::vector<TestEntry> ProbeEntries(const std::vector<std::string>& names) {
  std::vector<TestEntry> entries;
  for (const std::string& name : names) entries.push_back(FileEntry(name, ProbeInstallerImage()));
  return entries;
}

Bytes FinishedLauncher(const std::vector<TestEntry>& entries, const Bytes& image) {
  TestArchive archive;
  archive.image = image;
  archive.entries = entries;
  return BuildArchive(archive);
}

LauncherCase::LauncherCase() {
  // The restart queue outlives the directories of earlier test processes,
  // and Wine reuses process ids, so a directory name is taken only when
  // nothing is queued under it yet.
  do {
    // Queued() looks under Dir(), so the directory must exist before its name can be tested.
    dir.reset(new ScopedTempDir("lt"));
  } while (!Queued().empty());
  tempDir = *dir / "temp\\";
  CreateDirectoryA(tempDir.c_str(), nullptr);
}

// This body runs before the members are destroyed, so tempDir is emptied while `dir` still stands.
LauncherCase::~LauncherCase() { RemoveTree(tempDir); }

// The path must end in a backslash, because ScratchDirectory appends item names directly. Only the
// last level is created, and failure is not reported.
void LauncherCase::UseTempDir(const std::string& path, bool create) {
  tempDir = path;
  if (create) CreateDirectoryA(tempDir.c_str(), nullptr);
}

void LauncherCase::SetEnvironment(const std::string& name, const std::string& value) {
  extraEnvironment.push_back({name, value});
}

bool LauncherCase::WriteLauncher(const std::vector<TestEntry>& entries) {
  return WriteLauncherBytes(FinishedLauncher(entries));
}

bool LauncherCase::WriteLauncherBytes(const Bytes& bytes) {
  return !BuiltLauncherImage().empty() && WriteBytes(LauncherPath(), bytes);
}

TreeRun LauncherCase::Run(const std::string& arguments) {
  return RunCommandLine(LauncherCommandLine(arguments));
}

TreeRun LauncherCase::RunCommandLine(const std::string& commandLine) {
  return RunProcessTree(LauncherPath(), commandLine, StartDirectory(), LauncherEnvironment());
}

bool LauncherCase::Start(ProcessTree& tree, const std::string& arguments, bool resume) {
  return tree.Start(LauncherPath(), LauncherCommandLine(arguments), StartDirectory(),
                    LauncherEnvironment(), resume);
}

std::string LauncherCase::LauncherCommandLine(const std::string& arguments) const {
  std::string commandLine = "\"" + LauncherPath() + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  return commandLine;
}

EnvironmentOverrides LauncherCase::LauncherEnvironment() const {
  // Windows looks at TMP before TEMP, so both are set.
  EnvironmentOverrides environment = {{"TMP", tempDir}, {"TEMP", tempDir}, {"PROBE_RECORD", RecordPath()}};
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  return environment;
}

// Without the closing backslash, as GetCurrentDirectoryA reports it.
std::string LauncherCase::StartDirectory() const { return Dir().substr(0, Dir().size() - 1); }

std::string LauncherCase::ScratchDirectory() const {
  std::vector<std::string> items = ItemsInTemp();
  // Two items, or a single file, give "", so a test that needs a scratch directory also notices
  // strays.
  if (items.size() != 1 || !DirectoryExists(tempDir + items[0])) return "";
  return tempDir + items[0] + "\\";
}

// A directory set by UseTempDir outside Dir() is not covered here.
std::vector<std::string> LauncherCase::Queued() const { return PendingDeletionsBeneath(Dir()); }
