#include "fs/exact_names.h"

#include <wchar.h>

bool ToUtf16Exactly(const char* text, wchar_t* out, size_t capacity) {
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out,
                                   static_cast<int>(capacity));
  if (length > 0) return true;
  if (capacity != 0) out[0] = L'\0';
  return false;
}

// Whether a best fit was used is read from the way back: the bytes must turn
// into the very text they came from, which is what every ANSI call does
// with them.
bool ToAnsiExactly(const wchar_t* text, char (&out)[MAX_PATH]) {
  wchar_t back[MAX_PATH];  // never more units than `out` has bytes
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, MAX_PATH, nullptr, nullptr) > 0 &&
      ToUtf16Exactly(out, back, MAX_PATH) && wcscmp(back, text) == 0) {
    return true;
  }
  out[0] = '\0';
  return false;
}

bool GetExactAnsiPath(const wchar_t* path, char (&out)[MAX_PATH]) {
  if (ToAnsiExactly(path, out)) return true;
  wchar_t shortPath[MAX_PATH];
  DWORD length = GetShortPathNameW(path, shortPath, MAX_PATH);
  if (length != 0 && length < MAX_PATH && ToAnsiExactly(shortPath, out)) return true;
  out[0] = '\0';
  return false;
}
