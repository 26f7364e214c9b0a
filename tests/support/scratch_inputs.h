// Fixed inputs for the scratch directory through import hooks, so each test
// gets a name of its own beneath its own directory: the temporary
// directories it may go into and the numbers its names are drawn from.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/import_hook.h"
#include "tests/support/path_report.h"

class ScopedScratchInputs {
 public:
  // `temp` ends in a backslash, as GetTempPathW reports it; an ANSI `temp`
  // is reported as the code page reads it. The random source hands out
  // `firstName`, then `firstName` + 1, and so on.
  ScopedScratchInputs(const std::string& temp, DWORD firstName,
                      PathReport mode = PathReport::Reported);
  ScopedScratchInputs(const std::wstring& temp, DWORD firstName,
                      PathReport mode = PathReport::Reported);
  ScopedScratchInputs(const ScopedScratchInputs&) = delete;
  ScopedScratchInputs& operator=(const ScopedScratchInputs&) = delete;

  bool Hooked() const { return tempPath.Hooked() && windowsPath.Hooked() && procAddress.Hooked(); }

  // GetSystemWindowsDirectoryA reports `windows` (no closing backslash,
  // unless a root) as `mode` says; by default the system's answer.
  void SetWindowsDirectory(const std::string& windows, PathReport mode = PathReport::Reported);
  // GetTempPath2A exists and reports `systemTemp`; by default it is missing,
  // as under Wine 8.
  void OfferSystemProcessTemp(const std::string& systemTemp);
  // The random source fails.
  void FailRandomSource();

 private:
  ScopedImportHook tempPath;
  ScopedImportHook windowsPath;
  ScopedImportHook procAddress;
};

// The scratch directory's name for `temp` and a number written as
// `hexDigits`.
std::string ScratchName(const std::string& temp, const std::string& hexDigits);
