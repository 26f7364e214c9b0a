#include "fs/scratch_directory.h"

#include <stdio.h>
#include <stdlib.h>

#include "fs/ansi_string.h"
#include "fs/exact_names.h"
#include "fs/logon_removal.h"
#include "fs/paths.h"
#include "fs/protected_directory.h"
#include "fs/restart_delete.h"
#include "fs/scoped_handle.h"
#include "fs/system_library.h"
#include "fs/system_random.h"

namespace {

// A tree walk appends "\*" to the directory within MAX_PATH bytes.
constexpr size_t kMaxScratchNameLength = MAX_PATH - 3;

struct ScratchDirectory {
  const char* usable;          // `path` when this run created the directory
  HANDLE held;                 // open on it from its creation until exit
  DirectoryIdentity identity;  // of the directory created
  RunStanding standing;
  bool constructed;
  char path[MAX_PATH];
};

ScratchDirectory scratchStorage;  // static storage: starts out all zero

// Reached through one call rather than by its address at every use, which
// keeps each use (and the relocation it would need) small.
__attribute__((noinline)) ScratchDirectory& Scratch() { return scratchStorage; }

// The directory's path while it still leads to the directory held; null
// otherwise, or when this run created none.
const char* HeldInPlace() {
  ScratchDirectory& scratch = Scratch();
  return scratch.usable != nullptr && LeadsToHeldDirectory(scratch.usable, scratch.identity) ? scratch.usable
                                                                                           : nullptr;
}

// Runs at exit, after every file extracted into the directory was queued, so
// the directory's deletion comes after theirs. Only the directory this run
// created, found where it was made, is queued: anything else under that
// name may be someone else's, deleted with the rights of whoever queued it.
// A run that cannot queue anything for the restart has the directory
// removed at the user's next logon instead, files and all, with the user's
// rights; never an elevated one, whose directory the user must not remove.
void QueueScratchDirectoryForRestart() {
  ScratchDirectory& scratch = Scratch();
  const char* path = HeldInPlace();
  if (path != nullptr && !DeleteFileOnRestart(path) && scratch.standing == RunStanding::kUser) {
    (void)RemoveTreeAtNextLogon(path);
  }
  // The hold ends with the process, moments later.
}

// The user's temporary directory in an ANSI form that names it exactly
// (exact_names.h): GetTempPathA would best-fit a profile folder named
// outside the code page into a path that is not the directory. `temp` is
// left empty when there is none.
bool GetTemporaryDirectory(char (&temp)[MAX_PATH]) {
  wchar_t wide[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, wide);
  temp[0] = '\0';
  return length != 0 && length < MAX_PATH && GetExactAnsiPath(wide, temp);
}

// `out` holds MAX_PATH bytes and is left empty when the name cannot be
// built whole.
bool BuildScratchName(char* out, const char* parent) {
  unsigned digits = 0;
  // msvcrt's bounded formatting returns -1 for what does not fit, and the
  // full size, with no terminator written, for what fits only without one.
  const int length = SystemRandom(&digits, sizeof(digits))
                         ? _snprintf(out, kMaxScratchNameLength + 1,
                                     "%sZanthic Installer Bootstrap - %08x\\", parent, digits)
                         : -1;
  const bool built = length > 0 && length <= static_cast<int>(kMaxScratchNameLength);
  if (!built) out[0] = '\0';
  return built;
}

// Opens the directory `path` itself, never what a reparse point there
// names. `access` 0 asks for nothing but its attributes and shares it with
// everyone; otherwise it is listed and shared with no one who deletes.
HANDLE OpenDirectory(const char* path, DWORD access) {
  char bare[MAX_PATH];
  if (!CopyWithoutClosingBackslash(bare, sizeof(bare), path)) return INVALID_HANDLE_VALUE;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (access == 0 ? FILE_SHARE_DELETE : 0);
  return CreateFileA(bare, access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The identity of the directory `opened` is on; false for anything but a
// plain directory.
bool IdentifyDirectory(HANDLE opened, DirectoryIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(opened, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          FILE_ATTRIBUTE_DIRECTORY) {
    return false;
  }
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

}  // namespace

bool GetScratchParent(const RunAccount& account, char (&parent)[MAX_PATH]) {
  if (account.standing == RunStanding::kUser) return GetTemporaryDirectory(parent);
  typedef DWORD(WINAPI * GetTempPathFn)(DWORD, char*);
  GetTempPathFn tempPath = nullptr;  // none: the Windows directory's Temp
  if (account.standing == RunStanding::kSystem) {
    tempPath = SystemFunction<GetTempPathFn>(KERNEL32, "GetTempPath2A");
  }
  DWORD length = tempPath != nullptr ? tempPath(MAX_PATH, parent)
                                     : GetSystemWindowsDirectoryA(parent, MAX_PATH);
  bool found = length != 0 && length < MAX_PATH;
  if (found && tempPath == nullptr) {
    // "C:\" ends in its separator already, and takes the name without one.
    const char* temp = "\\Temp\\";
    found = AppendText(parent, MAX_PATH, FindClosingBackslash(parent) != nullptr ? temp + 1 : temp);
  }
  if (!found) parent[0] = '\0';
  return found;
}

bool LeadsToHeldDirectory(const char* path, const DirectoryIdentity& held) {
  ScopedFileHandle opened(OpenDirectory(path, 0));
  DirectoryIdentity now;
  return opened.IsValid() && IdentifyDirectory(opened.Get(), now) && now.volume == held.volume &&
         now.indexHigh == held.indexHigh && now.indexLow == held.indexLow;
}

char* CreateScratchDirectory(const RunAccount& account, char* out, HANDLE& held, DirectoryIdentity& identity) {
  held = INVALID_HANDLE_VALUE;
  out[0] = '\0';
  char parent[MAX_PATH];
  if (!GetScratchParent(account, parent)) return nullptr;
  bool created = false;
  for (unsigned i = 0; i < SCRATCH_NAME_TRIES && !created; ++i) {
    if (!BuildScratchName(out, parent)) break;
    created = CreateProtectedDirectory(out, account);
    if (!created && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  ScopedFileHandle opened(created ? OpenDirectory(out, FILE_LIST_DIRECTORY) : INVALID_HANDLE_VALUE);
  if (!opened.IsValid() || !IdentifyDirectory(opened.Get(), identity)) {
    out[0] = '\0';
    return nullptr;
  }
  held = opened.Detach();
  return out;
}

const char* GetScratchDirectory() {
  ScratchDirectory& scratch = Scratch();
  if (!scratch.constructed) {
    scratch.constructed = true;
    RunAccount account;
    if (QueryRunAccount(account)) {
      scratch.standing = account.standing;
      scratch.usable = CreateScratchDirectory(account, scratch.path, scratch.held, scratch.identity);
    }
    (void)atexit(QueueScratchDirectoryForRestart);
  }
  return HeldInPlace();
}

void RemoveScratchDirectory() {
  ScratchDirectory& scratch = Scratch();
  const char* path = HeldInPlace();
  if (path == nullptr) return;
  // Empties it; the directory itself stays while it is held.
  DeleteDirectoryTree(path, DELETE_CLEAR_ATTRIBUTES);
  (void)CloseHandle(scratch.held);
  scratch.held = INVALID_HANDLE_VALUE;
  if (RemoveDirectoryA(path)) {
    scratch.usable = nullptr;  // nothing left to queue at exit
    return;
  }
  // A file still in use keeps it: held again, and queued at exit as before.
  // In the moment it was let go, only those who may change its parent (for
  // an elevated run, administrators) could have put another in its place,
  // which the identity kept from its creation then tells apart.
  scratch.held = OpenDirectory(path, FILE_LIST_DIRECTORY);
}
