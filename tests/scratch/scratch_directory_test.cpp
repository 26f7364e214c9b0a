// CreateScratchDirectory in this process, with the temporary directories
// and the numbers drawn for names fixed by hooks, for each standing of the
// run; and what the token tells of that standing.
#include "fs/scratch_directory.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <memory>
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
  // The directories made are held until the test ends, then let go before
  // the fixture's tree is removed.
  void TearDown() override { held.clear(); }

  // Runs CreateScratchDirectory on a buffer that held something else, as a
  // user's run that is not elevated.
  char* Create(DWORD firstName, PathReport mode = PathReport::Reported) {
    return CreateIn(temp, firstName, mode);
  }

  char* CreateIn(const std::string& tempDir, DWORD firstName,
                 PathReport mode = PathReport::Reported) {
    ScopedScratchInputs inputs(tempDir, firstName, mode);
    EXPECT_TRUE(inputs.Hooked());
    return CreateAs(user, inputs);
  }

  char* CreateAs(const RunAccount& account, ScopedScratchInputs&) {
    strcpy(out, "stale");
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    char* result = CreateScratchDirectory(account, out, handle, lastIdentity);
    EXPECT_EQ(result != nullptr, handle != INVALID_HANDLE_VALUE);
    held.emplace_back(new ScopedFileHandle(handle));
    lastHeld = handle;
    return result;
  }

  ScopedTempDir dir{"scratch"};
  std::string temp = dir / "temp\\";
  const RunAccount user = AccountAs(TokenAnswer::kUser);
  char out[MAX_PATH];
  HANDLE lastHeld = INVALID_HANDLE_VALUE;
  DirectoryIdentity lastIdentity = {};
  std::vector<std::unique_ptr<ScopedFileHandle>> held;
};

TEST_F(ScratchDirectoryTest, CreatesTheDirectoryNamedAfterTheDrawnNumber) {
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
// into, changed or deleted, and the next number drawn is tried.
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
// Only when the random source hands out nothing but taken names; from the
// system's source, names taken in advance cannot be told.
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
  RemoveDirectoryA(ScratchName(temp, "0000011f").c_str());
  EXPECT_EQ(out, Create(0x100));
  EXPECT_EQ(ScratchName(temp, "0000011f"), std::string(out));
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
    char* result = CreateAs(user, inputs);
    if (c.expected.empty()) {
      EXPECT_EQ(nullptr, result);
      EXPECT_STREQ("", out);
    } else {
      EXPECT_EQ(out, result);
      EXPECT_EQ(ScratchName(c.expected, "0012ab3f"), std::string(out));
      EXPECT_TRUE(DirectoryExists(out));
      held.clear();  // let go, so that it can be removed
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
const char kAdministrators[] = "S-1-5-32-544";
const char kSystem[] = "S-1-5-18";
const char kOwnerRights[] = "S-1-3-4";

// What the directory's owner and access list must be for each standing.
AccessList ExpectedAccess(RunStanding standing) {
  AccessList list;
  list.present = true;
  list.isProtected = true;
  list.entries = {{kSystem, kFullAccess, kInherited}, {kAdministrators, kFullAccess, kInherited}};
  switch (standing) {
    case RunStanding::kUser:
      list.owner = CurrentUserSid();
      list.entries.push_back({CurrentUserSid(), kFullAccess, kInherited});
      break;
    case RunStanding::kElevated:
      list.owner = kAdministrators;
      list.entries.push_back({CurrentUserSid(), kReadAndExecute, kInherited});
      list.entries.push_back({kOwnerRights, kReadAndExecute, kInherited});
      break;
    case RunStanding::kSystem:
      list.owner = kSystem;
      break;
  }
  return list;
}

std::string Show(const AccessList& list) {
  std::string text = "owner " + (list.owner.empty() ? std::string("none") : list.owner) + " ";
  text += list.present ? (list.isProtected ? "protected:" : "inheriting:") : "no list";
  for (const AccessEntry& entry : list.entries) {
    char mask[16];
    snprintf(mask, sizeof(mask), "%lx/%x", static_cast<unsigned long>(entry.mask), entry.flags);
    text += " " + entry.sid + "=" + mask;
  }
  return text;
}

const struct StandingCase {
  const char* name;
  TokenAnswer answer;
  RunStanding standing;
} kStandings[] = {
    {"not elevated", TokenAnswer::kUser, RunStanding::kUser},
    {"elevated", TokenAnswer::kElevated, RunStanding::kElevated},
    {"SYSTEM", TokenAnswer::kSystem, RunStanding::kSystem},
};

// What the token tells decides where the directory goes and who owns it;
// a token that cannot be read decides nothing, and the run must not go on.
TEST(RunAccount, TheTokenTellsTheStanding) {
  ASSERT_FALSE(CurrentUserSid().empty());
  const struct {
    const char* name;
    TokenAnswer answer;
    bool known;
    RunStanding standing;
    std::string sid;
  } cases[] = {
      {"not elevated", TokenAnswer::kUser, true, RunStanding::kUser, CurrentUserSid()},
      {"elevated", TokenAnswer::kElevated, true, RunStanding::kElevated, CurrentUserSid()},
      {"SYSTEM", TokenAnswer::kSystem, true, RunStanding::kSystem, kSystem},
      {"no elevation to ask about", TokenAnswer::kNoElevation, true, RunStanding::kUser,
       CurrentUserSid()},
      {"user unreadable", TokenAnswer::kUnreadable, false, RunStanding::kUser, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTokenAnswer steered(c.answer);
    ASSERT_TRUE(steered.Hooked());
    RunAccount account;
    memset(&account, 0x5A, sizeof(account));
    EXPECT_EQ(c.known, QueryRunAccount(account));
    EXPECT_EQ(c.standing, account.standing);
    EXPECT_EQ(c.known, account.secured);
    EXPECT_EQ(c.sid, account.userSid);
  }
}

// The descriptor handed to CreateDirectoryA for each standing: only SYSTEM
// and Administrators may change what an elevated or SYSTEM run extracts,
// and every owner is named, never left to the token's default.
TEST_F(ScratchDirectoryTest, DirectoryGetsAProtectedDescriptorOfItsOwn) {
  ASSERT_FALSE(CurrentUserSid().empty());
  DWORD name = 1;
  for (const StandingCase& c : kStandings) {
    SCOPED_TRACE(c.name);
    const RunAccount account = AccountAs(c.answer);
    ASSERT_EQ(c.standing, account.standing);
    ScopedDescriptorSeam seam;
    ScopedScratchInputs inputs(temp, name++);
    inputs.SetWindowsDirectory(dir.Path().substr(0, dir.Path().size() - 1));  // its Temp is `temp`
    ASSERT_TRUE(seam.Hooked() && inputs.Hooked());
    EXPECT_EQ(out, CreateAs(account, inputs));
    ASSERT_EQ(1u, seam.Created().size());
    EXPECT_EQ(Show(ExpectedAccess(c.standing)), Show(seam.Created()[0]));
  }
  {
    SCOPED_TRACE("no security descriptors on this system");
    ScopedDescriptorSeam seam(false);
    ASSERT_TRUE(seam.Hooked());
    EXPECT_EQ(out, Create(name++));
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
      "O:BAD:P(A;OICI;FA;;;BA)", SDDL_REVISION_1, &probeDescriptor, nullptr));
  SECURITY_ATTRIBUTES probeAttributes = {sizeof(probeAttributes), probeDescriptor, FALSE};
  ASSERT_TRUE(CreateDirectoryA(probe.c_str(), &probeAttributes));
  const AccessList probeKept = ReadBackAccess(probe);
  const bool keeps = probeKept == DescribeAccess(probeDescriptor);
  LocalFree(probeDescriptor);
  if (!keeps) GTEST_SKIP() << "this file system keeps no access lists: " << Show(probeKept);

  DWORD name = 0x10;
  for (const StandingCase& c : kStandings) {
    SCOPED_TRACE(c.name);
    ScopedScratchInputs inputs(temp, name++);
    inputs.SetWindowsDirectory(dir.Path().substr(0, dir.Path().size() - 1));
    EXPECT_EQ(out, CreateAs(AccountAs(c.answer), inputs));
    EXPECT_EQ(Show(ExpectedAccess(c.standing)), Show(ReadBackAccess(out)));
  }
}

// Elevated or SYSTEM, the directory goes where only administrators and
// SYSTEM may change things; otherwise into the user's %TEMP%. A parent that
// cannot be had whole gives no directory at all.
TEST_F(ScratchDirectoryTest, TheParentFollowsTheStanding) {
  const std::string windows = dir / "windows";  // no closing backslash, as reported
  const std::string systemTemp = dir / "systemtemp\\";
  MakeDir(windows);
  MakeDir(windows + "\\Temp\\");
  MakeDir(systemTemp);
  const std::string longWindows = windows + "\\" + std::string(MAX_PATH - windows.size() - 6, 'w');
  const struct {
    const char* name;
    RunStanding standing;
    bool offersSystemTemp;
    std::string windowsDir;
    PathReport windowsMode;
    std::string parent;  // "": none
  } cases[] = {
      {"not elevated: %TEMP%", RunStanding::kUser, true, windows, PathReport::Reported, temp},
      {"elevated: the Windows directory's Temp", RunStanding::kElevated, true, windows,
       PathReport::Reported, windows + "\\Temp\\"},
      {"SYSTEM: the system's temporary directory for it", RunStanding::kSystem, true, windows,
       PathReport::Reported, systemTemp},
      {"SYSTEM without one: the Windows directory's Temp", RunStanding::kSystem, false, windows,
       PathReport::Reported, windows + "\\Temp\\"},
      {"the Windows directory at a root", RunStanding::kElevated, false, "C:\\",
       PathReport::Reported, "C:\\Temp\\"},
      {"the Windows directory cannot be had", RunStanding::kElevated, false, windows,
       PathReport::Fails, ""},
      {"the Windows directory beyond the buffer", RunStanding::kElevated, false, windows,
       PathReport::BeyondBuffer, ""},
      {"its Temp would not fit", RunStanding::kElevated, false, longWindows, PathReport::Reported,
       ""},
  };
  RunAccount account = user;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScratchInputs inputs(temp, 0x77);
    inputs.SetWindowsDirectory(c.windowsDir, c.windowsMode);
    if (c.offersSystemTemp) inputs.OfferSystemProcessTemp(systemTemp);
    account.standing = c.standing;
    char parent[MAX_PATH];
    strcpy(parent, "stale");
    EXPECT_EQ(!c.parent.empty(), GetScratchParent(account, parent));
    EXPECT_EQ(c.parent, parent);
  }
  // Created there, and nowhere else.
  ScopedScratchInputs inputs(temp, 0x78);
  inputs.SetWindowsDirectory(windows);
  EXPECT_EQ(out, CreateAs(AccountAs(TokenAnswer::kElevated), inputs));
  EXPECT_EQ(ScratchName(windows + "\\Temp\\", "00000078"), std::string(out));
  EXPECT_EQ(Paths{}, ListDirectory(temp));
}

// Without the system's random source no name is drawn, and nothing that
// stands in for it (a clock) makes one.
TEST_F(ScratchDirectoryTest, NoDirectoryWithoutTheRandomSource) {
  ScopedScratchInputs inputs(temp, 0x99);
  inputs.FailRandomSource();
  EXPECT_EQ(nullptr, CreateAs(user, inputs));
  EXPECT_STREQ("", out);
  EXPECT_EQ(INVALID_HANDLE_VALUE, lastHeld);
  EXPECT_EQ(Paths{}, ListDirectory(temp));
}

// The directory is held from its creation: it cannot be renamed or deleted
// while held, and a path that leads elsewhere (the parent renamed and a
// directory of the same names put in its place, which Wine allows while a
// handle beneath is open) is seen through the handle.
TEST_F(ScratchDirectoryTest, TheDirectoryIsHeldAndFoundWhereItWasMade) {
  const std::string parent = dir / "parent\\";
  MakeDir(parent);
  ASSERT_EQ(out, CreateIn(parent, 0xabc));
  const std::string made = out;
  ASSERT_NE(INVALID_HANDLE_VALUE, lastHeld);
  EXPECT_TRUE(LeadsToHeldDirectory(made.c_str(), lastIdentity));
  EXPECT_TRUE(LeadsToHeldDirectory(made.substr(0, made.size() - 1).c_str(), lastIdentity));

  const std::string bare = made.substr(0, made.size() - 1);
  EXPECT_FALSE(MoveFileA(bare.c_str(), (dir / "moved").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  EXPECT_FALSE(RemoveDirectoryA(bare.c_str()));
  EXPECT_TRUE(DirectoryExists(made));

  const std::string movedParent = dir / "parent-moved";
  if (!MoveFileA(parent.substr(0, parent.size() - 1).c_str(), movedParent.c_str())) {
    GTEST_SKIP() << "the parent of a held directory cannot be renamed here, as on Windows";
  }
  MakeDir(parent);
  MakeDir(made);
  EXPECT_FALSE(LeadsToHeldDirectory(made.c_str(), lastIdentity));
  // A link put there that leads back to the held directory is refused on
  // Windows, which opens the link itself; Wine opens its target whatever
  // the flags, so that case cannot be shown here.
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
    held.clear();
    if (tempDir != temp) RemoveTree(tempDir);
  }
}

}  // namespace
