#include "fs/short_path.h"

#include <string.h>

#include "fs/ansi_string.h"
#include "fs/paths.h"
#include "fs/scoped_handle.h"

namespace {

// The directory whose item was asked for last, in both forms; each ends in
// a backslash.
struct DirectoryForms {
  char longForm[MAX_PATH];
  char shortForm[MAX_PATH];
};
DirectoryForms lastDirectory;

bool LookUpWhole(const char* path, char (&shortPath)[MAX_PATH]) {
  DWORD length = GetShortPathNameA(path, shortPath, MAX_PATH);
  return length != 0 && length < MAX_PATH;
}

// Remembers `directory` with the short form that `itemShortPath`, the short
// form of one of its items, begins with: GetShortPathNameA converts each
// component on its own.
void RememberDirectory(const char* directory, const char* itemShortPath) {
  lastDirectory.longForm[0] = '\0';
  char* cut = lastDirectory.shortForm;
  if (!CopyWithoutClosingBackslash(cut, MAX_PATH, itemShortPath)) return;
  char* separator = FindLastChar(cut, '\\');
  if (separator == nullptr) return;
  separator[1] = '\0';
  (void)CopyText(lastDirectory.longForm, MAX_PATH, directory);  // fits: it came from a MAX_PATH buffer
}

// The directory entry of `item` alone: `item` holds no wildcard.
bool FindItem(const char* item, WIN32_FIND_DATAA& found) {
  ScopedFindHandle find(FindFirstFileA(item, &found));
  return find.IsValid();
}

// A forward slash separates components too, so the text after the last
// backslash would not be the item's name.
bool IsLookedUpWhole(const char* name) {
  return name[0] == '\0' || IsDotName(name) ||
         FindChar(name, '*') != nullptr || FindChar(name, '?') != nullptr ||
         FindChar(name, '/') != nullptr;
}

}  // namespace

bool GetShortForm(const char* path, char (&shortPath)[MAX_PATH]) {
  // `item` is `path` without a closing backslash; the directory that holds
  // it runs up to `name`.
  char item[MAX_PATH];
  char* closing = nullptr;
  char* separator = nullptr;
  if (CopyText(item, MAX_PATH, path)) {
    closing = FindClosingBackslash(item);
    if (closing != nullptr) *closing = '\0';
    separator = FindLastChar(item, '\\');
  }
  if (separator == nullptr || IsLookedUpWhole(separator + 1)) return LookUpWhole(path, shortPath);

  // The directory alone, while the first byte of the name is set aside.
  char* name = separator + 1;
  const char first = *name;
  *name = '\0';
  if (strcmp(lastDirectory.longForm, item) != 0) {
    if (!LookUpWhole(path, shortPath)) return false;
    RememberDirectory(item, shortPath);
    return true;
  }
  *name = first;
  WIN32_FIND_DATAA found;
  if (!FindItem(item, found)) return false;
  // An item whose name is a valid 8.3 name has no short name of its own.
  const char* shortName = found.cAlternateFileName[0] != '\0' ? found.cAlternateFileName : found.cFileName;
  return CopyText(shortPath, MAX_PATH, lastDirectory.shortForm) && AppendText(shortPath, MAX_PATH, shortName) &&
         (closing == nullptr || AppendText(shortPath, MAX_PATH, "\\"));
}
