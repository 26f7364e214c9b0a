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
// is ever best-fitted on the way. An
// installer that needs administrator rights the launcher lacks is started
// through the shell's "runas" verb, which asks the user for consent. With
// a `process`, it receives the started installer's process handle for the
// caller to wait on; START_FAILED when none can be had (nothing to wait for
// then, though the installer may run). Without one, nothing is kept.
// `room` holds START_ROOM_SIZE bytes.
StartResult StartInstaller(const char* installerPath, const wchar_t* arguments,
                           const wchar_t* launcherPath, const RunSettings& settings,
                           unsigned char* room, ScopedKernelHandle* process);
