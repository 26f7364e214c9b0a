// Support for the scratch directory's tests: access lists as they are
// compared, the descriptor seam, accounts as the token answers, the RunOnce
// value and the system directory.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "fs/run_account.h"
#include "tests/support/account_seam.h"
#include "tests/support/import_hook.h"
#include "tests/support/scratch_inputs.h"

// One allowing entry of a directory's access list.
struct AccessEntry {
  std::string sid;  // in its string form, S-1-5-18 and so on
  DWORD mask;
  unsigned flags;  // inheritance flags
  bool operator==(const AccessEntry& other) const {
    return sid == other.sid && mask == other.mask && flags == other.flags;
  }
};

// A descriptor's access list as the tests compare it.
struct AccessList {
  std::string owner;       // SID text; "" when the descriptor names none
  bool present = false;    // the descriptor has an access list
  bool isProtected = false;  // SE_DACL_PROTECTED: nothing inherited from the parent
  std::vector<AccessEntry> entries;
  bool operator==(const AccessList& other) const {
    return owner == other.owner && present == other.present && isProtected == other.isProtected &&
           entries == other.entries;
  }
};

AccessList DescribeAccess(PSECURITY_DESCRIPTOR descriptor);

// The owner and access list of the directory at `path` as the file system
// keeps them.
AccessList ReadBackAccess(const std::string& path);

// The string form of this process's user's SID.
std::string CurrentUserSid();

// Watches the creation of directories, and steers whether the system
// offers security descriptors at all.
class ScopedDescriptorSeam {
 public:
  explicit ScopedDescriptorSeam(bool descriptorsAvailable = true);
  ~ScopedDescriptorSeam();
  ScopedDescriptorSeam(const ScopedDescriptorSeam&) = delete;
  ScopedDescriptorSeam& operator=(const ScopedDescriptorSeam&) = delete;

  bool Hooked() const { return createDirectory.Hooked() && procAddress.Hooked(); }
  // The access lists CreateDirectoryA was given, one per call; an empty
  // one for a call without a descriptor.
  const std::vector<AccessList>& Created() const;

 private:
  ScopedImportHook createDirectory;
  ScopedImportHook procAddress;
};

// What QueryRunAccount finds with the token answering `answer`; the
// standing kUser and no SID when it finds nothing.
RunAccount AccountAs(TokenAnswer answer);

// The value `name` under HKCU's RunOnce key, deleted as it is read; "" when
// there is none.
std::string TakeRunOnceValue(const std::string& name);

// The system directory, without a closing backslash.
std::string SystemDirectory();
