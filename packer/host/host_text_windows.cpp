// Code page conversion through the Win32 calls, by way of UTF-16.
#include "packer/host/host_text.h"

#include <windows.h>

#include <string>

namespace {

bool ToWide(const std::string& text, UINT codePage, std::wstring& out) {
  if (text.empty()) return out.clear(), true;
  int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                          static_cast<int>(text.size()), &wide[0], length) != length) {
    return false;
  }
  out = wide;
  return true;
}

// For UTF-8 only invalid input fails; for any other code page, so does a
// character that would need the default character or a best-fit substitute.
bool FromWide(const std::wstring& wide, UINT codePage, std::string& out) {
  if (wide.empty()) return out.clear(), true;
  bool toUtf8 = codePage == CP_UTF8;
  DWORD flags = toUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = toUtf8 ? nullptr : &usedDefault;
  int length = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, usedDefaultOut);
  if (length <= 0 || usedDefault) return false;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), &bytes[0],
                          length, nullptr, usedDefaultOut) != length ||
      usedDefault) {
    return false;
  }
  out = bytes;
  return true;
}

}  // namespace

bool HostKnowsCodePage(unsigned codePage) { return IsValidCodePage(codePage) != FALSE; }

bool HostFromUtf8(const std::string& utf8, unsigned codePage, std::string& out) {
  std::wstring wide;
  return ToWide(utf8, CP_UTF8, wide) && FromWide(wide, codePage, out);
}

bool HostToUtf8(const std::string& bytes, unsigned codePage, std::string& out) {
  std::wstring wide;
  return ToWide(bytes, codePage, wide) && FromWide(wide, CP_UTF8, out);
}

bool HostIsLeadByte(unsigned codePage, unsigned char byte) {
  return IsDBCSLeadByteEx(codePage, byte) != FALSE;
}

std::string HostUpperCase(const std::string& utf8) {
  std::wstring wide;
  if (!ToWide(utf8, CP_UTF8, wide) || wide.empty()) return utf8;
  std::wstring upper(wide.size(), L'\0');
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                   &upper[0], static_cast<int>(upper.size())) != static_cast<int>(wide.size())) {
    return utf8;
  }
  std::string out;
  return FromWide(upper, CP_UTF8, out) ? out : utf8;
}
