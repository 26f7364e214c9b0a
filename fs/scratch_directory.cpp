#include "fs/scratch_directory.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "fs/ansi_string.h"
#include "fs/paths.h"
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
// the directory's deletion comes after theirs.
void QueueScratchDirectoryForRestart() {
  if (scratch.path[0] != '\0') (void)DeleteFileOnRestart(scratch.path);
}

// Leaves `out` (MAX_PATH bytes) as it was when the name cannot be built.
bool BuildScratchName(char* out) {
  char temp[MAX_PATH];
  DWORD tempLength = GetTempPathA(MAX_PATH, temp);
  if (tempLength == 0 || tempLength >= MAX_PATH) return false;
  char leaf[64];
  _snprintf(leaf, sizeof(leaf), "Zanthic Installer Bootstrap - %08x\\",
            static_cast<unsigned>(GetTickCount()));
  leaf[sizeof(leaf) - 1] = '\0';
  char name[kMaxScratchNameLength + 1] = "";
  return AppendText(name, sizeof(name), temp) && AppendText(name, sizeof(name), leaf) &&
         CopyText(out, MAX_PATH, name);
}

}  // namespace

char* CreateScratchDirectory(char* out) {
  out[0] = '\0';
  if (!BuildScratchName(out)) return nullptr;
  DeleteDirectoryTree(out, DELETE_CLEAR_ATTRIBUTES);
  return CreateDirectoryA(out, nullptr) ? out : nullptr;
}

const char* GetScratchDirectory() {
  if (!scratch.constructed) {
    scratch.constructed = true;
    scratch.usable = CreateScratchDirectory(scratch.path);
    (void)atexit(QueueScratchDirectoryForRestart);
  }
  return scratch.usable;
}
