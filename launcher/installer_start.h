// Starting the extracted installer.
#pragma once

#include <stddef.h>

#include "fs/scoped_handle.h"
#include "launcher/installer_command.h"
#include "payload/run_settings.h"

enum StartResult {
  START_RUNNING,        // started; `process` holds it when asked for
  START_FAILED,         // could not be started, or its end cannot be waited for
  START_LINE_TOO_LONG,  // its command line would not fit whole; nothing started
  START_DECLINED,       // it needs administrator rights and the user declined them
};

// The bytes StartInstaller needs for the command line: the caller takes
// them before it writes any file, so that a run that could not build the
// command line fails before it begins rather than after the files are out.
constexpr size_t START_ROOM_SIZE = INSTALLER_COMMAND_LINE_LIMIT * sizeof(wchar_t);

// Starts `installerPath` (the extracted file, in the ANSI code page, which
// holds it exactly) with the command line that `settings` gives
// (installer_command.h) in the launcher's own current directory. The line
// is built and passed in UTF-16: `arguments` and `launcherPath` go in unit
// for unit, and the installer's path is converted exactly, so no character
// is ever best-fitted on the way. When the installer needs administrator
// rights that a launcher which is not elevated lacks, the installer is not
// started from the directory that launcher made, which the user can
// change: the launcher lets go of its guard and starts its own file
// `launcherPath` again with `arguments` through the shell's "runas" verb,
// which asks the user for consent, so that the elevated copy extracts into
// protected space and starts the installer from there; that copy is then
// what was started. An elevated launcher refused for want of elevation has
// nothing higher to turn to: START_FAILED. With a `process`, it receives
// the started process's handle for the caller to wait on; START_FAILED when
// none can be had (nothing to wait for then, though it may run). Without
// one, nothing is kept. `room` holds START_ROOM_SIZE bytes.
StartResult StartInstaller(const char* installerPath, const wchar_t* arguments,
                           const wchar_t* launcherPath, const RunSettings& settings,
                           unsigned char* room, ScopedKernelHandle* process);
