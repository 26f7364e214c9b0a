#include "launcher/installer_start.h"

#include <windows.h>

#include <shellapi.h>
#include <string.h>

#include "fs/exact_names.h"
#include "fs/run_account.h"
#include "fs/system_library.h"
#include "launcher/guard.h"

namespace {

// What CreateProcessW reports for a program whose manifest requires
// administrator rights; the toolchain's headers may not know its name.
constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

// Starts the launcher's own file again, elevated, with its own arguments.
// SHELL32 is loaded only here: most runs never need it.
StartResult StartElevatedCopy(const wchar_t* launcherPath, const wchar_t* arguments,
                              ScopedKernelHandle* process) {
  typedef BOOL(WINAPI * ShellExecuteExFn)(SHELLEXECUTEINFOW*);
  auto shellExecute = SystemFunction<ShellExecuteExFn>("shell32.dll", "ShellExecuteExW");
  if (shellExecute == nullptr) return START_FAILED;
  wchar_t directory[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
  SHELLEXECUTEINFOW execute;
  memset(&execute, 0, sizeof(execute));
  execute.cbSize = sizeof(execute);
  // The launcher exits right after, or waits for what was started.
  execute.fMask = SEE_MASK_NOASYNC | (process != nullptr ? SEE_MASK_NOCLOSEPROCESS : 0);
  execute.lpVerb = L"runas";
  execute.lpFile = launcherPath;
  execute.lpParameters = arguments;
  // An elevated program does not inherit the current directory by itself.
  execute.lpDirectory = length != 0 && length < MAX_PATH ? directory : nullptr;
  execute.nShow = SW_SHOWNORMAL;
  // The copy takes the guard of this same payload: this one lets go first.
  ReleaseLauncherGuard();
  if (!shellExecute(&execute)) return GetLastError() == ERROR_CANCELLED ? START_DECLINED : START_FAILED;
  if (process == nullptr) return START_RUNNING;
  process->Reset(execute.hProcess);
  return process->IsValid() ? START_RUNNING : START_FAILED;
}

}  // namespace

StartResult StartInstaller(const char* installerPath, const wchar_t* arguments,
                           const wchar_t* launcherPath, const RunSettings& settings,
                           unsigned char* room, ScopedKernelHandle* process) {
  wchar_t* line = reinterpret_cast<wchar_t*>(room);
  wchar_t installer[MAX_PATH];
  size_t parameters = 0;
  if (!ToUtf16Exactly(installerPath, installer, MAX_PATH)) return START_FAILED;
  if (!BuildInstallerCommandLine(settings, installer, arguments, launcherPath, line,
                                 INSTALLER_COMMAND_LINE_LIMIT, parameters)) {
    return START_LINE_TOO_LONG;
  }

  STARTUPINFOW startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started;
  if (CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                     &startup, &started)) {
    (void)CloseHandle(started.hThread);
    if (process != nullptr) {
      process->Reset(started.hProcess);
    } else {
      (void)CloseHandle(started.hProcess);
    }
    return START_RUNNING;
  }
  if (GetLastError() != kElevationRequired) return START_FAILED;
  // An installer that needs rights this launcher lacks is never started from
  // the directory this launcher made, which the user can change: the
  // launcher's own file, which it has verified, starts again elevated with
  // the same arguments and extracts into protected space. An elevated run
  // that is still refused has nothing higher to turn to.
  RunAccount account;
  if (!QueryRunAccount(account) || account.standing != RunStanding::kUser) return START_FAILED;
  return StartElevatedCopy(launcherPath, arguments, process);
}
