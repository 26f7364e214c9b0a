// UTF-8 and UTF-16 (little-endian units), for the texts Windows resources
// hold. Conversions refuse what the other form cannot carry exactly.
#pragma once

#include <string>

// False when `utf8` is not valid UTF-8; `out` is unspecified then.
[[nodiscard]] bool Utf8ToUtf16(const std::string& utf8, std::u16string& out);
// Lone surrogates become U+FFFD, which keeps a listing readable.
std::string Utf16ToUtf8(const std::u16string& text);
