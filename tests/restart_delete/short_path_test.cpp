// Short forms as the restart queue takes them: byte for byte what
// GetShortPathNameA gives for the same path, with one whole look-up per
// directory. Runs under code pages 1252 and 932.
#include "fs/short_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/import_hook.h"
#include "tests/support/test_files.h"

namespace {

bool DoubleByte() { return GetACP() == 932; }

// Names with and without a short alias; under 932 also names whose trail
// bytes are 0x5C, the backslash ("表" is 95 5C, "ソ" 83 5C).
std::vector<std::string> FileNames() {
  std::vector<std::string> names = {"setup.exe", "UPPER.DLL", "Long File Name.txt", "a.b.c.d",
                                    "with space.dat", "verylongname.extension"};
  if (DoubleByte()) {
    names.insert(names.end(), {"\x95\x5C.dll", "\x83\x5C\x83\x74\x83\x67 \x95\x5C\x8E\xA6.exe"});
  } else {
    names.push_back("\xC4rger.txt");
  }
  return names;
}

int wholeLookUps = 0;
ScopedImportHook* wholeLookUpHook = nullptr;

DWORD WINAPI CountedShortPath(LPCSTR path, LPSTR buffer, DWORD size) {
  ++wholeLookUps;
  return wholeLookUpHook->Original<decltype(&GetShortPathNameA)>()(path, buffer, size);
}

std::string ShortForm(const std::string& path) {
  char shortPath[MAX_PATH];
  return GetShortForm(path.c_str(), shortPath) ? shortPath : "";
}

class ShortFormTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(first.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(second.c_str(), nullptr));
    ASSERT_NE(first, ShortPath(first));  // the directory's short form differs
  }

  ScopedTempDir dir{"shortform"};
  const std::string first = dir / "Zanthic Installer Bootstrap - 0012ab3f\\";
  const std::string second = dir / "another long directory\\";
};

TEST_F(ShortFormTest, GivesWhatGetShortPathNameAGivesWithOneWholeLookUpPerDirectory) {
  struct Case {
    std::string path;
    std::string expected;
  };
  std::vector<Case> cases;
  auto add = [&](const std::string& path) { cases.push_back({path, ShortPath(path)}); };
  for (const std::string& name : FileNames()) {
    ASSERT_TRUE(WriteText(first + name, "x")) << name;
    add(first + name);
  }
  ASSERT_TRUE(CreateDirectoryA((first + "Sub Directory").c_str(), nullptr));
  add(first + "Sub Directory\\");
  add(first + "Sub Directory");
  ASSERT_TRUE(WriteText(second + "Other File.txt", "x"));
  add(second + "Other File.txt");
  add(first + "setup.exe");  // back in the first directory
  add(first + "missing.txt");
  add(first);                // the directory itself, queued at exit
  add(first.substr(0, first.size() - 1));
  for (const Case& c : cases) ASSERT_FALSE(c.path.empty());

  ScopedImportHook hook("KERNEL32.dll", "GetShortPathNameA", reinterpret_cast<void*>(CountedShortPath));
  ASSERT_TRUE(hook.Hooked());
  wholeLookUpHook = &hook;
  wholeLookUps = 0;
  for (const Case& c : cases) EXPECT_EQ(c.expected, ShortForm(c.path)) << c.path;
  // The first directory, the second, the first again, then the test's
  // directory for both forms of the first directory itself.
  EXPECT_EQ(4, wholeLookUps);
  wholeLookUpHook = nullptr;
}

// Paths that are not an item in a directory are looked up whole, so their
// answer is GetShortPathNameA's too, failure included.
TEST_F(ShortFormTest, OtherShapesAreLookedUpWhole) {
  ASSERT_TRUE(WriteText(first + "one.txt", "x"));
  ASSERT_TRUE(WriteText(first + "Two Words.txt", "x"));
  ASSERT_TRUE(CreateDirectoryA((first + "Sub").c_str(), nullptr));
  ASSERT_TRUE(WriteText(first + "Sub\\Inner File.txt", "x"));
  // Each path is followed by an item of the first directory, which must not
  // be given a directory form that the odd path left behind.
  const std::string paths[] = {first + "*.txt", first + "T?o Words.txt", first + ".",
                               first + "..",    first + "Sub\\..\\",     first + "Sub/Inner File.txt",
                               "C:\\",          "C:",                    "relative.txt",
                               first + std::string(300, 'n')};
  const std::string follower = first + "Two Words.txt";
  for (const std::string& path : paths) {
    EXPECT_EQ(ShortPath(path), ShortForm(path)) << path;
    EXPECT_EQ(ShortPath(follower), ShortForm(follower)) << "after " << path;
  }
}

}  // namespace
