// CreateScratchDirectory in this process, with the temporary directory and
// the tick count fixed by hooks.
#include "fs/scratch_directory.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <optional>

#include <string>
#include <vector>

#include "fs/scoped_handle.h"
#include "tests/support/tree_fixture.h"
#include "tests/scratch/scratch_support.h"
#include "tests/support/pending_renames.h"
#include "tests/support/test_files.h"
#include "tests/support/wide_text.h"

namespace {

using Paths = std::vector<std::string>;

class ScratchDirectoryTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr)); }

  // Runs CreateScratchDirectory on a buffer that held something else.
  char* Create(DWORD tick, PathReport mode = PathReport::Reported) {
    return CreateIn(temp, tick, mode);
  }

  char* CreateIn(const std::string& tempDir, DWORD tick, PathReport mode = PathReport::Reported) {
    ScopedScratchInputs inputs(tempDir, tick, mode);
    EXPECT_TRUE(inputs.Hooked());
    strcpy(out, "stale");
    return CreateScratchDirectory(out);
  }

  ScopedTempDir dir{"scratch"};
  std::string temp = dir / "temp\\";
  char out[MAX_PATH];
};

TEST_F(ScratchDirectoryTest, CreatesTheDirectoryNamedAfterTheTickCount) {
  const struct {
    DWORD tick;
    const char* digits;
  } cases[] = {{0x0012ab3f, "0012ab3f"}, {0, "00000000"}, {0xDEADBEEF, "deadbeef"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(out, Create(c.tick));
    EXPECT_EQ(ScratchName(temp, c.digits), std::string(out));
    EXPECT_TRUE(DirectoryExists(out));
    EXPECT_EQ(Paths{}, ListDirectory(out));
  }
  // Queueing it is left to the exit-time action.
  EXPECT_EQ(Paths{}, PendingDeletionsBeneath(dir.Path()));
}

// Whatever already bears a name may be someone else's: it is never looked
// into, changed or deleted, and the next tick value's name is tried.
TEST_F(ScratchDirectoryTest, LeftoversAreLeftAsTheyWereAndTheNextFreeNameIsUsed) {
  const std::string planted = dir / "planted\\";
  MakeDir(planted);
  MakeFile(planted + "payload.dll", FILE_ATTRIBUTE_READONLY);
  const std::string full = ScratchName(temp, "fffffffe");
  MakeDir(full);
  MakeFile(full + "ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, "read-only");
  MakeDir(full + "sub\\", FILE_ATTRIBUTE_HIDDEN);
  MakeFile(full + "sub\\inner.dll", 0, "inner");
  const std::string file = ScratchName(temp, "ffffffff");
  MakeFile(file.substr(0, file.size() - 1), 0, "a file of that name");
  const std::string linked = ScratchName(temp, "00000000");
  const std::string linkName = linked.substr(temp.size(), linked.size() - temp.size() - 1);
  ASSERT_TRUE(MakeDirectoryLink(temp, linkName, "../planted"));
  const std::vector<std::string> before = Snapshot(temp);
  const Bytes roBytes = ReadBytes(full + "ro.txt");

  // The tick count wraps around like the system's.
  EXPECT_EQ(out, Create(0xfffffffe));
  EXPECT_EQ(ScratchName(temp, "00000001"), std::string(out));
  EXPECT_EQ(Paths{}, ListDirectory(out));
  std::vector<std::string> after = Snapshot(temp);
  after.erase(std::find(after.begin(), after.end(),
                        ScratchName("", "00000001")));
  EXPECT_EQ(before, after);
  EXPECT_EQ(roBytes, ReadBytes(full + "ro.txt"));
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  EXPECT_EQ(kept, GetFileAttributesA((full + "ro.txt").c_str()) & kept);
  EXPECT_EQ((std::vector<std::string>{"payload.dll"}), Snapshot(planted));
  RemoveDirectoryLink(temp, linkName);
}

// A bounded number of names: then no directory, and nothing is touched.
TEST_F(ScratchDirectoryTest, GivesUpAfterABoundedNumberOfTakenNames) {
  for (DWORD i = 0; i < SCRATCH_NAME_TRIES; ++i) {
    char digits[9];
    snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(0x100 + i));
    MakeDir(ScratchName(temp, digits));
  }
  const std::vector<std::string> before = Snapshot(temp);
  EXPECT_EQ(nullptr, Create(0x100));
  EXPECT_STREQ("", out);
  EXPECT_EQ(before, Snapshot(temp));
  // One fewer taken name leaves the last try free.
  RemoveDirectoryA(ScratchName(temp, "0000013f").c_str());
  EXPECT_EQ(out, Create(0x100));
  EXPECT_EQ(ScratchName(temp, "0000013f"), std::string(out));
}

// A failure other than a taken name ends the tries at once.
TEST_F(ScratchDirectoryTest, NoDirectoryWhenTheTemporaryDirectoryIsMissing) {
  const std::string missingTemp = dir / "missing\\";
  EXPECT_EQ(nullptr, CreateIn(missingTemp, 0x0012ab3f));
  EXPECT_STREQ("", out);
  EXPECT_FALSE(DirectoryExists(missingTemp));
  EXPECT_EQ(Paths{}, PendingDeletionsBeneath(dir.Path()));
}

// What a volume without 8.3 names answers: the long form, unchanged.
DWORD WINAPI NoShortNames(LPCWSTR path, LPWSTR buffer, DWORD size) {
  DWORD length = static_cast<DWORD>(wcslen(path));
  if (length >= size) return length + 1;
  wcscpy(buffer, path);
  return length;
}

// A temporary directory named outside the code page is used in its short
// form, which names it exactly; where it has no short form, no name is
// built and nothing is created, since its ANSI form would be best-fitted
// into a path that is not the directory. One inside the code page is used
// as it is.
TEST_F(ScratchDirectoryTest, TemporaryDirectoryOutsideTheCodePageIsTakenOnlyExactly) {
  const std::wstring outside = Widen(temp) + L"\u0141ukasz \xD83D\xDE00\\";
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  const std::string inside = temp + "Lukasz\\";
  ASSERT_TRUE(CreateDirectoryA(inside.c_str(), nullptr));
  const struct {
    const char* description;
    std::wstring tempDir;
    bool shortNames;
    std::string expected;  // "" when nothing is built
  } cases[] = {
      {"outside, with a short form", outside, true, Narrow(ShortPath(outside))},
      {"outside, without one", outside, false, ""},
      {"inside, without short forms", Widen(inside), false, inside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_FALSE(c.shortNames && c.expected.empty());
    ScopedScratchInputs inputs(c.tempDir, 0x0012ab3f);
    std::optional<ScopedImportHook> shortPath;
    if (!c.shortNames) {
      shortPath.emplace("KERNEL32.dll", "GetShortPathNameW", reinterpret_cast<void*>(&NoShortNames));
      ASSERT_TRUE(shortPath->Hooked());
    }
    ASSERT_TRUE(inputs.Hooked());
    strcpy(out, "stale");
    char* result = CreateScratchDirectory(out);
    if (c.expected.empty()) {
      EXPECT_EQ(nullptr, result);
      EXPECT_STREQ("", out);
    } else {
      EXPECT_EQ(out, result);
      EXPECT_EQ(ScratchName(c.expected, "0012ab3f"), std::string(out));
      EXPECT_TRUE(DirectoryExists(out));
      EXPECT_TRUE(RemoveDirectoryA(out));
    }
    // Nothing was made in the best-fitted namesake, nor anywhere else.
    EXPECT_EQ(Paths{}, ListDirectory(inside));
    EXPECT_EQ(2u, ListDirectory(temp).size());
  }
}

const DWORD kFullAccess = FILE_ALL_ACCESS;
const DWORD kReadAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
const unsigned kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// What the directory's access list must be for this process's user.
AccessList ExpectedAccess(bool elevated) {
  AccessList list;
  list.present = true;
  list.isProtected = true;
  list.entries = {{"S-1-5-18", kFullAccess, kInherited},
                  {"S-1-5-32-544", kFullAccess, kInherited},
                  {CurrentUserSid(), elevated ? kReadAndExecute : kFullAccess, kInherited}};
  return list;
}

std::string Show(const AccessList& list) {
  std::string text = list.present ? (list.isProtected ? "protected:" : "inheriting:") : "none";
  for (const AccessEntry& entry : list.entries) {
    char mask[16];
    snprintf(mask, sizeof(mask), "%lx/%x", static_cast<unsigned long>(entry.mask), entry.flags);
    text += " " + entry.sid + "=" + mask;
  }
  return text;
}

// The descriptor handed to CreateDirectoryA, elevated and not: only SYSTEM
// and Administrators may change what an elevated run extracts.
TEST_F(ScratchDirectoryTest, DirectoryGetsAProtectedDescriptorOfItsOwn) {
  ASSERT_FALSE(CurrentUserSid().empty());
  for (bool elevated : {true, false}) {
    SCOPED_TRACE(elevated ? "elevated" : "not elevated");
    ScopedDescriptorSeam seam(elevated);
    ASSERT_TRUE(seam.Hooked());
    EXPECT_EQ(out, Create(elevated ? 1 : 2));
    ASSERT_EQ(1u, seam.Created().size());
    EXPECT_EQ(Show(ExpectedAccess(elevated)), Show(seam.Created()[0]));
  }
  {
    SCOPED_TRACE("no security descriptors on this system");
    ScopedDescriptorSeam seam(false, false);
    ASSERT_TRUE(seam.Hooked());
    EXPECT_EQ(out, Create(3));
    ASSERT_EQ(1u, seam.Created().size());
    EXPECT_FALSE(seam.Created()[0].present);
    EXPECT_TRUE(DirectoryExists(out));
  }
}

// Where the file system keeps access lists, the directory holds that one.
TEST_F(ScratchDirectoryTest, DescriptorReadsBackFromTheDirectory) {
  // Wine keeps a directory's descriptor only where the Unix file system
  // stores extended attributes; elsewhere it reports one made of mode bits.
  const std::string probe = dir / "probe";
  PSECURITY_DESCRIPTOR probeDescriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;OICI;FA;;;BA)", SDDL_REVISION_1, &probeDescriptor, nullptr));
  SECURITY_ATTRIBUTES probeAttributes = {sizeof(probeAttributes), probeDescriptor, FALSE};
  ASSERT_TRUE(CreateDirectoryA(probe.c_str(), &probeAttributes));
  const AccessList probeKept = ReadBackAccess(probe);
  const bool keeps = probeKept == DescribeAccess(probeDescriptor);
  LocalFree(probeDescriptor);
  if (!keeps) GTEST_SKIP() << "this file system keeps no access lists: " << Show(probeKept);

  AccessList kept;
  {
    ScopedDescriptorSeam seam(false);
    EXPECT_EQ(out, Create(0x10));
    kept = ReadBackAccess(out);
  }
  EXPECT_EQ(Show(ExpectedAccess(false)), Show(kept));
  ScopedDescriptorSeam seam(true);
  EXPECT_EQ(out, Create(0x11));
  EXPECT_EQ(Show(ExpectedAccess(true)), Show(ReadBackAccess(out)));
}

// The name must leave room for the "\*" that a tree walk adds: at most 257
// bytes. A longer one is not built cut short, and neither is one from a
// temporary directory that could not be had.
TEST_F(ScratchDirectoryTest, NameThatCannotBeBuiltWholeLeavesOutEmpty) {
  const size_t suffix = ScratchName("", "0012ab3f").size();
  const struct {
    const char* name;
    size_t nameLength;  // 0: the temporary directory of the fixture
    PathReport mode;
    bool built;
  } cases[] = {
      {"257 bytes", 257, PathReport::Reported, true},
      {"258 bytes", 258, PathReport::Reported, false},
      {"GetTempPathW fails", 0, PathReport::Fails, false},
      {"reported beyond the buffer", 0, PathReport::BeyondBuffer, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tempDir = temp;
    if (c.nameLength != 0) {
      tempDir = temp + std::string(c.nameLength - suffix - temp.size() - 1, 't') + "\\";
      ASSERT_TRUE(CreateDirectoryA(tempDir.c_str(), nullptr));
    }
    char* result = CreateIn(tempDir, 0x0012ab3f, c.mode);
    if (c.built) {
      EXPECT_EQ(out, result);
      EXPECT_EQ(c.nameLength, strlen(out));
      EXPECT_EQ(ScratchName(tempDir, "0012ab3f"), std::string(out));
      EXPECT_TRUE(DirectoryExists(out));
    } else {
      EXPECT_EQ(nullptr, result);
      EXPECT_STREQ("", out);
      EXPECT_EQ(Paths{}, ListDirectory(tempDir));
    }
    if (tempDir != temp) RemoveTree(tempDir);
  }
}

}  // namespace
