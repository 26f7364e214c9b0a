#include "packer/archive/name_rules.h"

#include <string.h>

#include "packer/archive/code_page.h"
#include "packer/host/utf16.h"
#include "packer/host/utf8.h"
#include "payload/entry_name.h"

namespace {

// Follows "the name"; indexed by EntryNameFault.
const char* const kFaultPhrases[] = {
    "",
    "is empty",
    "contains a control character",
    "contains one of \\ / : * ? \" < > |, which Windows does not allow in file names",
    "ends in a dot or a blank, which Windows strips from file names",
    "is a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension)",
};
static_assert(sizeof(kFaultPhrases) / sizeof(kFaultPhrases[0]) == ENTRY_NAME_DEVICE_NAME + 1,
              "a phrase for every fault");

// The launcher's rules (entry_name.h), judged on the UTF-16 form of valid
// UTF-8 `text`, the form the launcher judges too.
std::string FirstBrokenRule(const std::string& text) {
  std::u16string wide;
  if (!Utf8ToUtf16(text, wide)) return "is not valid UTF-8";
  return kFaultPhrases[CheckEntryName(wide.c_str())];
}

}  // namespace

// The character rules come before the conversion, so that a name breaking
// one gets the same message whichever host converts it.
Fault CheckNameToPack(const std::string& utf8, unsigned codePage, EntryName& name) {
  name.text = utf8;
  name.encoded.clear();
  if (!IsValidUtf8(utf8)) return "is not valid UTF-8";
  std::string broken = FirstBrokenRule(utf8);
  if (!broken.empty()) return broken;
  if (!EncodeName(utf8, codePage, name.encoded)) {
    return "has a character that code page " + std::to_string(codePage) + " cannot hold exactly";
  }
  if (name.encoded.size() <= ENTRY_NAME_SIZE - 1) return "";
  return "is longer than " + std::to_string(ENTRY_NAME_SIZE - 1) + " bytes in the target code page";
}

Fault CheckStoredName(const PayloadEntry& record, unsigned codePage, EntryName& name) {
  char stored[ENTRY_NAME_SIZE];
  bool terminated = CopyEntryName(record, stored);
  name.encoded = terminated ? stored : std::string(record.name, ENTRY_NAME_SIZE);
  name.text = name.encoded;
  if (!terminated) return "has no terminating NUL in its 64 bytes";
  if (name.encoded.empty()) return kFaultPhrases[ENTRY_NAME_EMPTY];
  if (!DecodeName(name.encoded, codePage, name.text)) {
    return "holds bytes that are not characters of code page " + std::to_string(codePage);
  }
  return FirstBrokenRule(name.text);
}

bool NameSet::Add(const EntryName& name, size_t index, size_t& earlier) {
  auto inserted = indexByUpperCase.emplace(UpperCase(name.text), index);
  if (inserted.second) return true;
  earlier = inserted.first->second;
  return false;
}
