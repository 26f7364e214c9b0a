#include "fs/restart_delete.h"

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fs/ansi_string.h"
#include "fs/exact_names.h"
#include "fs/scoped_handle.h"
#include "fs/short_path.h"

namespace {

const char kRenameHeader[] = "[Rename]\r\n";
constexpr uint32_t kRenameHeaderLength = sizeof(kRenameHeader) - 1;

// The Windows directory only in a form that names it exactly
// (exact_names.h), never a best-fitted one.
bool GetWinInitPath(char (&path)[MAX_PATH]) {
  wchar_t windows[MAX_PATH];
  UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  return length != 0 && length < MAX_PATH && GetExactAnsiPath(windows, path) &&
         AppendText(path, MAX_PATH, "\\WinInit.Ini");
}

// Windows reads section names without regard to case, and only at the start
// of a line.
bool IsRenameHeaderLine(const char* text) {
  const uint32_t nameLength = kRenameHeaderLength - 2;  // without its line break
  if (_strnicmp(text, kRenameHeader, nameLength) != 0) return false;
  const char* rest = text + nameLength;
  if (*rest == '\r') ++rest;
  return *rest == '\n' || *rest == '\0';
}

// Offset of the line after the one starting at `at`, or of the terminator.
uint32_t NextLine(const char* text, uint32_t at) {
  while (text[at] != '\0') {
    if (text[at++] == '\n') break;
  }
  return at;
}

// Finds where a new line of the [Rename] section goes: at the end of the
// section (before the next section header or the end of the text), so lines
// stand in the order they were queued and a directory's line comes after
// its files' lines. False when the text has no such section. The text ends
// at its first NUL byte.
bool FindRenameSectionEnd(const char* text, uint32_t& end) {
  uint32_t at = 0;
  while (text[at] != '\0' && !IsRenameHeaderLine(text + at)) at = NextLine(text, at);
  if (text[at] == '\0') return false;
  at = NextLine(text, at);
  while (text[at] != '\0' && text[at] != '[') at = NextLine(text, at);
  end = at;
  return true;
}

// Puts `bytes` at `at`, first ending the line before it when that line has
// no line break, so nothing is glued to an existing line. `length` grows
// accordingly.
void InsertLine(char* view, uint32_t& length, uint32_t at, const char* bytes, uint32_t count) {
  const bool needsBreak = at > 0 && view[at - 1] != '\n';
  const uint32_t added = count + (needsBreak ? 2 : 0);
  memmove(view + at + added, view + at, length - at);
  if (needsBreak) memcpy(view + at, "\r\n", 2);
  memcpy(view + at + added - count, bytes, count);
  length += added;
}

// Puts `line` at the end of the [Rename] section of the text in `view`,
// appending the header at the end of the file when the text has none. The
// view extends past `length` with zeros, so the text is terminated.
void InsertIntoRenameSection(char* view, uint32_t& length, const char* line, uint32_t lineLength) {
  uint32_t at = 0;
  if (!FindRenameSectionEnd(view, at)) {
    InsertLine(view, length, length, kRenameHeader, kRenameHeaderLength);
    at = length;
  }
  InsertLine(view, length, at, line, lineLength);
}

// Grows the file through a mapping with room for the header, the line and
// one line break, and writes them in. False, with `length` unchanged, when
// the mapping fails.
bool InsertThroughMapping(HANDLE file, uint32_t& length, const char* line, uint32_t lineLength) {
  uint32_t mappedLength = length + lineLength + kRenameHeaderLength + 2;
  if (mappedLength < length) return false;  // would wrap past 4 GiB
  ScopedKernelHandle mapping(
      CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, mappedLength, nullptr));
  if (!mapping.IsValid()) return false;
  ScopedMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
  if (view.Get() == nullptr) return false;
  InsertIntoRenameSection(view.Get(), length, line, lineLength);
  return true;
}

int AddWinInitRename(const char* existing, const char* newName) {
  // "%s=%s\r\n" with msvcrt's bounded formatting writes what wsprintfA writes
  // with "%hs=%hs\r\n", and keeps USER32 out of the launcher's start-up.
  char line[1024];
  int lineLength = _snprintf(line, sizeof(line), "%s=%s\r\n",
                             newName != nullptr ? newName : "NUL", existing);
  char iniPath[MAX_PATH];
  if (lineLength <= 0 || lineLength >= static_cast<int>(sizeof(line)) || !GetWinInitPath(iniPath)) {
    return 0;
  }

  ScopedFileHandle file(CreateFileA(iniPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return 0;
  DWORD high = 0;
  uint32_t length = GetFileSize(file.Get(), &high);
  if (length == INVALID_FILE_SIZE || high != 0) return 0;

  bool inserted = InsertThroughMapping(file.Get(), length, line, static_cast<uint32_t>(lineLength));
  // The mapping grew the file; cut it back to its real content, or to the
  // length it had before when the insertion failed. Once the line is in,
  // nothing here can undo it, so these results are not looked at.
  LONG lengthHigh = 0;
  (void)SetFilePointer(file.Get(), static_cast<LONG>(length), &lengthHigh, FILE_BEGIN);
  (void)SetEndOfFile(file.Get());
  return inserted ? 1 : 0;
}

}  // namespace

int MoveFileOnRestart(const char* existing, const char* newName) {
  BOOL queued = MoveFileExA(existing, newName, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (queued) return queued;
  return AddWinInitRename(existing, newName);
}

int DeleteFileOnRestart(const char* path) {
  char shortPath[MAX_PATH];
  if (!GetShortForm(path, shortPath)) return 0;
  return MoveFileOnRestart(shortPath, nullptr);
}
