// Real files and directories whose names hold 0x95 0x5C, one Shift-JIS
// character whose trail byte is a backslash. Only meaningful under code page
// 932, where this executable runs.
#include "fs/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/tree_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/test_strings.h"

namespace {

using Items = std::vector<std::string>;

int CollectName(const DirectoryEntry* entry, void* context) {
  static_cast<Items*>(context)->push_back(entry->name);
  return 0;
}

TEST(DoubleByteNames, RunsUnderCodePage932) { ASSERT_EQ(932u, GetACP()); }

// A path ending in the character, with no closing backslash, names an
// item of its directory: the walk covers that whole directory, not the
// items whose names start with the character.
TEST(DoubleByteNames, EnumerateWalksTheDirectoryHoldingTheLastItem) {
  ScopedTempDir dir("dbenum");
  MakeFile(dir / kTrailBackslash);
  MakeFile(dir / (kTrailBackslash + ".txt"));
  MakeFile(dir / "other.txt");
  Items names;
  EXPECT_EQ(0, EnumerateDirectory((dir / kTrailBackslash).c_str(), "*", CollectName, &names, 1));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((Items{".", "..", "other.txt", kTrailBackslash, kTrailBackslash + ".txt"}), names);
}

TEST(DoubleByteNames, DeleteDirectoryTreeRemovesEveryItem) {
  for (const char* ending : {"", "\\"}) {
    SCOPED_TRACE(std::string("path ending in \"") + ending + "\"");
    ScopedTempDir dir("dbtree");
    std::string top = dir / ("top" + kTrailBackslash) + "\\";
    MakeDir(top);
    MakeFile(top + kTrailBackslash, FILE_ATTRIBUTE_READONLY);
    MakeFile(top + kTrailBackslash + ".txt", FILE_ATTRIBUTE_HIDDEN);
    MakeDir(top + "a" + kTrailBackslash + "\\");
    MakeFile(top + "a" + kTrailBackslash + "\\" + kTrailBackslash);
    MakeDir(top + "a" + kTrailBackslash + "\\" + kTrailBackslash + kTrailBackslash + "\\", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(top + "a" + kTrailBackslash + "\\" + kTrailBackslash + kTrailBackslash + "\\x");
    MakeFile(dir / kTrailBackslash);
    ASSERT_EQ(6u, Snapshot(top).size());

    DeleteDirectoryTree((dir / ("top" + kTrailBackslash) + ending).c_str(), DELETE_CLEAR_ATTRIBUTES);
    EXPECT_EQ(Items{kTrailBackslash}, Snapshot(dir.Path()));
  }
}

}  // namespace
