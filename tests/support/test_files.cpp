/*
 * Win32 helpers that make, read, list and delete real files for the tests. Most narrow functions
 * use the ANSI calls directly, while writing and tree deletion widen the path and run in their
 * UTF-16 overloads. Failures come back as false or an empty result, so callers must check where
 * the difference matters. ScopedTempDir ties a directory to an object's life by creating it in the
 * constructor and handing it to RemoveTree in the destructor.
 */
#include "tests/support/test_files.h"

#include <algorithm>

#include "fs/ansi_string.h"
#include "fs/scoped_handle.h"
#include "tests/support/wide_text.h"

namespace {

// The last character, not the last byte: a double-byte character may end in
// 0x5C.
std::string WithSlash(std::string path) {
  // An empty path has no last character to compare, so it is tested first and becomes a lone
  // backslash.
  const char* last = FindLastChar(path.c_str(), '\\');
  if (path.empty() || last != path.c_str() + path.size() - 1) path += '\\';
  return path;
}

}  // namespace

ScopedTempDir::ScopedTempDir(const std::string& prefix) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // Wine reuses process ids, and deletions queued for the restart outlive the
  // process, so the counter's start also carries the time.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  static unsigned counter = static_cast<unsigned>(now.QuadPart);
  for (;;) {
    std::string candidate = std::string(temp) + prefix + "-" + std::to_string(GetCurrentProcessId()) +
                            "-" + std::to_string(++counter) + "\\";
    // Creation fails when the name is taken, so success means that this object made the directory
    // and may delete it later. On failure the next round draws a new name from the counter, which
    // all objects in the process share.
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      path = candidate;
      return;
    }
  }
}

ScopedTempDir::~ScopedTempDir() { RemoveTree(path); }

// The system reads an ANSI path in the code page the same way.
bool WriteBytes(const std::string& path, const Bytes& bytes) { return WriteBytes(Widen(path), bytes); }

// The characters go out byte for byte, with no translation of line breaks.
bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, Bytes(text.begin(), text.end()));
}

Bytes ReadBytes(const std::string& path) {
  // Sharing for reading and writing lets a file be read while another handle still writes to it,
  // provided that handle shares reading.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  Bytes bytes(GetFileSize(file, nullptr));
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  // Cuts the buffer to what was really read; after a failed read that is normally zero bytes, so
  // no zero filling passes for content.
  bytes.resize(read);
  return bytes;
}

std::string ReadText(const std::string& path) {
  Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // The failure value has all bits set, the directory bit too, so it is ruled out before any bit
  // is tested.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool NobodyHolds(const std::string& path) {
  // A share mode of 0 conflicts with any handle already open for reading, writing or deleting. A
  // missing file fails to open as well and so gives false.
  ScopedFileHandle probe(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  return probe.IsValid();
}

bool DirectoryExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((WithSlash(dir) + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  // The order in which the system lists names depends on the file system; sorting lets tests
  // compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// In UTF-16, so that names outside the code page go too.
void RemoveTree(const std::wstring& path) {
  std::wstring dir = path;
  // In UTF-16 a backslash is always a unit of its own, so looking at the last unit is enough here,
  // unlike in WithSlash.
  if (dir.empty() || dir.back() != L'\\') dir += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((dir + L"*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring item = dir + name;
      // A read-only attribute would make the deletion fail, so it is cleared first.
      SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(item);
      } else {
        DeleteFileW(item.c_str());
      }
    } while (FindNextFileW(find, &found));
    // The search handle keeps the directory open, so it must be closed before the directory can be
    // removed.
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

void RemoveTree(const std::string& path) { RemoveTree(Widen(path)); }

bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Nothing is written for empty content; CREATE_ALWAYS has already emptied the file, and the
  // count of 0 matches the size.
  BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                       &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::wstring ShortPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  // On success the length leaves out the terminator; when the buffer is too small it is the size
  // needed, so a value of MAX_PATH or more means nothing usable was stored.
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH];
  DWORD length = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(buffer, length);
}
