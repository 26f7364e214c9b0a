#include "payload/entry_name.h"

#include <stddef.h>
#include <stdint.h>

namespace {

// Three or four letters packed into one number, ASCII letters in upper
// case; 0 for a unit that is no ASCII letter.
template <class Unit>
uint32_t UpperLetters(const Unit* text, size_t count) {
  uint32_t packed = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]) & ~0x20u;
    if (c < 'A' || c > 'Z' || static_cast<uint32_t>(text[i]) > 'z') return 0;
    packed = packed << 8 | c;
  }
  return packed;
}

constexpr uint32_t Letters(const char (&word)[4]) {
  return static_cast<uint32_t>(word[0]) << 16 | static_cast<uint32_t>(word[1]) << 8 |
         static_cast<uint32_t>(word[2]);
}

// The stem is what precedes the first dot, without the blanks before it.
template <class Unit>
bool IsDeviceName(const Unit* name) {
  size_t stem = 0;
  while (name[stem] != 0 && name[stem] != '.') ++stem;
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  if (stem != 3 && stem != 4) return false;
  const uint32_t letters = UpperLetters(name, 3);
  if (stem == 3) {
    return letters == Letters("CON") || letters == Letters("PRN") || letters == Letters("AUX") ||
           letters == Letters("NUL");
  }
  const uint32_t digit = static_cast<uint32_t>(name[3]);
  return (letters == Letters("COM") || letters == Letters("LPT")) &&
         ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

// The characters Windows reserves in names, all of them ASCII.
bool IsReservedCharacter(uint32_t c) {
  for (const char* reserved = "\\/:*?\"<>|"; *reserved != '\0'; ++reserved) {
    if (c == static_cast<unsigned char>(*reserved)) return true;
  }
  return false;
}

template <class Unit>
EntryNameFault Check(const Unit* name) {
  bool control = false;
  bool reserved = false;
  size_t length = 0;
  for (; name[length] != 0; ++length) {
    const uint32_t c = static_cast<uint32_t>(name[length]);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) control = true;
    if (IsReservedCharacter(c)) reserved = true;
  }
  if (length == 0) return ENTRY_NAME_EMPTY;
  if (control) return ENTRY_NAME_CONTROL_CHARACTER;
  if (reserved) return ENTRY_NAME_RESERVED_CHARACTER;
  if (name[length - 1] == '.' || name[length - 1] == ' ') return ENTRY_NAME_TRAILING_DOT_OR_BLANK;
  return IsDeviceName(name) ? ENTRY_NAME_DEVICE_NAME : ENTRY_NAME_OK;
}

}  // namespace

EntryNameFault CheckEntryName(const char16_t* name) { return Check(name); }

EntryNameFault CheckEntryName(const wchar_t* name) { return Check(name); }
