// The installer's command line, built from the author's template in UTF-16.
#pragma once

#include <stddef.h>

#include "payload/run_settings.h"

// What CreateProcessW takes at most, terminator included.
constexpr size_t INSTALLER_COMMAND_LINE_LIMIT = 32767;

// Builds "\"installer\"" into `out` (`capacity` units, terminator included)
// and, for a template that is not empty, a blank and the template with
// {arguments} and {launcher} filled in (payload/run_settings.h).
// `parameters` receives the offset of what follows that blank (the end of
// the line for an empty template), which is what an installer started by
// the shell is given. A line that would not fit whole is refused, since a
// cut line hands the installer arguments nobody gave it: false, with `out`
// empty, also for a template that CheckCommandTemplate refuses.
bool BuildInstallerCommandLine(const RunSettings& settings, const wchar_t* installer,
                               const wchar_t* arguments, const wchar_t* launcher, wchar_t* out,
                               size_t capacity, size_t& parameters);
