// Files named by UTF-8 paths, with 64-bit sizes and offsets, on either host.
// Faults (fault.h) are the system's own text, for messages.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "packer/host/fault.h"

// Which file a name or an open file reaches: the same for every hard link,
// symbolic link and spelling of one file.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && file == other.file; }
};

// A file opened for reading; closed with its scope.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The reason when the file cannot be opened, or when it is no regular file
  // (a directory, a device).
  [[nodiscard]] Fault Open(const std::string& path);
  [[nodiscard]] bool Size(uint64_t& size) const;
  // Reads exactly `length` bytes at `offset`; false on a short read or an
  // error, with the buffer's content unspecified.
  [[nodiscard]] bool ReadAt(uint64_t offset, void* buffer, size_t length) const;
  // Closes the file now; safe to call again.
  void Close();
  // The open file's identity; false when the system cannot tell.
  [[nodiscard]] bool Identity(FileIdentity& identity) const;

 private:
  intptr_t handle = -1;
};

// A file being written; closed with its scope. A file that was not closed
// with Close() may be incomplete and is left for the caller to remove.
class OutputFile {
 public:
  // NEW_ONLY creates the file exclusively: it refuses any existing name, and
  // a link under that name is neither followed nor replaced.
  enum Mode { REPLACE, NEW_ONLY };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  [[nodiscard]] Fault Create(const std::string& path, Mode mode);
  [[nodiscard]] Fault Write(const void* data, size_t length);
  // Closes the file; a fault when the system reports that the data did not
  // reach it. None when the file is closed already.
  [[nodiscard]] Fault Close();

 private:
  intptr_t handle = -1;
};

// Creates `out` under a name beside `path` that nothing holds, `path` then
// ".NNNNNNNN.partial" with a number from `numbers` (random ones when it is
// empty), exclusively (OutputFile::NEW_ONLY), so that the file written is
// one this run made: an existing file or a link planted under a guessable
// name is refused and left as it is, and the next number tried, 100 at most.
// `temporary` names the file, or is empty after a fault.
[[nodiscard]] Fault CreateBeside(const std::string& path, const std::function<uint32_t()>& numbers, OutputFile& out,
                                 std::string& temporary);

// The identity of the file `path` names, links followed; false when nothing
// does (or a link that leads nowhere) or the system cannot tell.
[[nodiscard]] bool IdentityOf(const std::string& path, FileIdentity& identity);

// Moves `from` over `to`, replacing a file of that name.
[[nodiscard]] Fault MoveOver(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);
// True when anything holds the name `path`, a dangling link included.
bool PathExists(const std::string& path);
// Creates `path` unless a directory of that name exists already.
[[nodiscard]] Fault MakeDirectory(const std::string& path);
// `dir` joined with a bare name by the host's separator.
std::string JoinPath(const std::string& dir, const std::string& name);
// The full path of the running program's own executable, links resolved;
// the reason when the system cannot tell.
[[nodiscard]] Fault OwnExecutablePath(std::string& path);
// The last component of `path`: what follows its last separator ('/' on
// Linux; '/', '\\' and a drive's ':' on Windows).
std::string BaseName(const std::string& path);
