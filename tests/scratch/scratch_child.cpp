// Child process for the exit-time tests: calls GetScratchDirectory the given
// number of times, like the launcher writes a file into it and queues that
// file, and exits normally. Every short-path conversion, the exit-time
// action's included, is recorded in the report.
//
// The child runs as a user's run that is not elevated, unless told
// otherwise.
//
// scratch_child REPORT TEMP NUMBER CALLS [no-temp | no-rights | replace |
//                                          elevated-no-rights]
//   REPORT    file that receives one line per event
//   TEMP      temporary directory to report, ending in a backslash; it is
//             also the Windows directory's Temp
//   NUMBER    first number the random source hands out, in hexadecimal
//   CALLS     how many times to call GetScratchDirectory (0, 1 or 2)
//   no-temp   GetTempPathW fails
//   no-rights nothing can be queued for the restart, as for a process without
//             administrator rights: MoveFileExA fails, and the Windows
//             directory (for WinInit.Ini) cannot be written
//   replace   before the exit, TEMP is renamed and a directory of the same
//             names put in its place, which Wine allows while a handle
//             beneath is open
//   elevated-no-rights
//             an elevated run, where nothing can be queued
#include <windows.h>

#include <stdlib.h>

#include <string>

#include "fs/restart_delete.h"
#include "fs/scratch_directory.h"
#include "tests/scratch/scratch_support.h"
#include "tests/support/account_seam.h"
#include "tests/support/import_hook.h"
#include "tests/support/path_report.h"
#include "tests/support/test_files.h"
#include "tests/support/wide_text.h"

namespace {

std::string reportPath;
ScopedImportHook* shortPathHook = nullptr;

void Report(const std::string& line) {
  HANDLE file = CreateFileA(reportPath.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ExitProcess(3);
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

DWORD WINAPI RecordShortPath(LPCSTR path, LPSTR buffer, DWORD size) {
  Report(std::string("short ") + path);
  return shortPathHook->Original<DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD)>()(path, buffer, size);
}

BOOL WINAPI RefusedMoveFileExA(LPCSTR, LPCSTR, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

std::string unwritableWindows;

UINT WINAPI UnwritableWindowsDirectory(LPWSTR buffer, UINT size) {
  return ReportPath(Widen(unwritableWindows), PathReport::Reported, buffer, size);
}

bool ReplaceTemp(const std::string& temp, const std::string& scratch) {
  const std::string bare = temp.substr(0, temp.size() - 1);
  return MoveFileA(bare.c_str(), (bare + "-moved").c_str()) && CreateDirectoryA(temp.c_str(), nullptr) &&
         CreateDirectoryA(scratch.c_str(), nullptr);
}

std::string Shown(const char* path) { return path != nullptr ? path : "(null)"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  reportPath = argv[1];
  const std::string option = argc > 5 ? argv[5] : "";
  PathReport mode = option == "no-temp" ? PathReport::Fails : PathReport::Reported;
  // Never destroyed: the exit-time action runs after main returns, and must
  // still see the same inputs and be recorded.
  const bool elevated = option == "elevated-no-rights";
  new ScopedTokenAnswer(elevated ? TokenAnswer::kElevated : TokenAnswer::kUser);
  const std::string temp = argv[2];
  auto* inputs = new ScopedScratchInputs(temp, strtoul(argv[3], nullptr, 16), mode);
  // TEMP is "<dir>\Temp\"; <dir> stands for the Windows directory.
  inputs->SetWindowsDirectory(temp.substr(0, temp.size() - 6));
  shortPathHook = new ScopedImportHook("KERNEL32.dll", "GetShortPathNameA",
                                       reinterpret_cast<void*>(RecordShortPath));
  if (!shortPathHook->Hooked()) return 4;
  if (option == "no-rights" || elevated) {
    // A directory that does not exist: WinInit.Ini cannot be opened there.
    unwritableWindows = std::string(argv[2]) + "no-windows";
    if (!(new ScopedImportHook("KERNEL32.dll", "MoveFileExA",
                               reinterpret_cast<void*>(RefusedMoveFileExA)))->Hooked() ||
        !(new ScopedImportHook("KERNEL32.dll", "GetWindowsDirectoryW",
                               reinterpret_cast<void*>(UnwritableWindowsDirectory)))->Hooked()) {
      return 4;
    }
  }

  const int calls = atoi(argv[4]);
  const char* first = nullptr;
  for (int call = 1; call <= calls; ++call) {
    const char* scratch = GetScratchDirectory();
    Report("call " + Shown(scratch));
    if (scratch == nullptr) continue;
    std::string file = std::string(scratch) + "extracted.bin";
    if (call == 1) {
      first = scratch;
      if (!WriteText(file, "payload")) return 5;
      Report("queued " + std::to_string(DeleteFileOnRestart(file.c_str())));
      if (option == "replace" && !ReplaceTemp(temp, scratch)) return 6;
    } else {
      Report(std::string("same buffer ") + (scratch == first ? "yes" : "no"));
      Report(std::string("file kept ") + (FileExists(file) ? "yes" : "no"));
    }
  }
  return 0;
}
