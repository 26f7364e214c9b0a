// CreateScratchDirectory in this process, with the temporary directory and
// the tick count fixed by hooks.
#include "fs/scratch_directory.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "fs/scoped_handle.h"
#include "tests/paths/tree_fixture.h"
#include "tests/scratch/scratch_support.h"
#include "tests/support/test_files.h"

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
  EXPECT_EQ(Paths{}, QueuedBeneath(dir.Path()));
}

// A leftover of exactly the generated name is emptied and made again; a
// neighbour with another tick count is not touched.
TEST_F(ScratchDirectoryTest, LeftoverOfTheSameNameIsReplacedByAnEmptyOne) {
  const std::string leftover = ScratchName(temp, "0012ab3f");
  const std::string neighbour = ScratchName(temp, "0012ab40");
  ASSERT_TRUE(CreateDirectoryA(leftover.c_str(), nullptr));
  ASSERT_TRUE(WriteText(leftover + "ro.txt", "x"));
  ASSERT_TRUE(CreateDirectoryA((leftover + "sub").c_str(), nullptr));
  ASSERT_TRUE(WriteText(leftover + "sub\\hidden.txt", "x"));
  ASSERT_TRUE(CreateDirectoryA((leftover + "sub\\deeper").c_str(), nullptr));
  ASSERT_TRUE(WriteText(leftover + "sub\\deeper\\ro.dll", "x"));
  ASSERT_TRUE(SetFileAttributesA((leftover + "ro.txt").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA((leftover + "sub\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(
      SetFileAttributesA((leftover + "sub\\deeper\\ro.dll").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA((leftover + "sub").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(CreateDirectoryA(neighbour.c_str(), nullptr));
  ASSERT_TRUE(WriteText(neighbour + "other.txt", "x"));

  EXPECT_EQ(out, Create(0x0012ab3f));
  EXPECT_EQ(leftover, std::string(out));
  EXPECT_TRUE(DirectoryExists(leftover));
  EXPECT_EQ(Paths{}, ListDirectory(leftover));
  EXPECT_EQ(Paths{"other.txt"}, ListDirectory(neighbour));
}

// Someone else may have made the name a link to a directory of theirs. The
// deletion must not reach into it, and what is handed out is never the link.
TEST_F(ScratchDirectoryTest, PlantedLinkOfTheSameNameIsNotFollowed) {
  const std::string target = dir / "planted\\";
  MakeDir(target);
  MakeFile(target + "payload.dll", FILE_ATTRIBUTE_READONLY);
  MakeDir(target + "sub\\");
  MakeFile(target + "sub\\inner.txt");
  const std::string name = ScratchName(temp, "0012ab3f");
  const std::string link = name.substr(temp.size(), name.size() - temp.size() - 1);
  ASSERT_TRUE(MakeDirectoryLink(temp, link, "../planted"));

  char* result = Create(0x0012ab3f);
  EXPECT_EQ((std::vector<std::string>{"payload.dll", "sub\\", "sub\\inner.txt"}), Snapshot(target));
  if (result != nullptr) {
    EXPECT_EQ(0u, GetFileAttributesA(result) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(Paths{}, ListDirectory(result));
  }
  RemoveDirectoryLink(temp, link);
}

// Whatever keeps this call from creating the directory, no directory is
// handed out, but the name stays in `out` for the exit-time action.
TEST_F(ScratchDirectoryTest, DirectoryThisCallDidNotCreateIsNotUsed) {
  const std::string name = ScratchName(temp, "0012ab3f");
  const std::string missingTemp = dir / "missing\\";
  {
    SCOPED_TRACE("leftover holding a file in use");
    ASSERT_TRUE(CreateDirectoryA(name.c_str(), nullptr));
    ASSERT_TRUE(WriteText(name + "planted.dll", "x"));
    ASSERT_TRUE(WriteText(name + "other.dll", "x"));
    ScopedFileHandle held(CreateFileA((name + "planted.dll").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());
    EXPECT_EQ(nullptr, Create(0x0012ab3f));
    EXPECT_EQ(name, std::string(out));
    EXPECT_EQ(Paths{"planted.dll"}, ListDirectory(name));
  }
  RemoveTree(name);
  {
    SCOPED_TRACE("a file of that name");
    std::string file = name.substr(0, name.size() - 1);
    ASSERT_TRUE(WriteText(file, "x"));
    EXPECT_EQ(nullptr, Create(0x0012ab3f));
    EXPECT_EQ(name, std::string(out));
    EXPECT_TRUE(FileExists(file));
    (void)DeleteFileA(file.c_str());
  }
  {
    SCOPED_TRACE("temporary directory missing");
    EXPECT_EQ(nullptr, CreateIn(missingTemp, 0x0012ab3f));
    EXPECT_EQ(ScratchName(missingTemp, "0012ab3f"), std::string(out));
    EXPECT_FALSE(DirectoryExists(missingTemp));
  }
  EXPECT_EQ(Paths{}, QueuedBeneath(dir.Path()));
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
      {"GetTempPathA fails", 0, PathReport::Fails, false},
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
