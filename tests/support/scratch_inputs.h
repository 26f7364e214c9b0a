// Fixed inputs for the scratch directory: the temporary directory and the
// tick count, both through import hooks so each test gets a name of its own
// beneath its own directory.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/import_hook.h"
#include "tests/support/path_report.h"

class ScopedScratchInputs {
 public:
  // `temp` ends in a backslash, as GetTempPathW reports it; an ANSI `temp`
  // is reported as the code page reads it.
  ScopedScratchInputs(const std::string& temp, DWORD tick, PathReport mode = PathReport::Reported);
  ScopedScratchInputs(const std::wstring& temp, DWORD tick, PathReport mode = PathReport::Reported);
  ScopedScratchInputs(const ScopedScratchInputs&) = delete;
  ScopedScratchInputs& operator=(const ScopedScratchInputs&) = delete;

  bool Hooked() const { return tempPath.Hooked() && tickCount.Hooked(); }

 private:
  ScopedImportHook tempPath;
  ScopedImportHook tickCount;
};

// The scratch directory's name for `temp` and a tick count written as
// `hexDigits`.
std::string ScratchName(const std::string& temp, const std::string& hexDigits);
