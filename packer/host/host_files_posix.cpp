/*
 * Implements the file interface on POSIX descriptors, held in each object's handle with -1 for
 * none. Open or Create sets the handle, reads and writes loop until the whole length is done, and
 * Close or the destructor releases it. Faults are the text of errno, which has to be taken before
 * another system call can replace it.
 */
#include "packer/host/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Fd(intptr_t handle) { return static_cast<int>(handle); }

std::string SystemError() { return strerror(errno); }

}  // namespace

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle >= 0) (void)close(Fd(handle));
  // Resetting makes the destructor's call harmless after an explicit Close; otherwise a descriptor
  // number already reused elsewhere could be closed.
  handle = -1;
}

Fault InputFile::Open(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError();
  struct stat status;
  // Asks the open descriptor, not the path, so the file judged is the one that will be read.
  if (fstat(fd, &status) != 0) {
    // Taken before close, which may change errno.
    Fault fault = SystemError();
    (void)close(fd);
    return fault;
  }
  if (!S_ISREG(status.st_mode)) {
    Fault fault = S_ISDIR(status.st_mode) ? "it is a directory" : "it is not a regular file";
    (void)close(fd);
    return fault;
  }
  handle = fd;
  return "";
}

bool InputFile::Size(uint64_t& size) const {
  struct stat status;
  if (fstat(Fd(handle), &status) != 0) return false;
  size = static_cast<uint64_t>(status.st_size);
  return true;
}

bool InputFile::Identity(FileIdentity& identity) const {
  struct stat status;
  if (fstat(Fd(handle), &status) != 0) return false;
  // An inode number is unique only within its device, so both are needed.
  identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

bool InputFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
  char* out = static_cast<char*>(buffer);
  while (length > 0) {
    ssize_t got = pread(Fd(handle), out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the file before `length` was reached, which counts as a failure like an
    // error does.
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
}

OutputFile::~OutputFile() {
  if (handle >= 0) (void)close(Fd(handle));
}

Fault OutputFile::Create(const std::string& path, Mode mode) {
  // O_EXCL makes an existing name an error, while O_TRUNC empties the existing file as soon as it
  // is opened.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == NEW_ONLY ? O_EXCL | O_NOFOLLOW : O_TRUNC);
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return SystemError();
  handle = fd;
  return "";
}

Fault OutputFile::Write(const void* data, size_t length) {
  const char* in = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t put = write(Fd(handle), in, length);
    // A signal came before any byte was written, so the same bytes are tried again.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return SystemError();
    in += put;
    length -= static_cast<size_t>(put);
  }
  return "";
}

Fault OutputFile::Close() {
  if (handle < 0) return "";
  int fd = Fd(handle);
  // Forgotten before closing, so the destructor does not close it again even when close reports an
  // error.
  handle = -1;
  if (close(fd) != 0) return SystemError();
  return "";
}

Fault MoveOver(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return SystemError();
  return "";
}

void RemoveFile(const std::string& path) { (void)unlink(path.c_str()); }

bool PathExists(const std::string& path) {
  struct stat status;
  // lstat looks at the link itself; stat would miss a dangling one, and CreateBeside would then
  // take the clash for a real failure.
  return lstat(path.c_str(), &status) == 0;
}

Fault MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return "";
  // Kept because the stat below may overwrite errno.
  int reason = errno;
  struct stat status;
  // stat follows links, so a link to a directory is accepted too.
  if (reason == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return "";
  return strerror(reason);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // An empty `dir` gives the bare name, not one under the root.
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A path that ends in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Fault OwnExecutablePath(std::string& path) {
  char resolved[PATH_MAX];
  if (realpath("/proc/self/exe", resolved) == nullptr) return SystemError();
  path = resolved;
  return "";
}
