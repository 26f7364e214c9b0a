// The launcher's side of command lines: what it receives, taken in UTF-16,
// the form the system keeps it in. Through an ANSI form a character outside
// the code page can turn into a quote or a blank (U+FF02, the fullwidth
// quotation mark, into '"') and split one argument into several.
#pragma once

// The arguments of `commandLine`: what follows the program name and the
// blanks after it. The program name runs to the first unit of code 32 or
// below outside double quotes, and the units of code 32 or below after it
// are skipped too. Null gives "".
const wchar_t* SkipProgramName(const wchar_t* commandLine);
