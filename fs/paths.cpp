#include "fs/paths.h"

#include <windows.h>

#include <string.h>

#include "fs/ansi_string.h"
#include "fs/exact_names.h"
#include "fs/scoped_handle.h"

namespace {

// Builds `head` + `name` + `tail` into a zero-filled MAX_PATH buffer; false
// when the whole path would not fit.
bool JoinPath(char (&out)[MAX_PATH], const char* head, const char* name, const char* tail) {
  memset(out, 0, sizeof(out));
  return CopyText(out, sizeof(out), head) && AppendText(out, sizeof(out), name) &&
         AppendText(out, sizeof(out), tail);
}

// Only a directory known not to be a reparse point is descended into: a
// junction planted under %TEMP% must not lead the deletion elsewhere. The
// link is asked about by its own name: with a closing backslash the system
// reports the attributes of the directory it points to.
bool IsPlainDirectory(const char* path) {
  char item[MAX_PATH];
  if (!CopyText(item, sizeof(item), path)) return false;
  char* closing = FindClosingBackslash(item);
  if (closing != nullptr && static_cast<unsigned>(closing - item) >= GetPathRootLength(item)) *closing = '\0';
  DWORD attributes = GetFileAttributesA(item);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The name is taken only in an ANSI form that names the item exactly, its
// own or its short one (exact_names.h): a best fit can turn a character the
// code page lacks into a separator (U+FF3C into '\\' under 1252, U+00A5
// under 932), and the name would then lead out of the directory. False for
// an item that has no such name.
bool FillEntry(const WIN32_FIND_DATAW& found, DirectoryEntry& entry) {
  entry.size = found.nFileSizeLow;
  static_assert(ENTRY_READONLY == FILE_ATTRIBUTE_READONLY && ENTRY_HIDDEN == FILE_ATTRIBUTE_HIDDEN &&
                    ENTRY_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY,
                "the entry's flags are the system's attribute bits");
  entry.flags = found.dwFileAttributes & (ENTRY_READONLY | ENTRY_HIDDEN | ENTRY_DIRECTORY);
  memset(entry.name, 0, sizeof(entry.name));
  return ToAnsiExactly(found.cFileName, entry.name) ||
         (found.cAlternateFileName[0] != L'\0' && ToAnsiExactly(found.cAlternateFileName, entry.name));
}

int DeleteTreeItem(const DirectoryEntry* entry, void* context);

// Returns non-zero when the subdirectory stayed, which ends the walk of its
// parent: the parent cannot be removed while it is there.
int DeleteSubdirectory(const DeleteTreeContext& tree, const char* name) {
  if (IsDotName(name)) return 0;
  char sub[MAX_PATH];
  if (!JoinPath(sub, tree.dir, name, "\\")) return 1;
  if (IsPlainDirectory(sub)) {
    DeleteTreeContext inner = {sub, tree.flags};
    (void)EnumerateDirectory(sub, "*", DeleteTreeItem, &inner, 1);
  }
  return RemoveDirectoryA(sub) ? 0 : 1;
}

void DeleteTreeFile(const DeleteTreeContext& tree, const char* name) {
  char full[MAX_PATH];
  if (!JoinPath(full, tree.dir, name, "")) return;
  if (tree.flags & DELETE_CLEAR_ATTRIBUTES) (void)SetFileAttributesA(full, FILE_ATTRIBUTE_NORMAL);
  (void)DeleteFileA(full);  // a file that stays does not stop the walk
}

int DeleteTreeItem(const DirectoryEntry* entry, void* context) {
  const DeleteTreeContext& tree = *static_cast<const DeleteTreeContext*>(context);
  if (entry->flags & ENTRY_DIRECTORY) return DeleteSubdirectory(tree, entry->name);
  DeleteTreeFile(tree, entry->name);
  return 0;
}

}  // namespace

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

unsigned GetPathRootLength(const char* path) {
  size_t length = strlen(path);
  if (length < 2) return 0;
  if (path[1] == ':') return path[2] == '\\' ? 3 : 2;
  if (path[0] != '\\' || path[1] != '\\') return 0;
  const char* rest = path + 2;
  for (int part = 0; part < 2; ++part) {  // server, then share
    const char* slash = FindChar(rest, '\\');
    if (slash == nullptr) return static_cast<unsigned>(length);
    rest = slash + 1;
  }
  return static_cast<unsigned>(rest - path);
}

void StripToDirectory(char* path) {
  char* last = FindLastChar(path, '\\');
  if (last == nullptr) return;
  unsigned root = GetPathRootLength(path);
  if (static_cast<unsigned>(last - path) < root) {
    path[root] = '\0';
  } else {
    last[1] = '\0';
  }
}

int EnumerateDirectory(const char* pathSpec, const char* pattern, DirectoryCallback callback,
                       void* context, int includeHidden) {
  char search[MAX_PATH];
  if (!CopyText(search, sizeof(search), pathSpec)) return 0;
  StripToDirectory(search);
  if (!AppendText(search, sizeof(search), pattern)) return 0;

  wchar_t wideSearch[MAX_PATH];
  if (!ToUtf16Exactly(search, wideSearch, MAX_PATH)) return 0;
  WIN32_FIND_DATAW found;
  ScopedFindHandle find(FindFirstFileW(wideSearch, &found));
  if (!find.IsValid()) return 0;
  DirectoryEntry entry;
  do {
    bool visible = includeHidden || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0;
    if (visible && FillEntry(found, entry) && callback(&entry, context) != 0) return 1;
  } while (FindNextFileW(find.Get(), &found));
  return 0;
}

void DeleteDirectoryTree(const char* path, uint32_t flags) {
  // The backslash goes on even when `path` ends in one already.
  char dir[MAX_PATH];
  if (!JoinPath(dir, path, "\\", "")) return;
  if (IsPlainDirectory(path)) {
    DeleteTreeContext tree = {dir, flags};
    (void)EnumerateDirectory(dir, "*", DeleteTreeItem, &tree, 1);
  }
  (void)RemoveDirectoryA(path);
}
