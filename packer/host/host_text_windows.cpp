// Code page conversion through the Win32 calls, by way of UTF-16.
#include "packer/host/host_text.h"

#include "packer/host/wide_text_windows.h"

#include <windows.h>

#include <string>

// Calls Win32 twice: first with no buffer, to learn the length, then to fill a buffer of exactly
// that size.
bool ToWide(const char* text, size_t length, UINT codePage, Conversion conversion, std::wstring& out) {
  // MultiByteToWideChar rejects a length of 0 and returns 0 for failure, so empty text has to
  // succeed here, before the call.
  if (length == 0) return out.clear(), true;
  DWORD flags = conversion == Conversion::kExact ? MB_ERR_INVALID_CHARS : 0;
  int units = MultiByteToWideChar(codePage, flags, text, static_cast<int>(length), nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  // `out` is assigned only after this check, so a failure in either call leaves it as it was.
  if (MultiByteToWideChar(codePage, flags, text, static_cast<int>(length), &wide[0], units) != units) return false;
  out = wide;
  return true;
}

// For UTF-8 only invalid input fails; for any other code page, so does a
// character that would need the default character or a best-fit substitute.
bool FromWide(const wchar_t* text, size_t length, UINT codePage, Conversion conversion, std::string& out) {
  if (length == 0) return out.clear(), true;
  bool exact = conversion == Conversion::kExact;
  bool toUtf8 = codePage == CP_UTF8;
  // WC_ERR_INVALID_CHARS is accepted for UTF-8 but not for code pages such as 1252, which get the
  // ban on best-fit substitutes instead.
  DWORD flags = !exact ? 0 : toUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  // Win32 fails a UTF-8 call that passes this pointer, so it stays null there; a lenient
  // conversion accepts the default character and need not ask.
  BOOL* usedDefaultOut = exact && !toUtf8 ? &usedDefault : nullptr;
  int bytes = WideCharToMultiByte(codePage, flags, text, static_cast<int>(length), nullptr, 0, nullptr,
                                  usedDefaultOut);
  if (bytes <= 0 || usedDefault) return false;
  std::string narrow(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(codePage, flags, text, static_cast<int>(length), &narrow[0], bytes, nullptr,
                          usedDefaultOut) != bytes ||
      usedDefault) {
    return false;
  }
  out = narrow;
  return true;
}

// A failed conversion gives the same empty string as empty input.
std::wstring WideFromUtf8(const std::string& utf8) {
  std::wstring wide;
  return ToWide(utf8.data(), utf8.size(), CP_UTF8, Conversion::kLenient, wide) ? wide : std::wstring();
}

std::string Utf8FromWide(const wchar_t* text, size_t length) {
  std::string utf8;
  return FromWide(text, length, CP_UTF8, Conversion::kLenient, utf8) ? utf8 : std::string();
}

namespace {

bool ToWide(const std::string& text, UINT codePage, std::wstring& out) {
  return ToWide(text.data(), text.size(), codePage, Conversion::kExact, out);
}

bool FromWide(const std::wstring& wide, UINT codePage, std::string& out) {
  return FromWide(wide.data(), wide.size(), codePage, Conversion::kExact, out);
}

}  // namespace

bool HostKnowsCodePage(unsigned codePage) { return IsValidCodePage(codePage) != FALSE; }

bool HostFromUtf8(const std::string& utf8, unsigned codePage, std::string& out) {
  std::wstring wide;
  // Both legs through UTF-16 are exact, so a character that `codePage` lacks fails here instead of
  // being replaced.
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
  // LCMapStringW takes no empty input either, so empty text returns early, as does text that
  // cannot be converted.
  if (!ToWide(utf8, CP_UTF8, wide) || wide.empty()) return utf8;
  std::wstring upper(wide.size(), L'\0');
  // The invariant locale keeps the result independent of the user's settings. The simple mapping
  // turns one unit into one unit, so a result of any other length counts as failure.
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                   &upper[0], static_cast<int>(upper.size())) != static_cast<int>(wide.size())) {
    return utf8;
  }
  std::string out;
  return FromWide(upper, CP_UTF8, out) ? out : utf8;
}
