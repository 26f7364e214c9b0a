// Path helpers, a directory walker and directory-tree deletion.
//
// Paths are ANSI code-page strings in MAX_PATH buffers. A path that would not
// fit its buffer is never used cut short, since a cut path can name a
// different file or directory: the item it would have named is skipped.
#pragma once

#include <stdint.h>

enum : uint32_t {
  ENTRY_READONLY = 0x01,
  ENTRY_HIDDEN = 0x02,
  ENTRY_DIRECTORY = 0x10,
};

// One item found by EnumerateDirectory.
struct DirectoryEntry {
  uint32_t size;        // low 32 bits of the item's size
  uint32_t flags;       // ENTRY_* bits only
  char name[260];       // bare name, NUL-padded to the end of the field
};

enum : uint32_t {
  // Reset each file's attributes to normal before deleting it, so read-only
  // and hidden files go too. Directories keep their attributes.
  DELETE_CLEAR_ATTRIBUTES = 0x01,
};

// Context handed to the tree deletion's callback.
struct DeleteTreeContext {
  const char* dir;  // directory being emptied, ending in a backslash
  uint32_t flags;   // DELETE_* bits
};

// Non-zero stops the walk. `entry` is valid only during the call.
typedef int (*DirectoryCallback)(const DirectoryEntry* entry, void* context);

// True for "." and "..", which name the directory itself and its parent
// rather than an item in it.
bool IsDotName(const char* name);

// Number of leading bytes that form the root: "C:\" (3), "C:" (2), or
// "\\server\share\" for a UNC path (the whole string when it stops short of
// that). 0 for relative paths and paths with a single leading backslash.
unsigned GetPathRootLength(const char* path);

// Cuts `path` in place after its last backslash, never into its root. A path
// without a backslash is left unchanged.
void StripToDirectory(char* path);

// Calls `callback` for each item of the directory that holds `pathSpec`
// (everything up to its last backslash), matched against `pattern`, which is
// appended with no separator. Hidden items are skipped unless
// `includeHidden`. "." and ".." are reported like any item. Each name is
// one that names its item exactly, its own or its short (8.3) one; an item
// with neither in the ANSI code page is not reported, since the best-fitted
// form of its name could name something else, outside the directory too.
// Returns 1 when a callback stopped the walk, otherwise 0 (also when the
// search could not start or its path would not fit).
int EnumerateDirectory(const char* pathSpec, const char* pattern, DirectoryCallback callback,
                       void* context, int includeHidden);

// Deletes every file and subdirectory beneath `path`, then `path` itself.
// Never descends into a reparse point (junction or directory link): the link
// itself is removed and its target is left alone, since a leftover directory
// under %TEMP% may have been planted by someone else. Reports nothing: items
// that cannot be deleted stay, and a subdirectory that cannot be removed ends
// the walk of its parent.
void DeleteDirectoryTree(const char* path, uint32_t flags);
