// How a launcher run ended, and what it tells the user and its caller.
#pragma once

#include <windows.h>

#include "payload/run_settings.h"

enum LaunchResult {
  LAUNCH_DONE,               // every file written; the installer, if any, started (and exited)
  LAUNCH_EXTRACTION_FAILED,  // the payload could not be read or a file not written
  LAUNCH_NOT_STARTED,        // the installer could not be started or waited for
  LAUNCH_LINE_TOO_LONG,      // its command line would not fit whole
  LAUNCH_DECLINED,           // the user declined the administrator rights it needs
  LAUNCH_ALREADY_RUNNING,    // another launcher holds the guard
  LAUNCH_SETTINGS_DAMAGED,   // the launcher's run settings cannot be read
};

// The exit codes of a launcher that waits for its installer (RUN_WAIT), where
// it fails itself. Each is the Windows error whose text names the cause, so
// a deployment tool's log reads right; 1618 is also the code such tools
// already retry later.
constexpr DWORD LAUNCHER_EXIT_EXTRACTION_FAILED = 1632;  // ERROR_INSTALL_TEMP_UNWRITABLE
constexpr DWORD LAUNCHER_EXIT_NOT_STARTED = 1619;        // ERROR_INSTALL_PACKAGE_OPEN_FAILED
constexpr DWORD LAUNCHER_EXIT_LINE_TOO_LONG = 1639;      // ERROR_INVALID_COMMAND_LINE
constexpr DWORD LAUNCHER_EXIT_DECLINED = 1223;           // ERROR_CANCELLED
constexpr DWORD LAUNCHER_EXIT_ALREADY_RUNNING = 1618;    // ERROR_INSTALL_ALREADY_RUNNING

// The process's exit code: in RUN_WAIT the installer's own when it ran to
// its end (`installerExitCode`), else the code of the cause; in RUN_START
// always 0, except for damaged settings, which fail with the extraction's
// code in either mode, since whether the author wanted codes is unknown.
DWORD LauncherExitCode(RunMode mode, LaunchResult result, DWORD installerExitCode);

// True for the results that the failure message reports.
bool ShowsFailureMessage(LaunchResult result);
