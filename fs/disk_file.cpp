#include "fs/disk_file.h"

#include <string.h>

#include "fs/ansi_string.h"

namespace {

constexpr uint32_t kUnreachableOffset = 0x80000000u;

// The signed distance SetFilePointer takes cannot express 2 GiB or more;
// refusing here keeps such offsets from being read as negative seeks.
bool SeekTo(HANDLE handle, uint32_t offset) {
  if (offset >= kUnreachableOffset) return false;
  return SetFilePointer(handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN) !=
         INVALID_SET_FILE_POINTER;
}

// The offset of a synchronous transfer travels with the call, not in the
// handle's file pointer, so threads may share one file.
bool PlaceAt(const DiskFile& file, uint32_t offset, OVERLAPPED& at) {
  if (!file.IsOpen() || offset >= kUnreachableOffset) return false;
  memset(&at, 0, sizeof(at));
  at.Offset = offset;
  return true;
}

}  // namespace

DiskFile::DiskFile() { name[0] = '\0'; }

DiskFile::~DiskFile() { (void)Close(); }

bool DiskFile::IsOpen() const { return name[0] != '\0'; }

const char* DiskFile::GetName() const { return IsOpen() ? name : "<unknown>"; }

bool DiskFile::SetLength(uint32_t offset) {
  if (!IsOpen() || !SeekTo(handle, offset)) return false;
  return SetEndOfFile(handle) != 0;
}

bool DiskFile::GetSize(uint32_t& size) {
  if (!IsOpen()) return false;
  DWORD high = 0;
  DWORD low = GetFileSize(handle, &high);
  // An all-ones low part is the documented failure value; it is refused
  // without asking GetLastError, so real sizes of that shape fail too.
  if (low == INVALID_FILE_SIZE) return false;
  size = high != 0 ? 0xFFFFFFFFu : low;
  return true;
}

bool DiskFile::ReadAt(uint32_t offset, uint32_t length, void* buffer) {
  OVERLAPPED at;
  DWORD transferred = 0;
  return PlaceAt(*this, offset, at) && ReadFile(handle, buffer, length, &transferred, &at) &&
         transferred == length;
}

bool DiskFile::WriteAt(uint32_t offset, uint32_t length, const void* buffer) {
  OVERLAPPED at;
  DWORD transferred = 0;
  return PlaceAt(*this, offset, at) && WriteFile(handle, buffer, length, &transferred, &at) &&
         transferred == length;
}

bool DiskFile::Open(const char* path) {
  if (IsOpen()) return false;
  handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return Adopt(handle, path);
}

bool DiskFile::OpenForReading(const wchar_t* path) {
  if (IsOpen()) return false;
  return Adopt(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr),
               "<UTF-16 name>");
}

bool DiskFile::Adopt(HANDLE opened, const char* path) {
  handle = opened;
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The name only serves GetName and the open state, so a longer path is
  // kept cut on a character boundary.
  memset(name, 0, sizeof(name));
  memcpy(name, path, WholeCharacterPrefix(path, sizeof(name) - 1));
  return true;
}

bool DiskFile::Create(const char* path) {
  HANDLE created = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) return false;
  (void)CloseHandle(created);
  return Open(path);
}

bool DiskFile::CreateNew(const char* path) {
  if (IsOpen()) return false;
  return Adopt(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr),
               path);
}

bool DiskFile::Close() {
  if (!IsOpen()) return true;
  bool closed = CloseHandle(handle) != 0;
  handle = nullptr;
  name[0] = '\0';
  return closed;
}
