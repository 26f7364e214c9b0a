/*
 * Turns an account into an owner SID and an SDDL text, which advapi32 converts into a descriptor.
 * OwnerSid alone maps a standing to an owner, so the owner DescribeOwned writes is the one
 * IsTrustedOwner compares first.
 */
#include "fs/security_descriptor.h"

#include <sddl.h>
#include <stdio.h>
#include <string.h>

#include "fs/system_library.h"

namespace {

const char kAdministratorsSid[] = "S-1-5-32-544";

typedef BOOL(WINAPI* ConvertStringSecurityDescriptorFn)(const char*, DWORD, PSECURITY_DESCRIPTOR*,
                                                        ULONG*);

ConvertStringSecurityDescriptorFn FromTextFunction() {
  return SystemFunction<ConvertStringSecurityDescriptorFn>(
      ADVAPI32, "ConvertStringSecurityDescriptorToSecurityDescriptorA");
}

}  // namespace

const char* OwnerSid(const RunAccount& account) {
  if (account.standing == RunStanding::kElevated) return kAdministratorsSid;
  return account.standing == RunStanding::kSystem ? SYSTEM_SID : account.userSid;
}

bool IsTrustedOwner(const RunAccount& account, const char* ownerSid) {
  const char* const trusted[] = {OwnerSid(account), kAdministratorsSid, SYSTEM_SID};
  for (const char* sid : trusted) {
    // An unsecured account has an empty userSid; without the first test, an owner with no SID text
    // would match it.
    if (ownerSid[0] != '\0' && strcmp(ownerSid, sid) == 0) return true;
  }
  return false;
}

bool DescriptorsOffered() { return FromTextFunction() != nullptr; }

bool DescribeOwned(const RunAccount& account, const char* common, const char* userEntries,
                   ScopedLocal& descriptor) {
  // Both always fit: a SID's text is shorter than SID_TEXT_SIZE, and the
  // entries this code passes are short (kMaxEntries).
  char user[SID_TEXT_SIZE + kMaxEntries];
  // At most 5 fixed characters, 191 of owner, 64 of common entries and 255 of user entries: 515 of
  // 576 bytes. The P after "D:" keeps the parent's inheritable entries out.
  char sddl[2 * SID_TEXT_SIZE + 3 * kMaxEntries];
  (void)_snprintf(user, sizeof(user), userEntries, account.userSid);
  (void)_snprintf(sddl, sizeof(sddl), "O:%sD:P%s%s", OwnerSid(account), common, user);
  auto fromText = FromTextFunction();
  return fromText != nullptr &&
         fromText(sddl, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive()),
                  nullptr);
}
