// Unpacks the payload appended to the launcher's own executable and starts
// the installer it carries.
#pragma once

#include <windows.h>

#include "launcher/run_result.h"
#include "payload/run_settings.h"

// Once the payload's directory is read, takes the single-instance guard
// (guard.h): LAUNCH_ALREADY_RUNNING, with nothing written, when another copy
// of this launcher holds it. Then writes every archived file into the
// scratch directory, queueing each one for
// deletion at restart once it is written in full, then starts the last entry
// whose name ends in ".exe" (any letter case) with the command line that
// `settings` gives. A name that breaks a rule of payload/entry_name.h, or
// whose bytes are no characters of the ANSI code page, fails the run before
// anything is written for it. In RUN_WAIT it waits for the installer to exit and puts
// its exit code into `installerExitCode`, which is 0 otherwise. LAUNCH_DONE
// when every file was written and the installer, if there is one, was
// started (or the user declined to let it run elevated, in RUN_START, which
// has nothing left to report then); otherwise the first failure, leaving the
// files written so far in place.
LaunchResult ExtractAndLaunch(const wchar_t* arguments, const RunSettings& settings,
                              DWORD& installerExitCode);
