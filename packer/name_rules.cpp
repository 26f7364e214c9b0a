#include "packer/name_rules.h"

#include <stdio.h>
#include <string.h>

#include "packer/code_page.h"

namespace {

bool IsEmpty(const EntryName& name) { return name.text.empty(); }

// C0 controls, DEL and the C1 controls U+0080-U+009F (C2 80 to C2 9F in
// UTF-8), which 1252 carries as undefined bytes on Windows.
bool HasControlCharacter(const EntryName& name) {
  const std::string& text = name.text;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

// In UTF-8 an ASCII byte is always a character of its own, so a byte search
// is exact here.
bool HasReservedCharacter(const EntryName& name) {
  return name.text.find_first_of("\\/:*?\"<>|") != std::string::npos;
}

bool EndsInDotOrBlank(const EntryName& name) {
  return !name.text.empty() && (name.text.back() == '.' || name.text.back() == ' ');
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Windows opens the device, not a file, for these names whatever extension
// follows, and it ignores blanks before the extension. It reserves COM and
// LPT with the superscript digits too.
bool IsDeviceName(const EntryName& name) {
  std::string stem = name.text.substr(0, name.text.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsIgnoringAsciiCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  std::string prefix = stem.substr(0, 3);
  if (!EqualsIgnoringAsciiCase(prefix, "COM") && !EqualsIgnoringAsciiCase(prefix, "LPT")) return false;
  std::string digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

struct NameRule {
  bool (*breaks)(const EntryName& name);
  const char* phrase;  // follows "the name"
};

const NameRule kNameRules[] = {
    {IsEmpty, "is empty"},
    {HasControlCharacter, "contains a control character"},
    {HasReservedCharacter,
     "contains one of \\ / : * ? \" < > |, which Windows does not allow in file names"},
    {EndsInDotOrBlank, "ends in a dot or a blank, which Windows strips from file names"},
    {IsDeviceName,
     "is a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension)"},
};

constexpr char kTooLong[] = "is longer than 63 bytes in the target code page";

std::string FirstBrokenRule(const EntryName& name) {
  for (const NameRule& rule : kNameRules) {
    if (rule.breaks(name)) return rule.phrase;
  }
  return "";
}

}  // namespace

// The character rules come before the conversion, so that a name breaking
// one gets the same message whichever host converts it.
std::string CheckNameToPack(const std::string& utf8, unsigned codePage, EntryName& name) {
  name.text = utf8;
  name.encoded.clear();
  if (!IsValidUtf8(utf8)) return "is not valid UTF-8";
  std::string broken = FirstBrokenRule(name);
  if (!broken.empty()) return broken;
  if (!EncodeName(utf8, codePage, name.encoded)) {
    return "has a character that code page " + std::to_string(codePage) + " cannot hold exactly";
  }
  return name.encoded.size() > ENTRY_NAME_SIZE - 1 ? kTooLong : "";
}

std::string CheckStoredName(const PayloadEntry& record, unsigned codePage, EntryName& name) {
  char stored[ENTRY_NAME_SIZE];
  bool terminated = CopyEntryName(record, stored);
  name.encoded = terminated ? stored : std::string(record.name, ENTRY_NAME_SIZE);
  name.text = name.encoded;
  if (!terminated) return "has no terminating NUL in its 64 bytes";
  if (name.encoded.empty()) return "is empty";
  if (!IsBareEntryName(stored, LeadBytesOf(codePage))) {
    return "is not a bare file name, so the launcher refuses it";
  }
  if (!DecodeName(name.encoded, codePage, name.text)) {
    return "holds bytes that are not characters of code page " + std::to_string(codePage);
  }
  return FirstBrokenRule(name);
}

bool NameSet::Add(const EntryName& name, size_t index, size_t& earlier) {
  auto inserted = indexByUpperCase.emplace(UpperCase(name.text), index);
  if (inserted.second) return true;
  earlier = inserted.first->second;
  return false;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    std::string character = text.substr(i, length);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !IsValidUtf8(character)) ||
        HasControlCharacter({character, ""})) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
      out += escaped;
      ++i;
      continue;
    }
    out += character;
    i += length;
  }
  return out + "\"";
}
