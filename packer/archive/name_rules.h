// The rules an entry name keeps so that the launcher can create it as a file
// of that very name in its scratch directory, on any Windows.
#pragma once

#include <map>
#include <string>

#include "packer/host/fault.h"
#include "payload/payload_format.h"

struct EntryName {
  std::string text;     // UTF-8: the character rules apply here, messages show it
  std::string encoded;  // the bytes of the name field, in the target code page
};

// For packing: converts `utf8` (a file's base name) into `codePage` and
// checks it. Returns the first rule broken, as a phrase that follows "the
// name", or "" when the name is fine; `name` is filled in either case as far
// as the conversion went.
[[nodiscard]] Fault CheckNameToPack(const std::string& utf8, unsigned codePage, EntryName& name);

// For reading: the name stored in `record`, judged as the launcher judges
// it: terminated within its 64 bytes, every byte part of a character of
// `codePage`, then the rules of payload/entry_name.h. Same result as
// CheckNameToPack; `name.text` holds a printable form when the bytes do not
// convert.
[[nodiscard]] Fault CheckStoredName(const PayloadEntry& record, unsigned codePage, EntryName& name);

// Names compared as Windows file systems compare them: without regard to case.
class NameSet {
 public:
  // Adds `name` as entry `index`. False when an entry of the same name in
  // another letter case was added before; `earlier` is then its index.
  bool Add(const EntryName& name, size_t index, size_t& earlier);

 private:
  std::map<std::string, size_t> indexByUpperCase;
};
