#include "fs/scratch_directory.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "fs/ansi_string.h"
#include "fs/exact_names.h"
#include "fs/logon_removal.h"
#include "fs/paths.h"
#include "fs/protected_directory.h"
#include "fs/restart_delete.h"

namespace {

// A tree walk appends "\*" to the directory within MAX_PATH bytes.
constexpr size_t kMaxScratchNameLength = MAX_PATH - 3;

struct ScratchDirectory {
  char path[MAX_PATH];
  const char* usable;  // `path` when this run created the directory
  bool constructed;
};

ScratchDirectory scratch;  // static storage: starts out all zero

// Runs at exit, after every file extracted into the directory was queued, so
// the directory's deletion comes after theirs. Only a directory this run
// created is queued: one of the same name that already existed may be
// someone else's, deleted with the rights of whoever queued it. A process
// without the rights to queue anything for the restart has the directory
// removed at the user's next logon instead, files and all; that command
// runs with the user's rights only, whoever queued it.
void QueueScratchDirectoryForRestart() {
  if (scratch.usable == nullptr || GetFileAttributesA(scratch.usable) == INVALID_FILE_ATTRIBUTES) {
    return;  // not this run's, or already gone
  }
  if (!DeleteFileOnRestart(scratch.usable)) (void)RemoveTreeAtNextLogon(scratch.usable);
}

// The temporary directory in an ANSI form that names it exactly
// (exact_names.h): GetTempPathA would best-fit a profile folder named
// outside the code page into a path that is not the directory.
bool GetTemporaryDirectory(char (&temp)[MAX_PATH]) {
  wchar_t wide[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, wide);
  return length != 0 && length < MAX_PATH && GetExactAnsiPath(wide, temp);
}

// Leaves `out` (MAX_PATH bytes) as it was when the name cannot be built.
bool BuildScratchName(char* out, DWORD tick) {
  char temp[MAX_PATH];
  if (!GetTemporaryDirectory(temp)) return false;
  char leaf[64];
  _snprintf(leaf, sizeof(leaf), "Zanthic Installer Bootstrap - %08x\\", static_cast<unsigned>(tick));
  leaf[sizeof(leaf) - 1] = '\0';
  char name[kMaxScratchNameLength + 1] = "";
  return AppendText(name, sizeof(name), temp) && AppendText(name, sizeof(name), leaf) &&
         CopyText(out, MAX_PATH, name);
}

}  // namespace

char* CreateScratchDirectory(char* out) {
  const DWORD tick = GetTickCount();
  for (DWORD i = 0; i < SCRATCH_NAME_TRIES; ++i) {
    out[0] = '\0';
    if (!BuildScratchName(out, tick + i)) return nullptr;
    if (CreateProtectedDirectory(out)) return out;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  out[0] = '\0';
  return nullptr;
}

const char* GetScratchDirectory() {
  if (!scratch.constructed) {
    scratch.constructed = true;
    scratch.usable = CreateScratchDirectory(scratch.path);
    (void)atexit(QueueScratchDirectoryForRestart);
  }
  return scratch.usable;
}

void RemoveScratchDirectory() {
  if (scratch.usable != nullptr) DeleteDirectoryTree(scratch.usable, DELETE_CLEAR_ATTRIBUTES);
}
