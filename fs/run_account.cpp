/*
 * Reads the process token to settle who runs the program: first the user's SID as text, then the
 * standing, which starts at kUser and is raised only by SYSTEM's SID or an elevated token. A
 * missing OpenProcessToken or GetTokenInformation counts as a system without tokens and succeeds;
 * once a token is open, an unreadable user is a failure.
 */
#include "fs/run_account.h"

#include <string.h>

#include "fs/ansi_string.h"
#include "fs/scoped_handle.h"
#include "fs/system_library.h"

const char SYSTEM_SID[] = "S-1-5-18";

namespace {

typedef BOOL(WINAPI* OpenProcessTokenFn)(HANDLE, DWORD, HANDLE*);
typedef BOOL(WINAPI* GetTokenInformationFn)(HANDLE, TOKEN_INFORMATION_CLASS, void*, DWORD, DWORD*);
typedef BOOL(WINAPI* ConvertSidToStringSidFn)(PSID, char**);

}  // namespace

bool SidText(PSID sid, char (&out)[SID_TEXT_SIZE]) {
  out[0] = '\0';
  auto toString = SystemFunction<ConvertSidToStringSidFn>(ADVAPI32, "ConvertSidToStringSidA");
  char* text = nullptr;
  if (toString == nullptr || !toString(sid, &text)) return false;
  // The text is a block the system allocated, so it is copied out before it is freed, whether or
  // not it fits.
  bool copied = CopyText(out, sizeof(out), text);
  (void)LocalFree(text);
  return copied;
}

bool QueryRunAccount(RunAccount& account) {
  // Set before the first return, so that each early exit leaves an unsecured kUser.
  account.standing = RunStanding::kUser;
  account.secured = false;
  account.userSid[0] = '\0';
  auto openToken = SystemFunction<OpenProcessTokenFn>(ADVAPI32, "OpenProcessToken");
  auto tokenInformation = SystemFunction<GetTokenInformationFn>(ADVAPI32, "GetTokenInformation");
  HANDLE opened = nullptr;
  if (openToken == nullptr || tokenInformation == nullptr) return true;
  if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) {
    return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;  // a system without security
  }
  ScopedKernelHandle token(opened);
  // TOKEN_USER only points to its SID, which the system writes behind it in the same buffer.
  union {
    TOKEN_USER user;
    unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } user;
  DWORD length = 0;
  // SidText leaves the SID empty when it fails.
  if (!tokenInformation(token.Get(), TokenUser, &user, sizeof(user), &length) ||
      !SidText(user.user.User.Sid, account.userSid)) {
    return false;
  }
  account.secured = true;
  // Before elevation existed there is no answer, and none is needed: every
  // program of the user then runs with all of the user's rights.
  TOKEN_ELEVATION elevation = {};
  // Tested first, since a SYSTEM token can report itself elevated too.
  if (strcmp(account.userSid, SYSTEM_SID) == 0) {
    account.standing = RunStanding::kSystem;
  } else if (tokenInformation(token.Get(), TokenElevation, &elevation, sizeof(elevation),
                              &length) &&
             elevation.TokenIsElevated != 0) {
    account.standing = RunStanding::kElevated;
  }
  return true;
}
