#include "launcher/guard.h"

#include <windows.h>

#include <aclapi.h>
#include <stdint.h>
#include <stdio.h>

#include "fs/run_account.h"
#include "fs/security_descriptor.h"
#include "fs/system_library.h"
#include "payload/payload_format.h"

namespace {

HANDLE guard;  // the event while held; static storage starts it out null

// FNV-1a: not secret, only different for different payloads.
__attribute__((noinline)) uint32_t Fold(uint32_t hash, const unsigned char* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// What tells this launcher's payload from any other: its footer, the
// directory of its entries, and the Adler-32 that closes each entry's
// stream, since two payloads may well have entries of the same names and
// sizes. Entries are taken in order up to the first that does not lie whole
// in the archive, which the extraction will refuse.
uint32_t PayloadIdentity(DiskFile& file, const PayloadArchive& found, const unsigned char* directory) {
  // The footer as the file holds it: the launcher runs on little-endian x86.
  const auto* footer = reinterpret_cast<const unsigned char*>(&found.footer);
  uint32_t identity = Fold(Fold(2166136261u, footer, FOOTER_SIZE), directory, found.directoryLength);
  for (uint32_t i = 0; i < found.footer.entryCount; ++i) {
    PayloadEntry entry = DecodeEntry(directory + i * ENTRY_RECORD_SIZE);
    unsigned char checksum[4];
    if (CheckEntryRange(found, entry) != PAYLOAD_OK || entry.packedSize < sizeof(checksum) ||
        !file.ReadAt(entry.offset + entry.packedSize - sizeof(checksum), sizeof(checksum), checksum)) {
      break;
    }
    identity = Fold(identity, checksum, sizeof(checksum));
  }
  return identity;
}

// Only the owner tells a launcher's event from one made to stop it: no other
// user can name this account, Administrators or SYSTEM as an owner. Where
// the owner cannot be read, the event is not trusted.
bool HasTrustedOwner(HANDLE event, const RunAccount& account) {
  if (!account.secured) return true;  // a system with one user and no owners
  typedef DWORD(WINAPI * GetSecurityInfoFn)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*,
                                            PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*);
  auto securityInfo = SystemFunction<GetSecurityInfoFn>(ADVAPI32, "GetSecurityInfo");
  PSID owner = nullptr;
  ScopedLocal descriptor;
  char ownerSid[SID_TEXT_SIZE];
  return securityInfo != nullptr &&
         securityInfo(event, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr,
                      reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive())) ==
             ERROR_SUCCESS &&
         SidText(owner, ownerSid) && IsTrustedOwner(account, ownerSid);
}

}  // namespace

bool TakeLauncherGuard(DiskFile& file, const PayloadArchive& found, const unsigned char* directory) {
  RunAccount account;
  if (!QueryRunAccount(account)) return true;  // the extraction fails on it
  const uint32_t identity = PayloadIdentity(file, found, directory);
  char name[MAX_PATH];
  static_assert(sizeof("Zanthic Tessaly ") + SID_TEXT_SIZE + 9 <= sizeof(name), "the name always fits");
  (void)_snprintf(name, sizeof(name), "Zanthic Tessaly %s %08x", account.userSid,
                  static_cast<unsigned>(identity));
  // Without a descriptor (a system that builds none, or knows no SIDs) the
  // token's defaults apply, and the owner is checked all the same.
  ScopedLocal descriptor;
  (void)DescribeOwned(account, "(A;;GA;;;SY)(A;;GA;;;BA)", "(A;;GA;;;%s)", descriptor);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.Get(), FALSE};
  // Never signalled or waited on: its name and owner alone mark a running
  // launcher.
  HANDLE event = CreateEventA(&attributes, FALSE, FALSE, name);
  if (event == nullptr) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    guard = event;
    return true;
  }
  bool ours = HasTrustedOwner(event, account);
  (void)CloseHandle(event);
  return !ours;
}

void ReleaseLauncherGuard() {
  (void)CloseHandle(guard);  // refuses null, when none is held
  guard = nullptr;
}
