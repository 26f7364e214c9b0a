// Strings the tests under the double-byte code page 932 share.
#pragma once

#include <string>

// One Shift-JIS character (U+8868) whose trail byte is 0x5C, the backslash:
// code that steps through a path byte by byte takes it for a separator.
inline const std::string kTrailBackslash = "\x95\x5C";

// One Shift-JIS character (U+793A) whose trail byte is no ASCII character.
inline const std::string kOtherDoubleByte = "\x8E\xA6";

// `text` written `count` times over.
inline std::string Repeat(const std::string& text, size_t count) {
  std::string repeated;
  for (size_t i = 0; i < count; ++i) repeated += text;
  return repeated;
}
