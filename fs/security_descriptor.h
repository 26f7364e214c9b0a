// Security descriptors for what the launcher creates: who owns it, and the
// descriptor itself from its text form.
#pragma once

#include <windows.h>

#include "fs/run_account.h"

// A block the system allocated with LocalAlloc, freed when it leaves scope.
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

// The owner, as SID text, that everything this run creates is given
// explicitly: Administrators when elevated (a token's default owner may be
// the user, and an owner may always rewrite the access list), SYSTEM as
// SYSTEM, the user otherwise.
const char* OwnerSid(const RunAccount& account);

// True when an object owned by `ownerSid` can only have been made by this
// run's kind of account or by one above it: the owner this run would set,
// or Administrators or SYSTEM, which no other user can name as owner.
bool IsTrustedOwner(const RunAccount& account, const char* ownerSid);

// Set when the system builds descriptors from text; where it does not, it
// has none to build.
bool DescriptorsOffered();

// The longest text, %s aside, that DescribeOwned takes for `common` or
// `userEntries`.
constexpr size_t kMaxEntries = 64;

// Builds into `descriptor` the protected descriptor owned by
// OwnerSid(account) whose access list is the SDDL entries `common`, then
// `userEntries` with its %s standing for the account's user; neither may be
// longer than kMaxEntries. False when the text is refused or the system
// builds no descriptors; `descriptor` then holds nothing.
bool DescribeOwned(const RunAccount& account, const char* common, const char* userEntries,
                   ScopedLocal& descriptor);
