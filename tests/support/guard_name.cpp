/*
 * The guard's name is worked out from a launcher's bytes, and an event can be created under it
 * with a chosen descriptor. A single FNV-1a hash runs through the footer, the directory and the
 * tail of each entry's stream, so the order of the folds is part of the result.
 */
#include "tests/support/guard_name.h"

#include <sddl.h>
#include <stdio.h>
#include <string.h>

namespace {

uint32_t ReadLittleEndian(const Bytes& bytes, size_t at) {
  // The top byte is widened to unsigned first, since 0x80 shifted by 24 does not fit an int. The
  // caller makes sure that four bytes are there.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

std::string UserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD length = 0;
  std::string sid;
  char* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &length) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

std::string GuardEventName(const Bytes& launcher, const std::string& sid) {
  if (launcher.size() < 16) return "";
  const size_t footer = launcher.size() - 16;
  const uint64_t entries = ReadLittleEndian(launcher, footer + 4);
  const uint64_t directory = ReadLittleEndian(launcher, footer + 8);
  // Worked in 64 bits, so a huge entry count cannot wrap round and pass. A directory ending
  // exactly at the footer is accepted.
  if (directory + entries * 76 > footer) return "";
  uint32_t hash = 2166136261u;
  auto fold = [&hash, &launcher](size_t from, size_t length) {
    for (size_t i = from; i < from + length; ++i) hash = (hash ^ launcher[i]) * 16777619u;
  };
  fold(footer, 16);
  fold(static_cast<size_t>(directory), static_cast<size_t>(entries * 76));
  for (uint64_t i = 0; i < entries; ++i) {
    const size_t record = static_cast<size_t>(directory + i * 76);
    const uint64_t offset = ReadLittleEndian(launcher, record);
    const uint64_t packedSize = ReadLittleEndian(launcher, record + 4);
    // A stream shorter than four bytes has no tail to fold. For offset 100 and packed size 20, the
    // bytes folded are 116 to 119.
    if (packedSize < 4 || offset + packedSize > footer) break;
    fold(static_cast<size_t>(offset + packedSize - 4), 4);
  }
  char digits[9];
  snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(hash));
  return "Zanthic Tessaly " + sid + " " + digits;
}

HANDLE CreateEventWithDescriptor(const std::string& name, const std::string& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  HANDLE event = CreateEventA(&attributes, FALSE, FALSE, name.c_str());
  // Read at once, because LocalFree or another call could replace it.
  DWORD error = GetLastError();
  LocalFree(descriptor);
  // For a name already in use CreateEventA opens the existing event and ignores the descriptor
  // passed, so that handle is of no use here.
  if (event != nullptr && error == ERROR_ALREADY_EXISTS) {
    CloseHandle(event);
    return nullptr;
  }
  return event;
}
