#include "fs/logon_removal.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "fs/ansi_string.h"
#include "fs/exact_names.h"
#include "fs/system_library.h"

namespace {

const char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

typedef LONG(WINAPI* RegCreateKeyExFn)(HKEY, const char*, DWORD, char*, DWORD, REGSAM,
                                       SECURITY_ATTRIBUTES*, HKEY*, DWORD*);
typedef LONG(WINAPI* RegSetValueExFn)(HKEY, const char*, DWORD, DWORD, const BYTE*, DWORD);
typedef LONG(WINAPI* RegCloseKeyFn)(HKEY);

// Quoted, a name can still change meaning for cmd: it expands %variables%
// (and !variables! where delayed expansion is on) and ends at a quote.
bool IsPlainForCommandProcessor(const char* text) {
  for (const char* p = text; *p != '\0'; p += CharacterLength(p)) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < ' ' || c == '%' || c == '!' || c == '"') return false;
  }
  return true;
}

// The command for `dir` (no closing backslash) and the value's name, its
// last component.
bool BuildRemoval(const char* dir, char (&command)[MAX_PATH], const char*& valueName) {
  // The system directory only in a form that names it exactly
  // (exact_names.h): a best-fitted one would run some other cmd.exe.
  wchar_t wideSystem[MAX_PATH];
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryW(wideSystem, MAX_PATH);
  const char* lastSeparator = FindLastChar(dir, '\\');
  if (length == 0 || length >= MAX_PATH || !GetExactAnsiPath(wideSystem, system) ||
      lastSeparator == nullptr) {
    return false;
  }
  valueName = lastSeparator + 1;
  // -1 from msvcrt's bounded formatting for a command that does not fit, the
  // full size for one that fits only without its terminator.
  const int commandLength =
      _snprintf(command, sizeof(command), "\"%s\\cmd.exe\" /d /c rd /s /q \"%s\"", system, dir);
  return commandLength > 0 && commandLength < static_cast<int>(sizeof(command)) &&
         valueName[0] != '\0' && IsPlainForCommandProcessor(dir);
}

}  // namespace

bool RemoveTreeAtNextLogon(const char* dir) {
  char bare[MAX_PATH];
  if (!CopyWithoutClosingBackslash(bare, sizeof(bare), dir)) return false;
  char command[MAX_PATH];
  const char* valueName = nullptr;
  auto createKey = SystemFunction<RegCreateKeyExFn>(ADVAPI32, "RegCreateKeyExA");
  auto setValue = SystemFunction<RegSetValueExFn>(ADVAPI32, "RegSetValueExA");
  auto closeKey = SystemFunction<RegCloseKeyFn>(ADVAPI32, "RegCloseKey");
  HKEY key = nullptr;
  if (!BuildRemoval(bare, command, valueName) || createKey == nullptr || setValue == nullptr ||
      closeKey == nullptr ||
      createKey(HKEY_CURRENT_USER, kRunOnceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG set = setValue(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                      static_cast<DWORD>(strlen(command) + 1));
  (void)closeKey(key);
  return set == ERROR_SUCCESS;
}
