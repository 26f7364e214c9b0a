// extract never writes outside its directory, nor over what is there.
#include <gtest/gtest.h>

#include <filesystem>

#include "packer/commands/console.h"
#include "tests/packer/packer_test_support.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ExtractTest : public testing::Test {
 protected:
  std::string Launcher(const std::vector<std::pair<std::string, std::string>>& entries) {
    TestArchive archive;
    archive.image = PeImage(800);
    for (const auto& entry : entries) {
      TestEntry record;
      record.name = entry.first;
      record.content = ToBytes(entry.second);
      archive.entries.push_back(record);
    }
    std::string path = dir / "launcher.exe";
    WriteFile(path, BuildArchive(archive));
    return path;
  }
  ScratchDir dir;
};

TEST_F(ExtractTest, NamesThatLeaveTheDirectoryWriteNothingAnywhere) {
  const char* const names[] = {"../evil.txt", "..\\evil.txt", "sub/evil.txt", "C:evil.txt", "..", "CON", "evil.txt."};
  fs::create_directories(FromUtf8(dir / "a/b"));
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string launcher = Launcher({{"fine.txt", "fine"}, {name, "evil"}});
    CommandResult extracted = RunPacker({"extract", launcher, dir / "a/b/out"});
    EXPECT_EQ(extracted.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(extracted.err, "unsafe name")) << extracted.err;
    EXPECT_EQ(Names(dir / "a/b"), std::vector<std::string>{});
    EXPECT_EQ(Names(dir / "a"), std::vector<std::string>{"b"});
  }
}

TEST_F(ExtractTest, ExistingFilesAreNeverOverwritten) {
  std::string launcher = Launcher({{"first.txt", "new first"}, {"second.txt", "new second"}});
  fs::create_directories(FromUtf8(dir / "out"));
  WriteFile(dir / "out/second.txt", ToBytes("old second"));
  CommandResult extracted = RunPacker({"extract", launcher, dir / "out"});
  EXPECT_EQ(extracted.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(extracted.err, "cannot create " + (dir / "out")));
  EXPECT_EQ(ReadFile(dir / "out/second.txt"), ToBytes("old second"));
  EXPECT_EQ(ReadFile(dir / "out/first.txt"), ToBytes("new first"));
}

#ifndef _WIN32
// A link planted under an entry's name would otherwise carry the write
// wherever it points.
TEST_F(ExtractTest, LinksInTheDirectoryAreNotFollowed) {
  std::string launcher = Launcher({{"setup.exe", "payload"}});
  fs::create_directories(FromUtf8(dir / "out"));
  WriteFile(dir / "target.txt", ToBytes("keep"));
  fs::create_symlink(FromUtf8(dir / "target.txt"), FromUtf8(dir / "out/setup.exe"));
  EXPECT_EQ(RunPacker({"extract", launcher, dir / "out"}).status, EXIT_REFUSED);
  EXPECT_EQ(ReadFile(dir / "target.txt"), ToBytes("keep"));
}
#endif

TEST_F(ExtractTest, TheDirectoryIsCreatedButNotItsParents) {
  std::string launcher = Launcher({{"setup.exe", "payload"}});
  EXPECT_EQ(RunPacker({"extract", launcher, dir / "fresh"}).status, EXIT_OK);
  EXPECT_EQ(ReadFile(dir / "fresh/setup.exe"), ToBytes("payload"));
  CommandResult nested = RunPacker({"extract", launcher, dir / "missing/fresh"});
  EXPECT_EQ(nested.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(nested.err, "cannot create " + (dir / "missing/fresh"))) << nested.err;
  EXPECT_FALSE(Exists(dir / "missing"));
}

// The launcher runs with the code page the names were packed for; extract
// reads them in it.
TEST_F(ExtractTest, DoubleByteNamesAreWrittenUnderTheirCharacters) {
  std::string launcher = Launcher({{"\x95\x5C.txt", "table"}, {"\x93\xFA\x96\x7B.exe", "japan"}});
  CommandResult extracted = RunPacker({"extract", "--code-page", "932", launcher, dir / "out"});
  ASSERT_EQ(extracted.status, EXIT_OK) << extracted.err;
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"日本.exe", "表.txt"}));
  EXPECT_EQ(ReadFile(dir / "out/表.txt"), ToBytes("table"));

  // In 1252 the same bytes hold a backslash: the launcher would refuse them.
  CommandResult western = RunPacker({"extract", launcher, dir / "western"});
  EXPECT_EQ(western.status, EXIT_REFUSED);
  EXPECT_TRUE(Contains(western.err, "contains one of \\ /")) << western.err;
}

}  // namespace
