// Text between the ANSI code page and UTF-16, for tests that hand UTF-16 to
// the code under test or read what it passed on in UTF-16.
#pragma once

#include <windows.h>

#include <string>

// `text` read in the ANSI code page, best fit and all.
inline std::wstring Widen(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
  if (length > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  return wide;
}

// `text` in the ANSI code page, with the system's best fit where it has no
// exact counterpart.
inline std::string Narrow(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &narrow[0], length, nullptr, nullptr);
  return narrow;
}

// `text` with every unit outside printable ASCII written as \uXXXX, for
// failure messages.
inline std::string Printable(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    char unit[8];
    wsprintfA(unit, c >= 0x20 && c < 0x7F ? "%c" : "\\u%04X", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}
