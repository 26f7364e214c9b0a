/*
 * Decodes the registry's list of queued moves into source and target pairs, from which two filters
 * pick the deletions, the pairs with an empty target. The registry is read anew at each call, so a
 * result is a snapshot.
 */
#include "tests/support/pending_renames.h"

#include <windows.h>

#include <string.h>

#include "tests/support/test_files.h"

namespace {

std::string StripNtPrefix(const std::string& path) {
  return path.compare(0, 4, "\\??\\") == 0 ? path.substr(4) : path;
}

}  // namespace

std::vector<PendingRename> ReadPendingRenames() {
  std::vector<PendingRename> renames;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return renames;
  }
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    // The two spare zero bytes keep c_str() terminated even if the stored data is not.
    std::string data(size + 2, '\0');
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                     reinterpret_cast<BYTE*>(&data[0]), &size);
    std::vector<std::string> strings;
    // An empty string where a source is due ends the list. For a deletion of `C:\a`, the prefixed
    // source takes eight characters and a NUL, so `at` is 9, and the NUL there is taken as the
    // target.
    for (size_t at = 0; at < size && data[at] != '\0';) {
      std::string item = data.c_str() + at;
      at += item.size() + 1;
      strings.push_back(item);
      // A deletion's target is an empty string.
      if (strings.size() % 2 == 1 && at < size && data[at] == '\0') {
        strings.push_back("");
        ++at;
      }
    }
    // A source left without a target is dropped.
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
      renames.push_back({StripNtPrefix(strings[i]), StripNtPrefix(strings[i + 1])});
    }
  }
  RegCloseKey(key);
  return renames;
}

std::vector<std::string> PendingDeletionsUnder(const std::string& prefix) {
  std::vector<std::string> deletions;
  for (const PendingRename& rename : ReadPendingRenames()) {
    if (rename.target.empty() && _strnicmp(rename.source.c_str(), prefix.c_str(), prefix.size()) == 0) {
      deletions.push_back(rename.source);
    }
  }
  return deletions;
}

std::vector<std::string> PendingDeletionsBeneath(const std::string& dir) {
  const std::string prefixes[] = {ShortPath(dir), dir};
  std::vector<std::string> deletions;
  for (const PendingRename& rename : ReadPendingRenames()) {
    for (const std::string& prefix : prefixes) {
      // An empty prefix would match every deletion, so it is skipped.
      if (!prefix.empty() && rename.target.empty() &&
          _strnicmp(rename.source.c_str(), prefix.c_str(), prefix.size()) == 0) {
        deletions.push_back(rename.source);
        // Both forms can match the same source, which must be listed only once.
        break;
      }
    }
  }
  return deletions;
}
