// Queueing through MoveFileExA in its short form, what happens without a
// short form, and a Windows directory that cannot give a WinInit.Ini path.
// Wine keeps what MoveFileExA queued in PendingFileRenameOperations, read
// back here; other tests queue into it too, so only entries beneath each
// test's own directory are looked at.
#include "fs/restart_delete.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>
#include <wchar.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/wininit_redirect.h"
#include "tests/support/import_hook.h"
#include "tests/support/pending_renames.h"
#include "tests/support/test_files.h"
#include "tests/support/wide_text.h"

namespace {

using Paths = std::vector<std::string>;

class RestartDeleteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(WindowsDir().c_str(), nullptr));
    shortDir = ShortPath(dir.Path());
    ASSERT_FALSE(shortDir.empty());
    ASSERT_NE(dir.Path(), shortDir);  // the name is too long for 8.3
  }

  std::string WindowsDir() const { return dir / "windows\\"; }

  // Deletions queued beneath the test directory: in its long form, then in
  // its short form.
  Paths QueuedHere() const {
    Paths queued = PendingDeletionsUnder(dir.Path());
    Paths queuedShort = PendingDeletionsUnder(shortDir);
    queued.insert(queued.end(), queuedShort.begin(), queuedShort.end());
    return queued;
  }

  ScopedTempDir dir{"restartdelete"};
  std::string shortDir;
};

TEST_F(RestartDeleteTest, QueuesTheShortFormThroughMoveFileExAAndLeavesWinInitAlone) {
  std::string folder = dir / "Long Folder Name\\";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::string file = folder + "Long File Name.txt";
  ASSERT_TRUE(WriteText(file, "x"));
  ScopedWinInitRedirect redirect(WindowsDir(), false);
  ASSERT_TRUE(redirect.Hooked());

  EXPECT_NE(0, DeleteFileOnRestart(file.c_str()));
  EXPECT_NE(0, DeleteFileOnRestart(folder.c_str()));
  EXPECT_EQ((Paths{ShortPath(file), ShortPath(folder)}), QueuedHere());
  EXPECT_TRUE(ListDirectory(WindowsDir()).empty());
  // Queued is not deleted.
  EXPECT_TRUE(FileExists(file));
}

TEST_F(RestartDeleteTest, RenameThroughMoveFileExAKeepsItsNewName) {
  std::string existing = dir / "old.txt";
  std::string newName = dir / "new.txt";
  ASSERT_TRUE(WriteText(existing, "x"));
  EXPECT_NE(0, MoveFileOnRestart(existing.c_str(), newName.c_str()));
  Paths targets;
  for (const PendingRename& rename : ReadPendingRenames()) {
    if (_stricmp(rename.source.c_str(), existing.c_str()) == 0) targets.push_back(rename.target);
  }
  EXPECT_EQ(Paths{newName}, targets);
}

// Windows reports a short form that does not fit by the size it needs; Wine
// fails instead. The buffer then holds a path that must not be used.
std::string unusableShortForm;

DWORD WINAPI ShortFormBeyondBuffer(LPCSTR, LPSTR buffer, DWORD size) {
  lstrcpynA(buffer, unusableShortForm.c_str(), static_cast<int>(size));
  return MAX_PATH + 40;
}

// Components with a space have no 8.3 form and get a longer mangled one, so
// a chain of them whose long form fits MAX_PATH has a short form that does
// not. Returns the deepest such directory.
std::string MakeDirectoryWithoutShortForm(const std::string& parent) {
  std::string path = parent;
  while (!ShortPath(path).empty()) {
    path += "a b\\";
    if (path.size() >= MAX_PATH || !CreateDirectoryA(path.c_str(), nullptr)) return "";
  }
  return path;
}

TEST_F(RestartDeleteTest, NothingIsQueuedWithoutAShortForm) {
  std::string deep = MakeDirectoryWithoutShortForm(dir.Path());
  ASSERT_FALSE(deep.empty());
  std::string present = dir / "present.txt";
  ASSERT_TRUE(WriteText(present, "x"));
  unusableShortForm = present;

  const struct {
    const char* name;
    std::string path;
    bool reportBeyondBuffer;
  } cases[] = {
      {"missing file", dir / "missing.txt", false},
      {"missing directory", dir / "missing\\", false},
      {"short form longer than MAX_PATH", deep, false},
      {"short form reported beyond the buffer", present, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWinInitRedirect redirect(WindowsDir(), false);
    std::optional<ScopedImportHook> shortForm;
    if (c.reportBeyondBuffer) {
      shortForm.emplace("KERNEL32.dll", "GetShortPathNameA",
                        reinterpret_cast<void*>(ShortFormBeyondBuffer));
      ASSERT_TRUE(shortForm->Hooked());
    }
    ASSERT_TRUE(redirect.Hooked());

    EXPECT_EQ(0, DeleteFileOnRestart(c.path.c_str()));
    EXPECT_EQ(Paths{}, QueuedHere());
    EXPECT_TRUE(ListDirectory(WindowsDir()).empty());
  }
}

// A WinInit.Ini path is the Windows directory and "\WinInit.Ini", 12 bytes,
// within MAX_PATH: a directory of up to 247 bytes. Without one that fits,
// nothing is written anywhere.
TEST_F(RestartDeleteTest, WinInitNeedsAWindowsDirectoryThatFits) {
  const struct {
    const char* name;
    size_t length;  // of the Windows directory, without a closing backslash
    PathReport mode;
    int result;
  } cases[] = {
      {"247 bytes", 247, PathReport::Reported, 1},
      {"248 bytes", 248, PathReport::Reported, 0},
      {"GetWindowsDirectoryW fails", 0, PathReport::Fails, 0},
      {"reported beyond the buffer", 0, PathReport::BeyondBuffer, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string windows = c.length == 0
                              ? dir / "windows"
                              : dir.Path() + std::string(c.length - dir.Path().size(), 'w');
    if (c.length != 0) {
      ASSERT_TRUE(CreateDirectoryA(windows.c_str(), nullptr));
    }
    ScopedWinInitRedirect redirect(windows, true, c.mode);
    ASSERT_TRUE(redirect.Hooked());

    EXPECT_EQ(c.result, MoveFileOnRestart("C:\\X.TXT", nullptr));
    if (c.result != 0) {
      EXPECT_EQ("[Rename]\r\nNUL=C:\\X.TXT\r\n", ReadText(windows + "\\WinInit.Ini"));
    } else {
      EXPECT_EQ(Paths{}, ListDirectory(windows));
    }
    if (c.length != 0) RemoveTree(windows);
  }
}

// What a volume without 8.3 names answers: the long form, unchanged.
DWORD WINAPI NoShortNames(LPCWSTR path, LPWSTR buffer, DWORD size) {
  DWORD length = static_cast<DWORD>(wcslen(path));
  if (length >= size) return length + 1;
  wcscpy(buffer, path);
  return length;
}

// A Windows directory named outside the code page is used in its short
// form; without one WinInit.Ini is not written at all, neither there nor in
// a best-fitted namesake.
TEST_F(RestartDeleteTest, WinInitGoesOnlyWhereTheWindowsDirectoryIsNamedExactly) {
  const std::wstring windows = Widen(dir.Path()) + L"\u0141ukasz \u65E5\xD83D\xDE00";
  ASSERT_TRUE(CreateDirectoryW(windows.c_str(), nullptr));
  for (bool shortNames : {true, false}) {
    SCOPED_TRACE(shortNames ? "with short names" : "without short names");
    ScopedWinInitRedirect redirect(windows, true);
    std::optional<ScopedImportHook> noShortNames;
    if (!shortNames) {
      noShortNames.emplace("KERNEL32.dll", "GetShortPathNameW", reinterpret_cast<void*>(&NoShortNames));
      ASSERT_TRUE(noShortNames->Hooked());
    }
    ASSERT_TRUE(redirect.Hooked());
    const Paths before = ListDirectory(dir.Path());
    EXPECT_EQ(shortNames ? 1 : 0, MoveFileOnRestart("C:\\X.TXT", nullptr));
    const std::string ini = Narrow(ShortPath(windows)) + "\\WinInit.Ini";
    if (shortNames) {
      EXPECT_EQ("[Rename]\r\nNUL=C:\\X.TXT\r\n", ReadText(ini));
      EXPECT_TRUE(DeleteFileA(ini.c_str()));
    } else {
      EXPECT_FALSE(FileExists(ini));
    }
    EXPECT_EQ(before, ListDirectory(dir.Path()));
  }
  RemoveDirectoryW(windows.c_str());
}

}  // namespace
