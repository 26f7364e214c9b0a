#include "fs/protected_directory.h"

#include <windows.h>

#include "fs/security_descriptor.h"

namespace {

// FA: full access; 0x1200a9: read and execute (FILE_GENERIC_READ |
// FILE_GENERIC_EXECUTE); OICI: files and directories inside inherit it;
// S-1-3-4: OWNER RIGHTS.
const char kAdministration[] = "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

const char* UserEntries(RunStanding standing) {
  switch (standing) {
    case RunStanding::kElevated:
      return "(A;OICI;0x1200a9;;;%s)(A;OICI;0x1200a9;;;S-1-3-4)";
    case RunStanding::kSystem:
      return "";  // the user is SYSTEM
    default:
      return "(A;OICI;FA;;;%s)";
  }
}

}  // namespace

bool CreateProtectedDirectory(const char* path, const RunAccount& account) {
  // Without a descriptor of its own, the directory gets the default one.
  ScopedLocal descriptor;
  if (account.secured && DescriptorsOffered() &&
      !DescribeOwned(account, kAdministration, UserEntries(account.standing), descriptor)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.Get(), FALSE};
  return CreateDirectoryA(path, &attributes) != 0;
}
