// Names between UTF-16 and the system ANSI code page, converted exactly or
// not at all.
//
// A name from outside (the launcher's own path, the temporary directory)
// comes whole only in UTF-16: its ANSI form replaces a character the code
// page lacks with a look-alike or '?', and then names another file or none.
// The launcher keeps its own names (the scratch directory, entry names) in
// the ANSI code page, so a name from outside enters that world only in a
// form that the system turns back into the very same UTF-16.
#pragma once

#include <windows.h>

#include <stddef.h>

// Converts `text` into `out` (`capacity` units, terminator included). False,
// with `out` empty, when a byte sequence is no character of the ANSI code
// page or the result does not fit.
bool ToUtf16Exactly(const char* text, wchar_t* out, size_t capacity);

// Converts `text` into `out`. False, with `out` empty, when a character has
// no exact counterpart in the ANSI code page (a best fit is none) or the
// result does not fit.
bool ToAnsiExactly(const wchar_t* text, char (&out)[MAX_PATH]);

// An ANSI form of the existing `path` that names what `path` names: its own
// conversion where that is exact, else that of its short (8.3) form where
// that one is. False, with `out` empty, when neither is exact or fits.
bool GetExactAnsiPath(const wchar_t* path, char (&out)[MAX_PATH]);
