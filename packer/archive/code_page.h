// Entry names in the launcher's ANSI code page. The packer works in UTF-8,
// the host's own encoding, and converts a name only where it enters or
// leaves an archive's 64-byte name field.
#pragma once

#include <string>

#include "payload/payload_format.h"

constexpr unsigned DEFAULT_CODE_PAGE = 1252;

// True for the ANSI code pages of Windows (874, 932, 936, 949, 950 and
// 1250-1258) that the host can convert. Other code pages are never a
// system's ANSI code page, so the launcher would never read names in them.
bool IsSupportedCodePage(unsigned codePage);

// Converts `utf8` into `codePage` exactly. False when it is not valid UTF-8
// or when a character has no exact counterpart: a best-fit substitute, such
// as 0x5C for the yen sign in 932, would pack a file under another name.
// `encoded` is unchanged on failure.
[[nodiscard]] bool EncodeName(const std::string& utf8, unsigned codePage, std::string& encoded);

// Converts a stored name back into UTF-8. False when `encoded` holds bytes
// that are no characters of `codePage`; `utf8` is unchanged then.
[[nodiscard]] bool DecodeName(const std::string& encoded, unsigned codePage, std::string& utf8);

// The name with its letters in upper case, for comparing names the way
// Windows file systems do. `utf8` must be valid UTF-8.
std::string UpperCase(const std::string& utf8);

// The launcher's double-byte test for names in `codePage`, for
// IsInstallerName: null for a single-byte code page. Supported code pages only.
LeadBytePredicate LeadBytesOf(unsigned codePage);
