// The launcher's side of command lines: what it receives and what it hands on.
#pragma once

#include <stddef.h>

// The arguments of `commandLine`: what follows the program name and the
// blanks after it. The program name runs to the first character of code 32 or
// below outside double quotes; bytes from 0x80 up are never blanks, and the
// trail byte of a double-byte character is never a quote. Null gives "".
const char* SkipProgramName(const char* commandLine);

// Builds "\"installer\" arguments --path=\"launcherPath\"" into `out`. A line
// longer than `capacity` - 1 bytes is cut on a character boundary, so the
// result is always a terminated prefix of the whole line.
void FormatInstallerCommandLine(char* out, size_t capacity, const char* installer,
                                const char* arguments, const char* launcherPath);
