// The version resource (VS_VERSIONINFO): its fixed numbers, one string
// table and the translation list, read from a stub and written back.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "packer/host/byte_buffer.h"
#include "packer/host/fault.h"

struct VersionInfo {
  // VS_FIXEDFILEINFO after its signature and structure version: file
  // version (most, least significant), product version, flags mask, flags,
  // OS, type, subtype, date (most, least significant).
  uint32_t fixed[11] = {0, 0, 0, 0, 0x3F, 0, 0x40004 /* VOS_NT_WINDOWS32 */, 1 /* VFT_APP */, 0, 0, 0};
  std::u16string tableKey = u"040904B0";  // language and code page of the strings, in hex
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  std::vector<uint32_t> translations = {0x04B00409};  // English (United States), Unicode
};

enum { FIXED_FILE_VERSION = 0, FIXED_PRODUCT_VERSION = 2 };

// Reads a version resource. "" or the fault; `info` unspecified then.
[[nodiscard]] Fault ReadVersionInfo(const Bytes& data, VersionInfo& info);

// Writes the resource. False when it would exceed the 65535 bytes that its
// length fields can count; `data` unspecified then.
[[nodiscard]] bool WriteVersionInfo(const VersionInfo& info, Bytes& data);

// Sets string `key`, replacing a string of that key or adding one at the end.
void SetVersionString(VersionInfo& info, const std::u16string& key, const std::u16string& value);

// "1", "1.2", "1.2.3" or "1.2.3.4", each part a decimal from 0 to 65535, as
// the two 32-bit halves of a version (missing parts are 0). False for any
// other text; the halves unchanged then.
[[nodiscard]] bool ParseDottedVersion(const std::string& text, uint32_t& most, uint32_t& least);

// "1.2.3.4" from the two halves.
std::string DottedVersion(uint32_t most, uint32_t least);
