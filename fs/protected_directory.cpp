#include "fs/protected_directory.h"

#include <windows.h>

#include <sddl.h>
#include <stdio.h>

#include "fs/scoped_handle.h"
#include "fs/system_library.h"

namespace {

const char kAdvapi[] = "advapi32.dll";

// A block the system allocated with LocalAlloc.
class ScopedLocal {
 public:
  ScopedLocal() = default;
  ~ScopedLocal() { (void)LocalFree(block); }
  ScopedLocal(const ScopedLocal&) = delete;
  ScopedLocal& operator=(const ScopedLocal&) = delete;

  void** Receive() { return &block; }
  void* Get() const { return block; }

 private:
  void* block = nullptr;
};

typedef BOOL(WINAPI* OpenProcessTokenFn)(HANDLE, DWORD, HANDLE*);
typedef BOOL(WINAPI* GetTokenInformationFn)(HANDLE, TOKEN_INFORMATION_CLASS, void*, DWORD, DWORD*);
typedef BOOL(WINAPI* ConvertSidToStringSidFn)(PSID, char**);
typedef BOOL(WINAPI* ConvertStringSecurityDescriptorFn)(const char*, DWORD, PSECURITY_DESCRIPTOR*,
                                                        ULONG*);

// The descriptor in SDDL for this process's user, in `sddl` (256 bytes).
bool DescribeProtection(char (&sddl)[256]) {
  auto openToken = SystemFunction<OpenProcessTokenFn>(kAdvapi, "OpenProcessToken");
  auto tokenInformation = SystemFunction<GetTokenInformationFn>(kAdvapi, "GetTokenInformation");
  auto sidToString = SystemFunction<ConvertSidToStringSidFn>(kAdvapi, "ConvertSidToStringSidA");
  HANDLE opened = nullptr;
  if (openToken == nullptr || tokenInformation == nullptr || sidToString == nullptr ||
      !openToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) {
    return false;
  }
  ScopedKernelHandle token(opened);
  union {
    TOKEN_USER user;
    unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } user;
  DWORD length = 0;
  ScopedLocal userSid;
  if (!tokenInformation(token.Get(), TokenUser, &user, sizeof(user), &length) ||
      !sidToString(user.user.User.Sid, reinterpret_cast<char**>(userSid.Receive()))) {
    return false;
  }
  // Systems that know no elevation give no answer: the user has all rights.
  TOKEN_ELEVATION elevation = {};
  bool elevated = tokenInformation(token.Get(), TokenElevation, &elevation, sizeof(elevation),
                                   &length) &&
                  elevation.TokenIsElevated != 0;
  // FA: full access; 0x1200a9: read and execute (FILE_GENERIC_READ |
  // FILE_GENERIC_EXECUTE). OICI: files and directories inside inherit it.
  int written = _snprintf(sddl, sizeof(sddl), "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;%s;;;%s)",
                          elevated ? "0x1200a9" : "FA", static_cast<char*>(userSid.Get()));
  return written > 0 && written < static_cast<int>(sizeof(sddl));
}

}  // namespace

bool CreateProtectedDirectory(const char* path) {
  auto fromString = SystemFunction<ConvertStringSecurityDescriptorFn>(
      kAdvapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA");
  if (fromString == nullptr) return CreateDirectoryA(path, nullptr) != 0;
  char sddl[256];
  ScopedLocal descriptor;
  if (!DescribeProtection(sddl) ||
      !fromString(sddl, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive()),
                  nullptr)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.Get(), FALSE};
  return CreateDirectoryA(path, &attributes) != 0;
}
