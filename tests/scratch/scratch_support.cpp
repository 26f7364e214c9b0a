/*
 * Two fakes patched into this executable's imports note the access list given to CreateDirectoryA
 * and can hide the function that turns descriptor text into a descriptor. Descriptors caught at
 * creation and those read back from disk both go through DescribeAccess, so a test can compare
 * them as equal values. The recording, the steering flag and the real function pointers are shared
 * by the whole file, and constructing a ScopedDescriptorSeam sets them afresh. The remaining
 * helpers ask the token, the registry or the system directly and hand back plain values.
 */
#include "tests/scratch/scratch_support.h"

#include <sddl.h>
#include <string.h>

#include "tests/support/test_files.h"

namespace {

bool descriptorsOffered = true;
std::vector<AccessList> createdAccess;
decltype(&CreateDirectoryA) realCreateDirectory = nullptr;
decltype(&GetProcAddress) realGetProcAddress = nullptr;

BOOL WINAPI RecordingCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
  // Recorded before the real call, so a creation that then fails still leaves its entry.
  createdAccess.push_back(attributes != nullptr && attributes->lpSecurityDescriptor != nullptr
                              ? DescribeAccess(attributes->lpSecurityDescriptor)
                              : AccessList());
  return realCreateDirectory(path, attributes);
}

FARPROC WINAPI SteeredGetProcAddress(HMODULE module, LPCSTR name) {
  // A name with a zero high word is an ordinal, not a pointer. It has to be ruled out before
  // strcmp, which would otherwise read from an address such as 0x0010.
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && !descriptorsOffered &&
      strcmp(name, "ConvertStringSecurityDescriptorToSecurityDescriptorA") == 0) {
    return nullptr;
  }
  return realGetProcAddress(module, name);
}

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "(invalid)";
  std::string result = text;
  // The text was allocated by the system with LocalAlloc, so it is copied first and then released
  // with LocalFree.
  LocalFree(text);
  return result;
}

}  // namespace

AccessList DescribeAccess(PSECURITY_DESCRIPTOR descriptor) {
  AccessList list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) {
    return list;
  }
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) && owner != nullptr) {
    list.owner = SidText(owner);
  }
  // A descriptor can carry a null access list, which grants everyone access. It counts as not
  // present here, which also keeps the loop below from reading through a null pointer.
  list.present = present && acl != nullptr;
  list.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; list.present && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) break;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      // The placeholder keeps the entry's position and the total count, so a list with a denying
      // entry cannot compare equal to one without it.
      list.entries.push_back({"(not an allowing entry)", 0, 0});
      continue;
    }
    // The SID is stored inside the entry itself, beginning at SidStart, so that field's address
    // serves as the SID pointer.
    list.entries.push_back({SidText(&allowed->SidStart), allowed->Mask, allowed->Header.AceFlags});
  }
  return list;
}

AccessList ReadBackAccess(const std::string& path) {
  DWORD needed = 0;
  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // Called with no buffer only to learn the size; its failure is expected and the result ignored.
  GetFileSecurityA(path.c_str(), wanted, nullptr, 0, &needed);
  // At least one byte, so that data() points at something even when no size came back.
  std::vector<unsigned char> buffer(needed != 0 ? needed : 1);
  if (!GetFileSecurityA(path.c_str(), wanted, buffer.data(), needed, &needed)) {
    return AccessList();
  }
  return DescribeAccess(buffer.data());
}

std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  // TOKEN_USER holds just a pointer to the SID, whose bytes follow in the same buffer; hence the
  // extra room for the longest one.
  unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD length = 0;
  std::string sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &length)) {
    sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  }
  CloseHandle(token);
  return sid;
}

ScopedDescriptorSeam::ScopedDescriptorSeam(bool descriptorsAvailable)
    : createDirectory("KERNEL32.dll", "CreateDirectoryA",
                      reinterpret_cast<void*>(RecordingCreateDirectoryA)),
      procAddress("KERNEL32.dll", "GetProcAddress", reinterpret_cast<void*>(SteeredGetProcAddress)) {
  realCreateDirectory = createDirectory.Original<decltype(&CreateDirectoryA)>();
  realGetProcAddress = procAddress.Original<decltype(&GetProcAddress)>();
  descriptorsOffered = descriptorsAvailable;
  createdAccess.clear();
}

ScopedDescriptorSeam::~ScopedDescriptorSeam() = default;

// This refers to the shared vector: later creations append to it and the next seam empties it, so
// copy it to keep it longer.
const std::vector<AccessList>& ScopedDescriptorSeam::Created() const { return createdAccess; }

RunAccount AccountAs(TokenAnswer answer) {
  ScopedTokenAnswer steered(answer);
  RunAccount account;
  // Without the hook the query would describe the real token, so that case gets the same plain
  // user's account as a failed query.
  if (!steered.Hooked() || !QueryRunAccount(account)) {
    account.standing = RunStanding::kUser;
    account.secured = false;
    account.userSid[0] = '\0';
  }
  return account;
}

const char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string TakeRunOnceValue(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunOnceKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS) {
    return "";
  }
  char data[1024] = "";
  DWORD type = 0;
  // One byte short of the zeroed array, so a string stored in the registry without its terminator
  // still ends in a zero.
  DWORD size = sizeof(data) - 1;
  std::string value;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
      ERROR_SUCCESS) {
    value = type == REG_SZ ? data : "(not REG_SZ)";
    RegDeleteValueA(key, name.c_str());
  }
  RegCloseKey(key);
  return value;
}

std::string SystemDirectory() {
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, MAX_PATH);
  return std::string(system, length);
}
