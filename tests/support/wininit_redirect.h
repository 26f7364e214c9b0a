// A WinInit.Ini of a test's own: the Windows directory reported to the code
// under test, and MoveFileExA refusing so that queueing reaches the file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/import_hook.h"
#include "tests/support/path_report.h"

// One MoveFileExA call as the code under test made it.
struct MoveCall {
  std::string existing;
  std::string newName;  // "(null)" when none was given
  DWORD flags;
};

// MoveFileExA refusing every call (ERROR_ACCESS_DENIED) while it lives, and
// recording each, so that queueing falls back to WinInit.Ini. An import
// hook: Wine's MoveFileExA never fails for a delayed operation.
class ScopedMoveFileExFailure {
 public:
  ScopedMoveFileExFailure();
  ~ScopedMoveFileExFailure();
  ScopedMoveFileExFailure(const ScopedMoveFileExFailure&) = delete;
  ScopedMoveFileExFailure& operator=(const ScopedMoveFileExFailure&) = delete;

  bool Hooked() const { return hook.Hooked(); }
  // The calls refused so far.
  const std::vector<MoveCall>& Calls() const;

 private:
  ScopedImportHook hook;
};

// Sends the WinInit.Ini path of the code under test to a test directory and,
// when asked, makes MoveFileExA fail, so every queued operation reaches
// WinInit.Ini.
// Both through import hooks: Wine's MoveFileExA never fails for a delayed
// operation, and its Windows directory is shared by every test.
class ScopedWinInitRedirect {
 public:
  // `windowsDir` is reported without a closing backslash, as the system does.
  ScopedWinInitRedirect(const std::string& windowsDir, bool failMoveFileEx,
                        PathReport mode = PathReport::Reported);
  // For a Windows directory named outside the ANSI code page.
  ScopedWinInitRedirect(const std::wstring& windowsDir, bool failMoveFileEx,
                        PathReport mode = PathReport::Reported);
  ~ScopedWinInitRedirect();
  ScopedWinInitRedirect(const ScopedWinInitRedirect&) = delete;
  ScopedWinInitRedirect& operator=(const ScopedWinInitRedirect&) = delete;

  bool Hooked() const;
  // The MoveFileExA calls made so far (only when failMoveFileEx).
  const std::vector<MoveCall>& MoveCalls() const;

 private:
  ScopedImportHook windowsDirectory;
  std::optional<ScopedMoveFileExFailure> moveFileEx;
};
