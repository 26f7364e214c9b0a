/*
 * Replaces two KERNEL32 imports with free functions for as long as the scoped objects live. Those
 * functions have no object to consult, so the constructors set up the directory, the mode and the
 * call log in variables shared by the whole file, which the replacements then read or fill. Two
 * redirects alive at once therefore share one directory and one log, and constructing either class
 * empties that log.
 */
#include "tests/support/wininit_redirect.h"

#include <string.h>

#include "tests/support/path_report.h"
#include "tests/support/wide_text.h"

namespace {

std::wstring reportedDirectory;
PathReport reportMode = PathReport::Reported;
std::vector<MoveCall> moveCalls;

UINT WINAPI FakeGetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  return ReportPath(reportedDirectory, reportMode, buffer, size);
}

BOOL WINAPI FailingMoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  // A std::string cannot be built from a null pointer, so a null new name is logged as a marker
  // text.
  moveCalls.push_back({existing, newName != nullptr ? newName : "(null)", flags});
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

}  // namespace

ScopedMoveFileExFailure::ScopedMoveFileExFailure()
    : hook("KERNEL32.dll", "MoveFileExA", reinterpret_cast<void*>(FailingMoveFileExA)) {
  moveCalls.clear();
}

ScopedMoveFileExFailure::~ScopedMoveFileExFailure() = default;

const std::vector<MoveCall>& ScopedMoveFileExFailure::Calls() const { return moveCalls; }

ScopedWinInitRedirect::ScopedWinInitRedirect(const std::string& windowsDir, bool failMoveFileEx,
                                             PathReport mode)
    : ScopedWinInitRedirect(Widen(windowsDir), failMoveFileEx, mode) {}

ScopedWinInitRedirect::ScopedWinInitRedirect(const std::wstring& windowsDir, bool failMoveFileEx,
                                             PathReport mode)
    : windowsDirectory("KERNEL32.dll", "GetWindowsDirectoryW",
                       reinterpret_cast<void*>(FakeGetWindowsDirectoryW)) {
  reportedDirectory = windowsDir;
  // Drops every closing backslash, so "C:\win\\" is reported as "C:\win" and "C:\" as "C:".
  while (!reportedDirectory.empty() && reportedDirectory.back() == L'\\')
    reportedDirectory.pop_back();
  reportMode = mode;
  moveCalls.clear();
  if (failMoveFileEx) moveFileEx.emplace();
}

ScopedWinInitRedirect::~ScopedWinInitRedirect() = default;

bool ScopedWinInitRedirect::Hooked() const {
  // Without failMoveFileEx there is no second hook, and its absence does not count as a failure.
  return windowsDirectory.Hooked() && (!moveFileEx || moveFileEx->Hooked());
}

const std::vector<MoveCall>& ScopedWinInitRedirect::MoveCalls() const { return moveCalls; }

