#include "payload/entry_name.h"

#include <stddef.h>

namespace {

size_t Length(const char16_t* text) {
  size_t length = 0;
  while (text[length] != u'\0') ++length;
  return length;
}

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsReserved(char16_t c) {
  for (char16_t reserved : u"\\/:*?\"<>|") {
    if (reserved != u'\0' && c == reserved) return true;
  }
  return false;
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// `stem` (of `length` units) is `word` in any letter case.
bool IsWord(const char16_t* stem, size_t length, const char* word) {
  size_t i = 0;
  for (; i < length && word[i] != '\0'; ++i) {
    if (AsciiUpper(stem[i]) != static_cast<char16_t>(word[i])) return false;
  }
  return i == length && word[i] == '\0';
}

bool IsDeviceDigit(char16_t c) {
  return (c >= u'1' && c <= u'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3;
}

// The stem is what precedes the first dot, without the blanks before it.
bool IsDeviceName(const char16_t* name) {
  size_t stem = 0;
  while (name[stem] != u'\0' && name[stem] != u'.') ++stem;
  while (stem > 0 && name[stem - 1] == u' ') --stem;
  const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : devices) {
    if (IsWord(name, stem, device)) return true;
  }
  return stem == 4 && (IsWord(name, 3, "COM") || IsWord(name, 3, "LPT")) && IsDeviceDigit(name[3]);
}

}  // namespace

EntryNameFault CheckEntryName(const char16_t* name) {
  const size_t length = Length(name);
  if (length == 0) return ENTRY_NAME_EMPTY;
  for (size_t i = 0; i < length; ++i) {
    if (IsControl(name[i])) return ENTRY_NAME_CONTROL_CHARACTER;
  }
  for (size_t i = 0; i < length; ++i) {
    if (IsReserved(name[i])) return ENTRY_NAME_RESERVED_CHARACTER;
  }
  if (name[length - 1] == u'.' || name[length - 1] == u' ') return ENTRY_NAME_TRAILING_DOT_OR_BLANK;
  if (IsDeviceName(name)) return ENTRY_NAME_DEVICE_NAME;
  return ENTRY_NAME_OK;
}
