// The launcher executable: a GUI program with no window of its own.
#include <windows.h>

#include "fs/scoped_handle.h"
#include "fs/system_library.h"
#include "launcher/command_line.h"
#include "launcher/extract.h"

namespace {

const char kGuardEventName[] = "Zanthic Tessaly";
const char kFailureText[] =
    "Sorry, the installer was unable to start up. You may be out of hard drive space.";
const char kFailureCaption[] = "Installer";

// A launcher often runs from a downloads folder where anyone may have dropped
// a DLL; keep the loader to the system directory where the system allows it.
// Every DLL loaded after this one (system_library.h) comes from there.
void RestrictDllSearchPath() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR);
  auto setDefault =
      SystemFunction<SetDefaultDllDirectoriesFn>("kernel32.dll", "SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  auto setDllDirectory = SystemFunction<SetDllDirectoryFn>("kernel32.dll", "SetDllDirectoryA");
  if (setDllDirectory != nullptr) (void)setDllDirectory("");
}

// USER32 is loaded only here, for the one message: importing it would cost
// every run its start-up (tens of milliseconds), though most never show it.
void ShowFailureMessage() {
  typedef int(WINAPI * MessageBoxFn)(HWND, LPCSTR, LPCSTR, UINT);
  auto messageBox = SystemFunction<MessageBoxFn>("user32.dll", "MessageBoxA");
  if (messageBox != nullptr) (void)messageBox(nullptr, kFailureText, kFailureCaption, MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearchPath();
  // The runtime's own split compares signed chars and takes every byte from
  // 0x80 up for a blank, so the arguments are taken from the command line here.
  const char* arguments = SkipProgramName(GetCommandLineA());

  // Never signalled or waited on: its name alone marks a running launcher.
  ScopedKernelHandle guard(CreateEventA(nullptr, FALSE, FALSE, kGuardEventName));
  if (GetLastError() != ERROR_ALREADY_EXISTS && !ExtractAndLaunch(arguments)) ShowFailureMessage();
  return 0;
}
