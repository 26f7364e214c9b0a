// The launcher's side of command lines: what it receives.
#pragma once

#include <stddef.h>

// The arguments of `commandLine`: what follows the program name and the
// blanks after it. The program name runs to the first character of code 32 or
// below outside double quotes; bytes from 0x80 up are never blanks, and the
// trail byte of a double-byte character is never a quote. Null gives "".
const char* SkipProgramName(const char* commandLine);
