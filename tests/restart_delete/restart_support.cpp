/*
 * Hooks stand in for GetWindowsDirectoryA and, on request, MoveFileExA, so a test picks the
 * Windows directory and sees which moves were tried. The constructor hands the fakes their
 * settings through file-wide variables. These are shared, so constructing another redirect
 * replaces the directory and mode and empties the call list.
 */
#include "tests/restart_delete/restart_support.h"

#include <string.h>

namespace {

std::string reportedDirectory;
WindowsDirectory reportMode = WindowsDirectory::Reported;
std::vector<MoveCall> moveCalls;

UINT WINAPI FakeGetWindowsDirectoryA(LPSTR buffer, UINT size) {
  UINT length = static_cast<UINT>(reportedDirectory.size());
  // Filled in every mode, so a caller that ignores the result finds a plausible path; with size 0,
  // size - 1 would wrap.
  if (size > 0) {
    size_t copied = length < size ? length : size - 1;
    memcpy(buffer, reportedDirectory.data(), copied);
    buffer[copied] = '\0';
  }
  switch (reportMode) {
    case WindowsDirectory::Fails:
      return 0;
    case WindowsDirectory::BeyondBuffer:
      return size + 40;
    case WindowsDirectory::Reported:
      break;
  }
  // In a 260-byte buffer, 259 bytes return 259, but 260 return 261, the size needed with the NUL.
  return length < size ? length : length + 1;
}

BOOL WINAPI FailingMoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  moveCalls.push_back({existing, newName != nullptr ? newName : "(null)", flags});
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

}  // namespace

ScopedWinInitRedirect::ScopedWinInitRedirect(const std::string& windowsDir, bool failMoveFileEx,
                                             WindowsDirectory mode)
    : windowsDirectory("KERNEL32.dll", "GetWindowsDirectoryA",
                       reinterpret_cast<void*>(FakeGetWindowsDirectoryA)) {
  reportedDirectory = windowsDir;
  while (!reportedDirectory.empty() && reportedDirectory.back() == '\\')
    reportedDirectory.pop_back();
  reportMode = mode;
  moveCalls.clear();
  if (failMoveFileEx) {
    moveFileEx.emplace("KERNEL32.dll", "MoveFileExA", reinterpret_cast<void*>(FailingMoveFileExA));
  }
}

ScopedWinInitRedirect::~ScopedWinInitRedirect() = default;

bool ScopedWinInitRedirect::Hooked() const {
  // A MoveFileExA hook that was not requested does not count as a failure.
  return windowsDirectory.Hooked() && (!moveFileEx || moveFileEx->Hooked());
}

const std::vector<MoveCall>& ScopedWinInitRedirect::MoveCalls() const { return moveCalls; }

std::string FreshPrefix(const char* base) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  char stamp[16];
  wsprintfA(stamp, "%08lx", static_cast<unsigned long>(now.LowPart));
  return std::string(base) + stamp;
}
