// The WinInit.Ini mechanism, reached with MoveFileExA failing: where the line
// goes, and what is left after the file mapping fails. Runs under code page
// 1252 and under 932: the text is searched byte by byte either way.
#include "fs/restart_delete.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/scoped_handle.h"
#include "tests/support/wininit_redirect.h"
#include "tests/support/import_hook.h"
#include "tests/support/test_files.h"

namespace {

using namespace std::string_literals;  // "...\0..."s keeps NUL bytes

class WinInitTest : public testing::Test {
 protected:
  std::string IniPath() const { return dir / "WinInit.Ini"; }

  ScopedTempDir dir{"wininit"};
};

struct Queued {
  std::string existing;
  const char* newName;
};

struct WinInitCase {
  const char* name;
  bool exists;
  std::string before;
  std::vector<Queued> calls;
  std::string after;
  std::string section;  // the [Rename] section as the system reads it, one "\n" per entry
};

// The section `name` of the file at `path` as GetPrivateProfileSectionA
// hands it out, each entry followed by "\n" instead of its NUL.
std::string ReadSection(const std::string& path, const char* name) {
  char buffer[4096];
  DWORD length = GetPrivateProfileSectionA(name, buffer, sizeof(buffer), path.c_str());
  std::string entries(buffer, length);
  for (char& c : entries) {
    if (c == '\0') c = '\n';
  }
  return entries;
}

TEST(WinInit, LinesGoAtTheEndOfTheRenameSection) {
  const std::string kanjiPath = "C:\\\x95\x5C.TXT";  // trail byte 0x5C
  const WinInitCase cases[] = {
      {"no file", false, "", {{"C:\\X.TXT", nullptr}}, "[Rename]\r\nNUL=C:\\X.TXT\r\n",
       "NUL=C:\\X.TXT\n"},
      {"empty file", true, "", {{"C:\\X.TXT", nullptr}}, "[Rename]\r\nNUL=C:\\X.TXT\r\n",
       "NUL=C:\\X.TXT\n"},
      {"other sections only",
       true,
       "[boot]\r\nshell=x\r\n",
       {{"C:\\X", nullptr}},
       "[boot]\r\nshell=x\r\n[Rename]\r\nNUL=C:\\X\r\n",
       "NUL=C:\\X\n"},
      {"last line without a line break",
       true,
       "[boot]\r\nKeep=1",
       {{"C:\\X", nullptr}},
       "[boot]\r\nKeep=1\r\n[Rename]\r\nNUL=C:\\X\r\n",
       "NUL=C:\\X\n"},
      {"header in another case",
       true,
       "[RENAME]\r\nNUL=C:\\OLD\r\n",
       {{"C:\\X", nullptr}},
       "[RENAME]\r\nNUL=C:\\OLD\r\nNUL=C:\\X\r\n",
       "NUL=C:\\OLD\nNUL=C:\\X\n"},
      {"header ended by a bare line feed",
       true,
       "[rename]\nNUL=C:\\OLD\n",
       {{"C:\\X", nullptr}},
       "[rename]\nNUL=C:\\OLD\nNUL=C:\\X\r\n",
       "NUL=C:\\OLD\nNUL=C:\\X\n"},
      {"header in the middle of a line",
       true,
       "x=[Rename]\r\nNUL=C:\\OLD\r\n",
       {{"C:\\X", nullptr}},
       "x=[Rename]\r\nNUL=C:\\OLD\r\n[Rename]\r\nNUL=C:\\X\r\n",
       "NUL=C:\\X\n"},
      {"header as the last ten bytes",
       true,
       "[boot]\r\n[Rename]\r\n",
       {{"C:\\X", nullptr}},
       "[boot]\r\n[Rename]\r\nNUL=C:\\X\r\n",
       "NUL=C:\\X\n"},
      {"header without a line break at the end",
       true,
       "[boot]\r\n[Rename]",
       {{"C:\\X", nullptr}},
       "[boot]\r\n[Rename]\r\nNUL=C:\\X\r\n",
       "NUL=C:\\X\n"},
      {"other sections before and after",
       true,
       "[boot]\r\na=1\r\n[Rename]\r\nNUL=C:\\OLD\r\n[386Enh]\r\nb=2\r\n",
       {{"C:\\X", nullptr}},
       "[boot]\r\na=1\r\n[Rename]\r\nNUL=C:\\OLD\r\nNUL=C:\\X\r\n[386Enh]\r\nb=2\r\n",
       "NUL=C:\\OLD\nNUL=C:\\X\n"},
      {"last existing line without a line break",
       true,
       "[boot]\r\n[Rename]\r\nNUL=C:\\A\r\nNUL=C:\\B",
       {{"C:\\X", nullptr}},
       "[boot]\r\n[Rename]\r\nNUL=C:\\A\r\nNUL=C:\\B\r\nNUL=C:\\X\r\n",
       "NUL=C:\\A\nNUL=C:\\B\nNUL=C:\\X\n"},
      {"only the first header counts",
       true,
       "[Rename]\r\nNUL=C:\\A\r\n[Rename]\r\nNUL=C:\\B\r\n",
       {{"C:\\X", nullptr}},
       "[Rename]\r\nNUL=C:\\A\r\nNUL=C:\\X\r\n[Rename]\r\nNUL=C:\\B\r\n",
       "NUL=C:\\A\nNUL=C:\\X\n"},
      {"two calls in a row",
       false,
       "",
       {{"C:\\FIRST", nullptr}, {"C:\\SECOND", nullptr}},
       "[Rename]\r\nNUL=C:\\FIRST\r\nNUL=C:\\SECOND\r\n",
       "NUL=C:\\FIRST\nNUL=C:\\SECOND\n"},
      {"NUL byte before the header",
       true,
       "a\0[Rename]\r\nNUL=C:\\OLD\r\n"s,
       {{"C:\\X", nullptr}},
       "a\0[Rename]\r\nNUL=C:\\OLD\r\n[Rename]\r\nNUL=C:\\X\r\n"s,
       "NUL=C:\\X\n"},  // the system, too, takes that line for no header
      {"NUL byte inside the section",
       true,
       "[Rename]\r\nNUL=C:\\OLD\r\n\0junk"s,
       {{"C:\\X", nullptr}},
       "[Rename]\r\nNUL=C:\\OLD\r\nNUL=C:\\X\r\n\0junk"s,
       "NUL=C:\\OLD\nNUL=C:\\X\n"},
      {"a rename", false, "", {{"C:\\OLD", "C:\\NEW"}}, "[Rename]\r\nC:\\NEW=C:\\OLD\r\n",
       "C:\\NEW=C:\\OLD\n"},
      // Under code page 932, 0x95 followed by '[' is one character; the
      // header is not at the start of its line either way, and the path's
      // bytes go in unchanged.
      {"header behind a lead byte",
       true,
       "x=\x95[Rename]\r\n",
       {{kanjiPath, nullptr}},
       "x=\x95[Rename]\r\n[Rename]\r\nNUL=" + kanjiPath + "\r\n",
       "NUL=" + kanjiPath + "\n"},
  };
  for (const WinInitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory per case: the system may keep what it read of a file.
    ScopedTempDir dir("wininit");
    const std::string iniPath = dir / "WinInit.Ini";
    if (c.exists) {
      ASSERT_TRUE(WriteText(iniPath, c.before));
    }
    {
      ScopedWinInitRedirect redirect(dir.Path(), true);
      ASSERT_TRUE(redirect.Hooked());
      for (const Queued& call : c.calls) {
        SCOPED_TRACE(call.existing);
        EXPECT_EQ(1, MoveFileOnRestart(call.existing.c_str(), call.newName));
      }
      // MoveFileExA was asked first, for each call, with the delayed flag only.
      ASSERT_EQ(c.calls.size(), redirect.MoveCalls().size());
      for (size_t i = 0; i < c.calls.size(); ++i) {
        EXPECT_EQ(c.calls[i].existing, redirect.MoveCalls()[i].existing);
        EXPECT_EQ(c.calls[i].newName != nullptr ? c.calls[i].newName : "(null)",
                  redirect.MoveCalls()[i].newName);
        EXPECT_EQ(static_cast<DWORD>(MOVEFILE_DELAY_UNTIL_REBOOT), redirect.MoveCalls()[i].flags);
      }
    }
    EXPECT_EQ(c.after, ReadText(iniPath));
    EXPECT_TRUE(NobodyHolds(iniPath));
    EXPECT_EQ(c.section, ReadSection(iniPath, "Rename"));
  }
}

HANDLE WINAPI FailingCreateFileMappingA(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD,
                                        LPCSTR) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

LPVOID WINAPI FailingMapViewOfFile(HANDLE, DWORD, DWORD, DWORD, SIZE_T) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// Wine maps files whenever asked, so the failures are injected. The real
// mapping that precedes a failing view has already grown the file.
TEST_F(WinInitTest, FailedMappingLeavesTheFileAsItWas) {
  const struct {
    const char* function;
    void* replacement;
  } hooks[] = {
      {"CreateFileMappingA", reinterpret_cast<void*>(FailingCreateFileMappingA)},
      {"MapViewOfFile", reinterpret_cast<void*>(FailingMapViewOfFile)},
  };
  const std::string content = "[boot]\r\nshell=x\r\n[Rename]\r\nNUL=C:\\OLD\r\n";
  for (const auto& hook : hooks) {
    for (bool exists : {true, false}) {
      SCOPED_TRACE(std::string(hook.function) + (exists ? ", file present" : ", no file"));
      (void)DeleteFileA(IniPath().c_str());
      if (exists) {
        ASSERT_TRUE(WriteText(IniPath(), content));
      }
      ScopedWinInitRedirect redirect(dir.Path(), true);
      ScopedImportHook failure("KERNEL32.dll", hook.function, hook.replacement);
      ASSERT_TRUE(redirect.Hooked() && failure.Hooked());

      EXPECT_EQ(0, MoveFileOnRestart("C:\\X.TXT", nullptr));
      ASSERT_TRUE(FileExists(IniPath()));
      EXPECT_EQ(exists ? content : "", ReadText(IniPath()));
      EXPECT_TRUE(NobodyHolds(IniPath()));
    }
  }
}

// WinInit.Ini is opened for writing without sharing: one that is in use is
// left as it was.
TEST_F(WinInitTest, FileInUseIsLeftAlone) {
  const std::string content = "[Rename]\r\nNUL=C:\\OLD\r\n";
  ASSERT_TRUE(WriteText(IniPath(), content));
  ScopedWinInitRedirect redirect(dir.Path(), true);
  ASSERT_TRUE(redirect.Hooked());
  {
    ScopedFileHandle other(CreateFileA(IniPath().c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other.IsValid());
    EXPECT_EQ(0, MoveFileOnRestart("C:\\X.TXT", nullptr));
  }
  EXPECT_EQ(content, ReadText(IniPath()));
}

}  // namespace
