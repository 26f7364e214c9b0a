// What the host system offers for text in Windows code pages: iconv on
// Linux, the Win32 conversion calls on Windows. Names travel as UTF-8; these
// calls say nothing about whether a conversion is exact (code_page.h does).
#pragma once

#include <string>

// True when the host can convert to and from `codePage`.
bool HostKnowsCodePage(unsigned codePage);

// Converts valid UTF-8 into `codePage`. May refuse, and may substitute a
// look-alike for a character the code page lacks. `out` is unchanged on
// failure.
[[nodiscard]] bool HostFromUtf8(const std::string& utf8, unsigned codePage, std::string& out);

// Converts bytes in `codePage` into UTF-8; false when they are not all
// characters of that code page. `out` is unchanged on failure.
[[nodiscard]] bool HostToUtf8(const std::string& bytes, unsigned codePage, std::string& out);

// True when `byte` opens a double-byte character in `codePage`.
bool HostIsLeadByte(unsigned codePage, unsigned char byte);

// Valid UTF-8 with every letter in upper case by the simple Unicode mapping,
// the one Windows file systems use to compare names.
std::string HostUpperCase(const std::string& utf8);
