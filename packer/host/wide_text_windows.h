// UTF-16 and the byte encodings of Windows through Win32: the one pair of
// conversions behind every crossing from the packer's UTF-8 (or a code page)
// to the UTF-16 of the Windows calls and back. Windows builds only.
#pragma once

#include <windows.h>

#include <string>

// How a conversion treats what the other side cannot carry.
enum class Conversion {
  kExact,    // fails on it: for names, which must come back the same
  kLenient,  // writes U+FFFD for it: for text that is only shown or passed on
};

// `length` bytes of `text` in `codePage` as UTF-16. Exact: false, `out`
// unchanged, for bytes that are no characters of the code page.
[[nodiscard]] bool ToWide(const char* text, size_t length, UINT codePage, Conversion conversion,
                          std::wstring& out);

// `length` units of `text` in `codePage`. Exact: false, `out` unchanged, for
// a lone surrogate and, in any code page but UTF-8, for a character that
// would need the default character or a best-fit substitute.
[[nodiscard]] bool FromWide(const wchar_t* text, size_t length, UINT codePage, Conversion conversion,
                            std::string& out);

// The lenient conversions between UTF-8 and UTF-16.
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const wchar_t* text, size_t length);
