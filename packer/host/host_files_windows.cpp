// Files through the wide Win32 calls, so that any name the file system holds
// can be packed whatever the system's ANSI code page.
#include "packer/host/host_files.h"

#include "packer/host/wide_text_windows.h"

#include <windows.h>

namespace {

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
// INVALID_HANDLE_VALUE becomes the -1 that the classes test for as "not open".
intptr_t Stored(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}

std::wstring Widen(const std::string& utf8) { return WideFromUtf8(utf8); }

// The default argument is evaluated at the call, so it reports the latest Win32 error. A caller
// that makes another call first has to save the code and pass it in, as Open and MakeDirectory do.
std::string SystemError(DWORD code = GetLastError()) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // System messages usually end in a period and a line break; without them "Access is denied" fits
  // inside a longer message.
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L'.')) {
    --length;
  }
  std::string message = length > 0 ? Utf8FromWide(text, length) : std::string();
  // A code the system has no text for still gives a fault that is not empty, as an empty one would
  // read as success.
  if (message.empty()) message = "error " + std::to_string(code);
  // FormatMessageW allocated the buffer, and `message` has its own copy by now.
  if (text != nullptr) (void)LocalFree(text);
  return message;
}

bool IdentityOfHandle(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  // The index is unique only within its volume. It comes in two halves, and the cast before the
  // shift makes room for the upper one: high 1 and low 2 give 0x100000002.
  identity = {information.dwVolumeSerialNumber,
              static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
  return true;
}

}  // namespace

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle != -1) (void)CloseHandle(Handle(handle));
  // Makes a second Close, such as the destructor's, do nothing.
  handle = -1;
}

Fault InputFile::Open(const std::string& path) {
  // Sharing only reads keeps others from writing or deleting the file while it is open, and makes
  // the open fail when someone already has it open for writing.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Saved before GetFileAttributesW can replace it. Opening a directory without the backup flag
    // fails with a general error, so the attributes are asked for a clearer reason.
    DWORD code = GetLastError();
    DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return directory ? "it is a directory" : SystemError(code);
  }
  // Names of devices and pipes can be opened as well; only disk files go on.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    (void)CloseHandle(file);
    return "it is not a regular file";
  }
  handle = Stored(file);
  return "";
}

bool InputFile::Size(uint64_t& size) const {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(Handle(handle), &length)) return false;
  size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

bool InputFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
  char* out = static_cast<char*>(buffer);
  while (length > 0) {
    OVERLAPPED at = {};
    // The position travels with the request, split in two: offset 0x100000010 becomes OffsetHigh 1
    // and Offset 0x10. The handle was not opened for overlapped use, so ReadFile still waits for
    // the data.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a 32-bit count, so a long read goes in steps of at most 1 GiB: 2.5 GiB needs
    // at least three.
    DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!ReadFile(Handle(handle), out, chunk, &got, &at) || got == 0) return false;
    out += got;
    offset += got;
    length -= got;
  }
  return true;
}

bool InputFile::Identity(FileIdentity& identity) const { return IdentityOfHandle(Handle(handle), identity); }

// Opened for no access at all, which any sharing mode allows; directories
// need the backup flag to be opened.
bool IdentityOf(const std::string& path, FileIdentity& identity) {
  HANDLE file = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = IdentityOfHandle(file, identity);
  (void)CloseHandle(file);
  return known;
}

OutputFile::~OutputFile() {
  if (handle != -1) (void)CloseHandle(Handle(handle));
}

Fault OutputFile::Create(const std::string& path, Mode mode) {
  // Share mode 0 keeps everyone else from opening the file until it is closed. CREATE_NEW fails on
  // an existing name, where CREATE_ALWAYS empties the old file.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr,
                            mode == NEW_ONLY ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemError();
  handle = Stored(file);
  return "";
}

Fault OutputFile::Write(const void* data, size_t length) {
  const char* in = static_cast<const char*>(data);
  while (length > 0) {
    // The same 1 GiB steps as in ReadAt, for WriteFile's 32-bit count.
    DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD put = 0;
    if (!WriteFile(Handle(handle), in, chunk, &put, nullptr) || put == 0) {
      return SystemError();
    }
    in += put;
    length -= put;
  }
  return "";
}

Fault OutputFile::Close() {
  if (handle == -1) return "";
  HANDLE file = Handle(handle);
  // Cleared first, so a failed CloseHandle is not repeated by the destructor.
  handle = -1;
  if (!CloseHandle(file)) return SystemError();
  return "";
}

Fault MoveOver(const std::string& from, const std::string& to) {
  // Copying is not allowed by these flags, so a move to another volume fails instead of turning
  // into a slow copy.
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return SystemError();
  }
  return "";
}

void RemoveFile(const std::string& path) { (void)DeleteFileW(Widen(path).c_str()); }

bool PathExists(const std::string& path) {
  // The attributes are those of a link itself, so a dangling one still counts as holding the name.
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Fault MakeDirectory(const std::string& path) {
  if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return "";
  // Saved because the attribute query below may change the last error.
  DWORD code = GetLastError();
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  // A directory already there is success; a file of that name keeps the fault of the creation.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "";
  return SystemError(code);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // Nothing is put after a drive's colon: C: and a name join to C:name, in the drive's current
  // directory, while a backslash would mean its root.
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/' || dir.back() == ':') return dir + name;
  return dir + "\\" + name;
}

std::string BaseName(const std::string& path) {
  // Both C:setup.exe and C:\dir\setup.exe give setup.exe.
  size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

Fault OwnExecutablePath(std::string& path) {
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, &wide[0], static_cast<DWORD>(wide.size()));
    if (length == 0) return SystemError();
    // On success the length leaves out the closing zero and so is below the buffer's size; a
    // length equal to it means the path was cut. A path of 300 units fails at 260 and fits at 520.
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(wide.size() * 2);  // cut short: try again with room to spare
  }
  std::string utf8 = Utf8FromWide(wide.data(), wide.size());
  if (utf8.empty()) return SystemError();
  path = utf8;
  return "";
}
