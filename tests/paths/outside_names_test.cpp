// Tree deletion among names the ANSI code page lacks, under 1252 and 932.
// A listing's ANSI form best-fits such a name, and some best fits are
// separators: U+FF3C, the fullwidth reverse solidus, becomes '\' under 1252
// and U+00A5, the yen sign, under 932. A deletion by that form would climb
// out of the tree.
#include "fs/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/import_hook.h"
#include "tests/support/test_files.h"
#include "tests/support/wide_text.h"

namespace {

// What a volume without 8.3 names reports: no short name.
decltype(&FindFirstFileW) originalFindFirst;
decltype(&FindNextFileW) originalFindNext;

HANDLE WINAPI FindFirstWithoutShortNames(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  HANDLE find = originalFindFirst(pattern, found);
  if (find != INVALID_HANDLE_VALUE) found->cAlternateFileName[0] = L'\0';
  return find;
}

BOOL WINAPI FindNextWithoutShortNames(HANDLE find, LPWIN32_FIND_DATAW found) {
  BOOL more = originalFindNext(find, found);
  if (more) found->cAlternateFileName[0] = L'\0';
  return more;
}

// Items are deleted by a name that converts exactly, their own or their
// short one; one with neither stays, and with it the tree. Nothing outside
// the tree is touched either way.
TEST(DeleteDirectoryTree, NamesOutsideTheCodePageNeverLeadOutOfTheTree) {
  const wchar_t separator = GetACP() == 932 ? L'\u00A5' : L'\uFF3C';
  for (bool shortNames : {true, false}) {
    SCOPED_TRACE(shortNames ? "with short names" : "without short names");
    ScopedTempDir dir("tn");
    const std::string tree = dir / "tree\\";
    ASSERT_TRUE(CreateDirectoryA(tree.c_str(), nullptr));
    ASSERT_TRUE(WriteText(dir / "victim.txt", "kept"));
    ASSERT_TRUE(CreateDirectoryA((dir / "victims").c_str(), nullptr));
    ASSERT_TRUE(WriteText(dir / "victims\\inner.txt", "kept"));
    const std::wstring wideTree = Widen(tree);
    const std::wstring climbingFile = wideTree + separator + L".." + separator + L"victim.txt";
    const std::wstring climbingDirectory = wideTree + L".." + separator + L"victims";
    ASSERT_TRUE(WriteBytes(climbingFile, Bytes(6, 'i')));
    ASSERT_TRUE(CreateDirectoryW(climbingDirectory.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(climbingDirectory + L"\\inner.txt", Bytes(6, 'i')));
    ASSERT_TRUE(WriteText(tree + "plain.txt", "plain"));

    std::optional<ScopedImportHook> findFirst;
    std::optional<ScopedImportHook> findNext;
    if (!shortNames) {
      findFirst.emplace("KERNEL32.dll", "FindFirstFileW", reinterpret_cast<void*>(&FindFirstWithoutShortNames));
      findNext.emplace("KERNEL32.dll", "FindNextFileW", reinterpret_cast<void*>(&FindNextWithoutShortNames));
      ASSERT_TRUE(findFirst->Hooked() && findNext->Hooked());
      originalFindFirst = findFirst->Original<decltype(&FindFirstFileW)>();
      originalFindNext = findNext->Original<decltype(&FindNextFileW)>();
    }
    DeleteDirectoryTree(tree.c_str(), DELETE_CLEAR_ATTRIBUTES);
    findFirst.reset();
    findNext.reset();

    EXPECT_EQ("kept", ReadText(dir / "victim.txt"));
    EXPECT_EQ("kept", ReadText(dir / "victims\\inner.txt"));
    EXPECT_FALSE(FileExists(tree + "plain.txt"));
    EXPECT_EQ(shortNames, GetFileAttributesW(climbingFile.c_str()) == INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(shortNames, GetFileAttributesW(climbingDirectory.c_str()) == INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(!shortNames, DirectoryExists(tree));
  }
}

}  // namespace
