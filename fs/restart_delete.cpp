#include "fs/restart_delete.h"

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fs/ansi_string.h"
#include "fs/scoped_handle.h"
#include "fs/short_path.h"

namespace {

const char kRenameHeader[] = "[Rename]\r\n";
constexpr uint32_t kRenameHeaderLength = sizeof(kRenameHeader) - 1;

bool GetWinInitPath(char (&path)[MAX_PATH]) {
  UINT length = GetWindowsDirectoryA(path, MAX_PATH);
  return length != 0 && length < MAX_PATH && AppendText(path, MAX_PATH, "\\WinInit.Ini");
}

// Puts `line` directly under the [Rename] header of the text in `view`, adding
// the header at the end when the text has none. `length` grows accordingly.
// The view extends past `length` with zeros, so the text is terminated and a
// header found by strstr lies wholly inside it; a NUL byte inside the text
// ends the search there.
void InsertUnderRenameHeader(char* view, uint32_t& length, const char* line, uint32_t lineLength) {
  const char* header = strstr(view, kRenameHeader);
  uint32_t insertAt;
  if (header != nullptr) {
    insertAt = static_cast<uint32_t>(header - view) + kRenameHeaderLength;
  } else {
    memcpy(view + length, kRenameHeader, kRenameHeaderLength);
    length += kRenameHeaderLength;
    insertAt = length;
  }
  memmove(view + insertAt + lineLength, view + insertAt, length - insertAt);
  memcpy(view + insertAt, line, lineLength);
  length += lineLength;
}

// Grows the file through a mapping with room for the header and the line,
// and writes them in. False, with `length` unchanged, when the mapping fails.
bool InsertThroughMapping(HANDLE file, uint32_t& length, const char* line, uint32_t lineLength) {
  uint32_t mappedLength = length + lineLength + kRenameHeaderLength;
  if (mappedLength < length) return false;  // would wrap past 4 GiB
  ScopedKernelHandle mapping(
      CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, mappedLength, nullptr));
  if (!mapping.IsValid()) return false;
  ScopedMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
  if (view.Get() == nullptr) return false;
  InsertUnderRenameHeader(view.Get(), length, line, lineLength);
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
