/*
 * Code that looks up GetTokenInformation at run time is handed a fake, because this executable's
 * import of GetProcAddress is replaced for the scope of an object. The fake refuses some queries
 * and otherwise calls the real function and rewrites its result, guided by one answer shared by
 * the file. Scopes save and restore that answer, so they must end in reverse order of their
 * creation. A caller that keeps the looked-up pointer goes on reaching the fake afterwards, with
 * the restored answer.
 */
#include "tests/support/account_seam.h"

#include <string.h>

namespace {

TokenAnswer answer = TokenAnswer::kUser;
FARPROC(WINAPI* realGetProcAddress)(HMODULE, LPCSTR) = nullptr;
BOOL(WINAPI* realGetTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD,
                                      PDWORD) = nullptr;

SID_IDENTIFIER_AUTHORITY kNtAuthority = {SECURITY_NT_AUTHORITY};

BOOL WINAPI SteeredGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info,
                                       DWORD length, PDWORD returned) {
  if (kind == TokenUser && answer == TokenAnswer::kUnreadable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (kind == TokenElevation && answer == TokenAnswer::kNoElevation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!realGetTokenInformation(token, kind, info, length, returned)) return FALSE;
  if (kind == TokenElevation) {
    // kNoElevation has already returned, so of the remaining answers only kUser reads as not
    // elevated.
    static_cast<TOKEN_ELEVATION*>(info)->TokenIsElevated = answer != TokenAnswer::kUser;
  }
  if (kind == TokenUser && answer == TokenAnswer::kSystem) {
    // S-1-5-18 in the caller's buffer, after the TOKEN_USER that points at it.
    auto* user = static_cast<TOKEN_USER*>(info);
    auto* sid = reinterpret_cast<SID*>(user + 1);
    // SID as declared has room for one subauthority, which is all S-1-5-18 needs. The check comes
    // before the first write past the TOKEN_USER.
    if (length < sizeof(TOKEN_USER) + sizeof(SID)) return FALSE;
    sid->Revision = SID_REVISION;
    sid->SubAuthorityCount = 1;
    sid->IdentifierAuthority = kNtAuthority;
    sid->SubAuthority[0] = SECURITY_LOCAL_SYSTEM_RID;
    user->User.Sid = sid;
  }
  return TRUE;
}

FARPROC WINAPI SteeredGetProcAddress(HMODULE module, LPCSTR name) {
  FARPROC found = realGetProcAddress(module, name);
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0 || strcmp(name, "GetTokenInformation") != 0 ||
      found == nullptr) {
    return found;
  }
  // Stored before the fake is handed out, so the fake has a real function to pass its queries to.
  realGetTokenInformation = reinterpret_cast<decltype(realGetTokenInformation)>(
      reinterpret_cast<void*>(found));
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SteeredGetTokenInformation));
}

}  // namespace

ScopedTokenAnswer::ScopedTokenAnswer(TokenAnswer given)
    : previous(answer),
      previousGetProcAddress(reinterpret_cast<void*>(realGetProcAddress)),
      hook("KERNEL32.dll", "GetProcAddress", reinterpret_cast<void*>(&SteeredGetProcAddress)) {
  // Nested in another of these, the slot already holds this fake.
  if (hook.Original<void*>() != reinterpret_cast<void*>(&SteeredGetProcAddress)) {
    // Taking the fake for the real function here would make it call itself without end.
    realGetProcAddress = hook.Original<decltype(realGetProcAddress)>();
  }
  answer = given;
}

ScopedTokenAnswer::~ScopedTokenAnswer() {
  answer = previous;
  realGetProcAddress = reinterpret_cast<decltype(realGetProcAddress)>(previousGetProcAddress);
}
