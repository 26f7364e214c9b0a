// DeleteDirectoryTree on real trees: read-only and hidden items, a file held
// open, paths at the MAX_PATH limit and directory links. Wine, like NTFS,
// lists a directory in name order, so names starting with "a" are visited
// before those starting with "m", and those before "z".
#include "fs/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/scoped_handle.h"
#include "tests/support/tree_fixture.h"
#include "tests/support/import_hook.h"
#include "tests/support/test_files.h"

namespace {

using Items = std::vector<std::string>;

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

TEST(DeleteDirectoryTree, RemovesNestedTreeGivenEitherPathForm) {
  for (const char* ending : {"", "\\"}) {
    SCOPED_TRACE(std::string("path ending in \"") + ending + "\"");
    ScopedTempDir dir("tree");
    std::string top = dir / "top\\";
    MakeDir(top);
    MakeFile(top + "a.txt");
    MakeFile(top + "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    MakeDir(top + "hdir\\", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(top + "hdir\\b.txt", FILE_ATTRIBUTE_HIDDEN);
    MakeDir(top + "sub\\");
    MakeDir(top + "sub\\deeper\\");
    MakeFile(top + "sub\\deeper\\c.txt");
    MakeDir(top + "sub\\empty\\");
    MakeFile(dir / "beside.txt");

    DeleteDirectoryTree((dir / "top" + ending).c_str(), 0);
    EXPECT_EQ(Items{"beside.txt"}, Snapshot(dir.Path()));
  }
}

TEST(DeleteDirectoryTree, ReadOnlyFilesGoOnlyWhenAttributesAreCleared) {
  const struct {
    uint32_t flags;
    Items left;
  } cases[] = {
      {DELETE_CLEAR_ATTRIBUTES, {}},
      // The read-only file keeps its directory and that one's ancestor.
      {0, {"z-keep\\", "z-keep\\ro.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ScopedTempDir dir("treero");
    std::string top = dir / "top\\";
    MakeDir(top);
    MakeFile(top + "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    MakeDir(top + "other\\");
    MakeFile(top + "other\\plain.txt");
    MakeDir(top + "z-keep\\", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(top + "z-keep\\plain.txt");
    MakeFile(top + "z-keep\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    DeleteDirectoryTree(top.c_str(), c.flags);
    EXPECT_EQ(c.left, Snapshot(top));
    if (c.left.empty()) {
      EXPECT_FALSE(DirectoryExists(top));
    } else {
      EXPECT_TRUE(Attributes(top + "z-keep") & FILE_ATTRIBUTE_HIDDEN);
      EXPECT_TRUE(Attributes(top + "z-keep\\ro.txt") & FILE_ATTRIBUTE_READONLY);
    }
    RemoveTree(top);
  }
}

// A file held open without share-delete cannot be deleted: its siblings
// still go, but its directory stays, and so does every ancestor, whose walk
// ends at the subdirectory that stayed.
TEST(DeleteDirectoryTree, UndeletableFileKeepsItsAncestorsAndEndsTheirWalks) {
  ScopedTempDir dir("treeheld");
  std::string top = dir / "top\\";
  MakeDir(top);
  MakeFile(top + "a-before.txt");
  MakeDir(top + "m-middle\\");
  MakeFile(top + "m-middle\\a-before.txt", FILE_ATTRIBUTE_READONLY);
  MakeDir(top + "m-middle\\m-blocked\\", FILE_ATTRIBUTE_HIDDEN);
  MakeFile(top + "m-middle\\m-blocked\\a-sibling.txt");
  MakeFile(top + "m-middle\\m-blocked\\m-held.txt");
  MakeFile(top + "m-middle\\m-blocked\\z-sibling.txt", FILE_ATTRIBUTE_HIDDEN);
  MakeFile(top + "m-middle\\z-after.txt");
  MakeDir(top + "z-after\\");
  MakeFile(top + "z-after\\x.txt");
  MakeFile(top + "z-after.txt");

  {
    ScopedFileHandle held(CreateFileA((top + "m-middle\\m-blocked\\m-held.txt").c_str(),
                                      GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());
    DeleteDirectoryTree(top.c_str(), DELETE_CLEAR_ATTRIBUTES);
  }
  EXPECT_EQ((Items{"m-middle\\", "m-middle\\m-blocked\\", "m-middle\\m-blocked\\m-held.txt",
                   "m-middle\\z-after.txt", "z-after.txt", "z-after\\", "z-after\\x.txt"}),
            Snapshot(top));
  // Clearing attributes is for files only.
  EXPECT_TRUE(Attributes(top + "m-middle\\m-blocked") & FILE_ATTRIBUTE_HIDDEN);
}

TEST(DeleteDirectoryTree, MissingDirectoryIsLeftAlone) {
  ScopedTempDir dir("treemissing");
  MakeFile(dir / "missing.txt");
  MakeFile(dir / "other.txt");
  for (const char* path : {"missing", "missing\\"}) {
    SCOPED_TRACE(path);
    DeleteDirectoryTree((dir / path).c_str(), DELETE_CLEAR_ATTRIBUTES);
    EXPECT_EQ((Items{"missing.txt", "other.txt"}), Snapshot(dir.Path()));
  }
}

// The directory given is extended by a backslash and then "*"; only up to
// 257 bytes does that fit MAX_PATH. A path that does not fit is never walked
// cut short.
TEST(DeleteDirectoryTree, TopDirectoryAtThePathLimit) {
  const struct {
    size_t length;  // of the path given, without a closing backslash
    bool withFile;
    Items left;  // in the test directory, by stand-ins: "dir\", "dir\f"
  } cases[] = {
      {257, true, {}},
      {258, true, {"dir\\", "dir\\f"}},  // too long to walk: the file keeps it
      {258, false, {}},                  // nothing to walk: removed
      {259, false, {"dir\\"}},           // too long for its backslash: untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.withFile ? " with a file" : " empty"));
    ScopedTempDir dir("treetop");
    std::string top = PathOfLength(dir.Path(), c.length, 'd');
    MakeDir(top);
    if (c.withFile) MakeFile(top + "\\f");

    DeleteDirectoryTree(top.c_str(), DELETE_CLEAR_ATTRIBUTES);
    Items left;
    if (DirectoryExists(top)) left.push_back("dir\\");
    if (FileExists(top + "\\f")) left.push_back("dir\\f");
    EXPECT_EQ(c.left, left);
  }
}

// Beneath the top: a file whose path would not fit is skipped and the walk
// goes on; a subdirectory whose path with its backslash would not fit
// cannot be removed, and that ends the walk.
TEST(DeleteDirectoryTree, ItemsAtThePathLimit) {
  ScopedTempDir dir("treeitems");
  std::string top = dir / "top";
  MakeDir(top);
  const std::string fitting = PathOfLength(top + "\\a", 259, 'x');
  const std::string tooLong = PathOfLength(top + "\\b", 260, 'x');
  const std::string walkable = PathOfLength(top + "\\c", 258, 'x');  // 259 with "\"
  const std::string tooDeep = PathOfLength(top + "\\d", 259, 'x');   // 260 with "\"
  MakeFile(fitting);
  MakeFile(tooLong);
  MakeFile(top + "\\c.txt");
  MakeDir(walkable);
  MakeDir(tooDeep);
  MakeFile(top + "\\e.txt");

  DeleteDirectoryTree(top.c_str(), DELETE_CLEAR_ATTRIBUTES);
  EXPECT_FALSE(FileExists(fitting));
  EXPECT_TRUE(FileExists(tooLong));
  EXPECT_FALSE(FileExists(top + "\\c.txt"));
  EXPECT_FALSE(DirectoryExists(walkable));
  EXPECT_TRUE(DirectoryExists(tooDeep));
  EXPECT_TRUE(FileExists(top + "\\e.txt"));
}

// A directory link found in the tree, or given as the top, is never walked
// into: what it points to stays whole, attributes included.
TEST(DeleteDirectoryTree, NeverFollowsADirectoryLink) {
  const struct {
    const char* where;
    bool linkIsTop;
    const char* ending;  // of the path given
  } cases[] = {
      {"link beneath the top", false, ""},
      {"top is a link", true, ""},
      {"top is a link given with its backslash", true, "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ScopedTempDir dir("treelink");
    std::string target = dir / "target\\";
    MakeDir(target);
    MakeFile(target + "precious.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    MakeDir(target + "inner\\");
    MakeFile(target + "inner\\deep.txt");
    const Items targetItems = Snapshot(target);

    std::string top = dir / "top";
    if (c.linkIsTop) {
      ASSERT_TRUE(MakeDirectoryLink(dir.Path(), "top", "target"));
    } else {
      MakeDir(top);
      MakeFile(top + "\\a.txt");
      ASSERT_TRUE(MakeDirectoryLink(top + "\\", "m-link", "../target"));
    }

    DeleteDirectoryTree((top + c.ending).c_str(), DELETE_CLEAR_ATTRIBUTES);
    EXPECT_EQ(targetItems, Snapshot(target));
    EXPECT_EQ(
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
        Attributes(target + "precious.txt") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    if (c.linkIsTop) {
      RemoveDirectoryLink(dir.Path(), "top");
    } else {
      EXPECT_FALSE(FileExists(top + "\\a.txt"));  // the walk did run
      RemoveDirectoryLink(top + "\\", "m-link");
    }
  }
}

// Where a directory's attributes cannot be read, it is not known not to be a
// link, so it is treated like one. Wine can always read them: a hook fails
// GetFileAttributesA for that one directory, with or without its closing
// backslash.
std::string unreadable;
ScopedImportHook* attributesHook = nullptr;

std::string WithoutClosingBackslash(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

DWORD WINAPI UnreadableAttributes(LPCSTR path) {
  if (_stricmp(WithoutClosingBackslash(path).c_str(), unreadable.c_str()) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributesHook->Original<DWORD(WINAPI*)(LPCSTR)>()(path);
}

TEST(DeleteDirectoryTree, DirectoryWhoseAttributesCannotBeReadIsNotWalked) {
  const struct {
    const char* where;
    bool top;
  } cases[] = {{"beneath the top", false}, {"the top itself", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ScopedTempDir dir("treeattr");
    std::string top = dir / "top";
    MakeDir(top);
    MakeDir(top + "\\m-dir\\");
    MakeFile(top + "\\m-dir\\inner.txt");
    MakeDir(top + "\\m-dir\\deeper\\");
    unreadable = c.top ? top : top + "\\m-dir";
    {
      ScopedImportHook hook("KERNEL32.dll", "GetFileAttributesA",
                            reinterpret_cast<void*>(UnreadableAttributes));
      ASSERT_TRUE(hook.Hooked());
      attributesHook = &hook;
      DeleteDirectoryTree(top.c_str(), DELETE_CLEAR_ATTRIBUTES);
      attributesHook = nullptr;
    }
    EXPECT_EQ((Items{"m-dir\\", "m-dir\\deeper\\", "m-dir\\inner.txt"}), Snapshot(top + "\\"));
  }
}

}  // namespace
