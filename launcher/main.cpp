// The launcher executable: a GUI program with no window of its own.
#include <windows.h>

#include "fs/scratch_directory.h"
#include "fs/system_library.h"
#include "launcher/command_line.h"
#include "launcher/extract.h"
#include "launcher/failure_message.h"
#include "launcher/own_run_settings.h"
#include "launcher/run_result.h"

namespace {

// A launcher often runs from a downloads folder where anyone may have dropped
// a DLL; keep the loader to the system directory where the system allows it.
// Every DLL loaded after this one (system_library.h) comes from there.
void RestrictDllSearchPath() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR);
  auto setDefault =
      SystemFunction<SetDefaultDllDirectoriesFn>(KERNEL32, "SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  auto setDllDirectory = SystemFunction<SetDllDirectoryFn>(KERNEL32, "SetDllDirectoryA");
  if (setDllDirectory != nullptr) (void)setDllDirectory("");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearchPath();
  // Taken in UTF-16, as the system holds them (command_line.h); the
  // runtime's own split is not used.
  const wchar_t* arguments = SkipProgramName(GetCommandLineW());
  RunSettings settings;
  const bool settingsRead = ReadOwnRunSettings(settings);

  // The extraction takes the guard (guard.h), which is held until the
  // process ends, the message included.
  DWORD installerExitCode = 0;
  LaunchResult result = settingsRead ? ExtractAndLaunch(arguments, settings, installerExitCode)
                                     : LAUNCH_SETTINGS_DAMAGED;
  // Nothing runs from the files any more, unless an installer whose end
  // could not be seen.
  if (settings.mode == RUN_WAIT && result != LAUNCH_NOT_STARTED) RemoveScratchDirectory();
  if (ShowsFailureMessage(result)) ShowFailureMessage();
  return static_cast<int>(LauncherExitCode(settings.mode, result, installerExitCode));
}
