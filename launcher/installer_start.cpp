#include "launcher/installer_start.h"

#include <windows.h>

#include <shellapi.h>
#include <string.h>

#include "fs/system_library.h"
#include "launcher/command_line.h"

namespace {

constexpr size_t kCommandLineSize = 1024;
// What CreateProcessA reports for a program whose manifest requires
// administrator rights; the toolchain's headers may not know its name.
constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

// SHELL32 is loaded only here: most runs never need it.
bool StartElevated(const char* installerPath, const char* parameters) {
  typedef BOOL(WINAPI * ShellExecuteExFn)(SHELLEXECUTEINFOA*);
  auto shellExecute = SystemFunction<ShellExecuteExFn>("shell32.dll", "ShellExecuteExA");
  if (shellExecute == nullptr) return false;
  char directory[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
  SHELLEXECUTEINFOA execute;
  memset(&execute, 0, sizeof(execute));
  execute.cbSize = sizeof(execute);
  execute.fMask = SEE_MASK_NOASYNC;  // the launcher exits right after
  execute.lpVerb = "runas";
  execute.lpFile = installerPath;
  execute.lpParameters = parameters;
  // An elevated program does not inherit the current directory by itself.
  execute.lpDirectory = length != 0 && length < MAX_PATH ? directory : nullptr;
  execute.nShow = SW_SHOWNORMAL;
  return shellExecute(&execute) || GetLastError() == ERROR_CANCELLED;
}

}  // namespace

bool StartInstaller(const char* installerPath, const char* arguments, const char* launcherPath) {
  char commandLine[kCommandLineSize];
  FormatInstallerCommandLine(commandLine, sizeof(commandLine), installerPath, arguments,
                             launcherPath);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  memset(&process, 0, sizeof(process));
  if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                     nullptr, &startup, &process)) {
    (void)CloseHandle(process.hThread);
    (void)CloseHandle(process.hProcess);
    return true;
  }
  if (GetLastError() != kElevationRequired) return false;
  // The parameters are the command line after the quoted installer path and
  // its blank, cut where the command line was.
  const size_t prefix = strlen(installerPath) + 3;
  return StartElevated(installerPath, strlen(commandLine) > prefix ? commandLine + prefix : "");
}
