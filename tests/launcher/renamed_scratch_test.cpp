// The scratch directory's path made to lead elsewhere during a run: once a
// file is written, the test tries to rename the directory, then renames its
// parent and puts a directory of the same names in its place, with a file
// planted in it, just before the driver next checks the path: for the
// second entry, or for starting the installer. The scratch directory is
// made once per process, so each case runs in a process of its own
// (tests/launcher/CMakeLists.txt picks one test per run).
#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/launcher/driver_run.h"
#include "tests/support/import_hook.h"
#include "tests/support/test_entries.h"

namespace {

const char kPlanted[] = "planted by someone else";
const size_t kFileSize = 300;

// No heap in the hooks: the driver's blocks are counted.
struct SwapState {
  ScopedImportHook* createDirectory = nullptr;
  ScopedImportHook* createFile = nullptr;
  char parent[MAX_PATH] = "";   // the temporary directory, no closing backslash
  char scratch[MAX_PATH] = "";  // the scratch directory, no closing backslash
  bool swapped = false;
  DWORD directoryRenameError = 0;  // what renaming the held directory itself met
  bool parentRenamed = false;
  const char* trigger = "";  // the file whose complete write lets the swap happen
} swap;

BOOL WINAPI RecordingCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
  BOOL created = swap.createDirectory->Original<decltype(&CreateDirectoryA)>()(path, attributes);
  size_t length = strlen(path);
  if (created && swap.scratch[0] == '\0' && length < sizeof(swap.scratch) &&
      strstr(path, "\\Zanthic Installer Bootstrap - ") != nullptr) {
    memcpy(swap.scratch, path, length - 1);  // without its closing backslash
    swap.scratch[length - 1] = '\0';
  }
  return created;
}

bool TriggerWritten() {
  char written[MAX_PATH];
  WIN32_FILE_ATTRIBUTE_DATA data;
  return snprintf(written, sizeof(written), "%s\\%s", swap.scratch, swap.trigger) < MAX_PATH &&
         GetFileAttributesExA(written, GetFileExInfoStandard, &data) && data.nFileSizeLow == kFileSize;
}

void SwapTheDirectory() {
  swap.swapped = true;
  char moved[MAX_PATH];
  snprintf(moved, sizeof(moved), "%s-moved", swap.parent);
  if (!MoveFileA(swap.scratch, moved)) swap.directoryRenameError = GetLastError();
  swap.parentRenamed = MoveFileA(swap.parent, moved) != 0;
  if (!swap.parentRenamed) return;
  CreateDirectoryA(swap.parent, nullptr);
  CreateDirectoryA(swap.scratch, nullptr);
  char planted[MAX_PATH];
  snprintf(planted, sizeof(planted), "%s\\planted.txt", swap.scratch);
  WriteText(planted, kPlanted);
}

HANDLE WINAPI SwappingCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE templateFile) {
  if (!swap.swapped && swap.scratch[0] != '\0' && _stricmp(path, swap.scratch) == 0 &&
      TriggerWritten()) {
    SwapTheDirectory();
  }
  return swap.createFile->Original<decltype(&CreateFileA)>()(path, access, share, security,
                                                             disposition, flags, templateFile);
}

// Runs the driver over "first.dll" and "Setup.exe", swapping the directory
// once `trigger` is written; the scratch directory as it was made, now
// under the renamed parent, with its closing backslash.
DriverRun RunWithSwap(const char* trigger, std::string& made) {
  static ScopedTempDir base("rs");
  const std::string temp = base / "temp";
  EXPECT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  SetEnvironmentVariableA("TMP", (temp + "\\").c_str());
  SetEnvironmentVariableA("TEMP", (temp + "\\").c_str());
  strcpy(swap.parent, temp.c_str());
  swap.trigger = trigger;
  const std::string launcherFile = base / "launcher.exe";
  EXPECT_TRUE(WriteBytes(launcherFile,
                         DriverLauncher({FileEntry("first.dll", PatternBytes(kFileSize, 1)),
                                         FileEntry("Setup.exe", PatternBytes(kFileSize, 2))})));
  DriverRun run;
  {
    // Beneath the driver's own hooks, which call through to these.
    ScopedImportHook directoryHook("KERNEL32.dll", "CreateDirectoryA",
                                   reinterpret_cast<void*>(&RecordingCreateDirectoryA));
    ScopedImportHook fileHook("KERNEL32.dll", "CreateFileA",
                              reinterpret_cast<void*>(&SwappingCreateFileA));
    EXPECT_TRUE(directoryHook.Hooked() && fileHook.Hooked());
    swap.createDirectory = &directoryHook;
    swap.createFile = &fileHook;
    run = RunDriver(launcherFile, "x");
    swap.createDirectory = nullptr;
    swap.createFile = nullptr;
  }
  made = base / "temp-moved" + std::string(swap.scratch).substr(temp.size()) + "\\";
  return run;
}

// Nothing is written into, nor started from, a directory the run did not
// make; what was written before stays where it was written, and no deletion
// is queued by a path that leads somewhere else now.
void ExpectSwapRefused(const DriverRun& run, const std::string& made,
                       const std::vector<std::string>& writtenBefore) {
  ExpectNothingLeft(run);
  EXPECT_EQ(1, run.directoriesHeld);
  ASSERT_TRUE(swap.swapped) << swap.trigger << " was never written in full";
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), swap.directoryRenameError)
      << "the held directory itself could be renamed";
  if (!swap.parentRenamed) GTEST_SKIP() << "the parent of a held directory cannot be renamed here";
  EXPECT_FALSE(run.result);
  EXPECT_EQ(0, run.processStarts);
  const std::string replaced = std::string(swap.scratch) + "\\";
  EXPECT_EQ((std::vector<std::string>{"planted.txt"}), ListDirectory(replaced));
  EXPECT_EQ(kPlanted, ReadText(replaced + "planted.txt"));
  EXPECT_EQ(writtenBefore, ListDirectory(made));
  EXPECT_TRUE(run.queued.empty()) << "queued by a path that now leads into the replacement";
}

TEST(RenamedScratchDirectory, BetweenTwoEntriesFailsTheRun) {
  std::string made;
  DriverRun run = RunWithSwap("first.dll", made);
  ExpectSwapRefused(run, made, {"first.dll"});
  EXPECT_EQ(PatternBytes(kFileSize, 1), ReadBytes(made + "first.dll"));
}

TEST(RenamedScratchDirectory, BeforeTheStartFailsTheRun) {
  std::string made;
  DriverRun run = RunWithSwap("Setup.exe", made);
  ExpectSwapRefused(run, made, {"Setup.exe", "first.dll"});
}

}  // namespace
