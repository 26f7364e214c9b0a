// Answers for hooked calls that report a directory into a caller's buffer
// (GetTempPathW, GetWindowsDirectoryW), including the ways they can fail.
#pragma once

#include <windows.h>

#include <string>

enum class PathReport {
  Reported,      // the directory, as the system reports it
  Fails,         // 0, though the buffer was filled
  BeyondBuffer,  // the size it would need, the buffer holding a cut copy
};

// Fills `buffer` (`size` bytes) with as much of `path` as fits, terminated,
// and returns what the system call would return for `mode`.
DWORD ReportPath(const std::string& path, PathReport mode, char* buffer, DWORD size);
// The same in UTF-16, `size` counting units.
DWORD ReportPath(const std::wstring& path, PathReport mode, wchar_t* buffer, DWORD size);
