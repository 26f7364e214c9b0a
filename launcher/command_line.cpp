/*
 * Steps over the program name in place: `"a b.exe" /S` yields a pointer to its `/S`.
 */
#include "launcher/command_line.h"

const wchar_t* SkipProgramName(const wchar_t* commandLine) {
  if (commandLine == nullptr) return L"";
  const wchar_t* p = commandLine;
  bool quoted = false;
  for (; *p != L'\0' && (quoted || *p > L' '); ++p) {
    if (*p == L'"') quoted = !quoted;
  }
  while (*p != L'\0' && *p <= L' ') ++p;
  return p;
}
