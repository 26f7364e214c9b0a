#include "fs/exact_names.h"


bool ToUtf16Exactly(const char* text, wchar_t* out, size_t capacity) {
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out,
                                   static_cast<int>(capacity));
  if (length > 0) return true;
  if (capacity != 0) out[0] = L'\0';
  return false;
}

// WC_NO_BEST_FIT_CHARS puts the default character wherever the way back
// would not give the same character, and reports that it did.
bool ToAnsiExactly(const wchar_t* text, char (&out)[MAX_PATH]) {
  BOOL usedDefault = FALSE;
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, MAX_PATH, nullptr,
                          &usedDefault) > 0 &&
      !usedDefault) {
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
