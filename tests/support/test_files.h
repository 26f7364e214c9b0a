// Real files and directories for tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A fresh directory under the temporary directory, deleted with everything
// in it (attributes reset first) when the object leaves scope. `Path()` ends
// in a backslash.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& prefix = "bt");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& Path() const { return path; }
  std::string operator/(const std::string& name) const { return path + name; }

 private:
  std::string path;
};

bool WriteBytes(const std::string& path, const Bytes& bytes);
bool WriteText(const std::string& path, const std::string& text);
// Empty when the file cannot be read; check FileExists to tell apart.
Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
bool FileExists(const std::string& path);
// True when no handle is open on the existing file `path`: an open that
// shares nothing succeeds only then.
bool NobodyHolds(const std::string& path);
bool DirectoryExists(const std::string& path);

// Names in `dir` (no "." or ".."), sorted.
std::vector<std::string> ListDirectory(const std::string& dir);

// Deletes a tree with plain Win32 calls, independent of the code under test;
// in UTF-16, so names outside the ANSI code page beneath it go too.
void RemoveTree(const std::string& path);
void RemoveTree(const std::wstring& path);

// For paths outside the ANSI code page.
bool WriteBytes(const std::wstring& path, const Bytes& bytes);

// The short (8.3) form of an existing path, or "" when there is none.
std::string ShortPath(const std::string& path);
std::wstring ShortPath(const std::wstring& path);
