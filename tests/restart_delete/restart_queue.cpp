// Queues real files, and then their directory, for deletion at restart, in
// both ways: queued/ through MoveFileExA, wininit/ through the Windows
// directory's real WinInit.Ini (MoveFileExA made to fail); and logon/ for
// removal at the next logon. real_restart.sh then restarts Wine and looks at
// what is left.
//
// restart_queue DIR   (DIR: an existing directory, ending in a backslash)
// Exits 0 when everything was queued as it should be.
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "fs/logon_removal.h"
#include "fs/restart_delete.h"
#include "tests/support/pending_renames.h"
#include "tests/support/test_files.h"
#include "tests/support/wininit_redirect.h"

namespace {

// Makes DIR\name\ with two files; returns the short forms of the files and
// then of the directory, the order they are queued in.
std::vector<std::string> MakeFolder(const std::string& dir, const std::string& name) {
  std::string folder = dir + name + "\\";
  if (!CreateDirectoryA(folder.c_str(), nullptr) || !WriteText(folder + "one.txt", "1") ||
      !WriteText(folder + "two.txt", "2")) {
    return {};
  }
  return {ShortPath(folder + "one.txt"), ShortPath(folder + "two.txt"), ShortPath(folder)};
}

bool QueueAll(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!DeleteFileOnRestart(path.c_str())) return false;
  }
  return true;
}

int Fail(const char* what) {
  fprintf(stderr, "restart_queue: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: restart_queue DIR");
  std::string dir = argv[1];
  std::vector<std::string> queued = MakeFolder(dir, "queued");
  std::vector<std::string> throughWinInit = MakeFolder(dir, "wininit");
  if (queued.size() != 3 || throughWinInit.size() != 3) return Fail("cannot make the folders");

  if (!QueueAll(queued)) return Fail("MoveFileExA refused");
  if (PendingDeletionsUnder(ShortPath(dir)) != queued) return Fail("MoveFileExA queued otherwise");
  {
    ScopedMoveFileExFailure failing;
    if (!failing.Hooked() || !QueueAll(throughWinInit)) return Fail("WinInit.Ini refused");
  }
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  std::string section = "[Rename]\r\n";
  for (const std::string& path : throughWinInit) section += "NUL=" + path + "\r\n";
  if (ReadText(std::string(windows) + "\\WinInit.Ini").find(section) == std::string::npos) {
    return Fail("WinInit.Ini holds other lines");
  }
  if (MakeFolder(dir, "logon").empty() || !RemoveTreeAtNextLogon((dir + "logon\\").c_str())) {
    return Fail("the removal at logon was refused");
  }
  return 0;
}
