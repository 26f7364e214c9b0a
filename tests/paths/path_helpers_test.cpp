// Path roots, cutting to the directory and the directory walker. Runs under
// code page 1252 and under 932, where 0x95 0x5C is one character whose trail
// byte must never be taken for a backslash.
#include "fs/paths.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/tree_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/test_strings.h"

namespace {

bool DoubleByte() { return GetACP() == 932; }

TEST(IsDotName, OnlyTheDirectoryItselfAndItsParent) {
  for (const char* name : {".", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsDotName(name));
  }
  for (const char* name : {"", "...", ".a", "a.", "..a", ". ", "a"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsDotName(name));
  }
}

struct RootCase {
  std::string path;
  unsigned root;
  unsigned rootUnder1252;  // where the code pages disagree; else == root
};

TEST(GetPathRootLength, Cases) {
  const RootCase cases[] = {
      {"C:", 2, 2},
      {"C:x", 2, 2},
      {"C:\\", 3, 3},
      {"C:\\a\\b", 3, 3},
      {"1:\\x", 3, 3},  // any first byte before the colon
      {"\\:\\x", 3, 3},
      {"\\\\srv\\share\\", 12, 12},
      {"\\\\srv\\share\\x", 12, 12},
      {"\\\\", 2, 2},
      {"\\\\srv", 5, 5},
      {"\\\\srv\\", 6, 6},
      {"\\\\srv\\share", 11, 11},
      {"a\\b", 0, 0},
      {"\\a", 0, 0},
      {"a", 0, 0},
      {"", 0, 0},
      // A server named by one double-byte character.
      {"\\\\\x95\x5C\\share\\x", 11, 5},
      // A share holding one, with no closing backslash of its own.
      {"\\\\srv\\\x95\x5Cx", 9, 8},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DoubleByte() ? c.root : c.rootUnder1252, GetPathRootLength(c.path.c_str()));
  }
}

struct StripCase {
  std::string path;
  std::string stripped;
  std::string strippedUnder1252;  // where the code pages disagree; else == stripped
};

TEST(StripToDirectory, Cases) {
  const StripCase cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\", "C:\\a\\"},
      {"C:\\a\\", "C:\\a\\", "C:\\a\\"},
      {"C:\\x", "C:\\", "C:\\"},
      {"C:\\", "C:\\", "C:\\"},
      {"C:x", "C:x", "C:x"},
      {"C:a\\b", "C:a\\", "C:a\\"},
      {"\\\\srv\\share\\x", "\\\\srv\\share\\", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv\\", "\\\\srv\\", "\\\\srv\\"},
      {"\\a", "\\", "\\"},
      {"abc", "abc", "abc"},
      {"", "", ""},
      {"C:\\a\\" + kTrailBackslash + "b", "C:\\a\\", "C:\\a\\" + kTrailBackslash},
      {"C:\\a\\" + kTrailBackslash, "C:\\a\\", "C:\\a\\" + kTrailBackslash},
      {"C:\\" + kTrailBackslash + "\\x", "C:\\" + kTrailBackslash + "\\",
       "C:\\" + kTrailBackslash + "\\"},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.path);
    char buffer[MAX_PATH];
    memset(buffer, 'Q', sizeof(buffer));
    strcpy(buffer, c.path.c_str());
    StripToDirectory(buffer);
    EXPECT_EQ(DoubleByte() ? c.stripped : c.strippedUnder1252, std::string(buffer));
  }
}

// What a walk reported: each entry as the callback saw it.
struct Seen {
  std::string name;
  uint32_t size;
  uint32_t flags;
  bool paddedWithZeros;  // every byte of `name` after its terminator is 0
};

struct Walk {
  std::vector<Seen> seen;
  size_t stopAfter = 0;  // callback returns non-zero on this call (0: never)

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Seen& s : seen) names.push_back(s.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

int Record(const DirectoryEntry* entry, void* context) {
  Walk& walk = *static_cast<Walk*>(context);
  size_t length = strnlen(entry->name, sizeof(entry->name));
  bool padded = length < sizeof(entry->name);
  for (size_t i = length; i < sizeof(entry->name); ++i) padded = padded && entry->name[i] == '\0';
  walk.seen.push_back({std::string(entry->name, length), entry->size, entry->flags, padded});
  return walk.seen.size() == walk.stopAfter ? 1 : 0;
}

int Enumerate(const std::string& pathSpec, const std::string& pattern, Walk& walk,
              int includeHidden = 1) {
  return EnumerateDirectory(pathSpec.c_str(), pattern.c_str(), Record, &walk, includeHidden);
}

using Names = std::vector<std::string>;

class EnumerateDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeFile(dir / "a.txt");
    MakeFile(dir / "b.dat");
    MakeDir(dir / "sub\\");
    MakeFile(dir / "sub\\inner.txt");
  }

  ScopedTempDir dir{"enum"};
};

struct SpecCase {
  std::string pathSpec;  // relative to the test directory
  std::string pattern;
  Names names;
};

TEST_F(EnumerateDirectoryTest, SearchesTheDirectoryHoldingThePathSpecWithThePatternAppended) {
  const Names all = {".", "..", "a.txt", "b.dat", "sub"};
  const SpecCase cases[] = {
      {"", "*", all},
      {"b.dat", "*", all},  // no closing backslash: the directory holding it
      {"missing", "*", all},
      {"sub\\", "*", {".", "..", "inner.txt"}},
      {"sub\\inner.txt", "*", {".", "..", "inner.txt"}},
      {"", "*.txt", {"a.txt"}},
      {"sub\\x", "*.dat", {}},
      {"", "a*", {"a.txt"}},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.pathSpec + " with " + c.pattern);
    Walk walk;
    EXPECT_EQ(0, Enumerate(dir / c.pathSpec, c.pattern, walk));
    EXPECT_EQ(c.names, walk.Names());
  }
}

// Switches the current directory for the scope of the object.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& path) {
    GetCurrentDirectoryA(MAX_PATH, saved);
    changed = SetCurrentDirectoryA(path.c_str()) != 0;
  }
  ~ScopedCurrentDirectory() { SetCurrentDirectoryA(saved); }
  bool Changed() const { return changed; }

 private:
  char saved[MAX_PATH];
  bool changed;
};

TEST_F(EnumerateDirectoryTest, PathWithoutBackslashTakesThePatternRightAfterIt) {
  MakeFile(dir / "abc1");
  MakeFile(dir / "abcd.txt");
  MakeFile(dir / "ab");
  ScopedCurrentDirectory inTestDir(dir.Path());
  ASSERT_TRUE(inTestDir.Changed());
  Walk walk;
  EXPECT_EQ(0, Enumerate("abc", "*", walk));  // searches abc*
  EXPECT_EQ((Names{"abc1", "abcd.txt"}), walk.Names());
}

TEST_F(EnumerateDirectoryTest, FillsEachEntryWithSizeThreeFlagsAndAPaddedName) {
  MakeFile(dir / "ro.txt", FILE_ATTRIBUTE_READONLY, "12345");
  MakeFile(dir / "hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "");
  MakeDir(dir / "hdir\\", FILE_ATTRIBUTE_HIDDEN);
  // A long name listed before short ones shows that each name is padded
  // afresh, not written over the one before.
  const std::string longName = "0" + std::string(200, 'n');
  MakeFile(dir / longName, FILE_ATTRIBUTE_ARCHIVE, "1234567");
  {
    // Sparse, 4 GiB and 3 bytes: only the low 32 bits of the size are kept.
    HANDLE big = CreateFileA((dir / "big").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, big);
    LONG high = 1;
    SetFilePointer(big, 3, &high, FILE_BEGIN);
    BOOL extended = SetEndOfFile(big);
    CloseHandle(big);
    ASSERT_TRUE(extended);
  }
  Walk walk;
  ASSERT_EQ(0, Enumerate(dir.Path(), "*", walk));

  struct Expected {
    std::string name;
    uint32_t size;
    uint32_t flags;
  };
  const Expected expected[] = {
      {".", 0, ENTRY_DIRECTORY},
      {longName, 7, 0},
      {"a.txt", 1, 0},
      {"big", 3, 0},
      {"hdir", 0, ENTRY_DIRECTORY | ENTRY_HIDDEN},
      {"hidden.txt", 0, ENTRY_HIDDEN},
      {"ro.txt", 5, ENTRY_READONLY},
      {"sub", 0, ENTRY_DIRECTORY},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    auto found = std::find_if(walk.seen.begin(), walk.seen.end(),
                              [&](const Seen& s) { return s.name == e.name; });
    ASSERT_NE(walk.seen.end(), found);
    if (!(e.flags & ENTRY_DIRECTORY)) {
      EXPECT_EQ(e.size, found->size);
    }
    EXPECT_EQ(e.flags, found->flags);
  }
  for (const Seen& s : walk.seen) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(s.paddedWithZeros);
  }
}

TEST_F(EnumerateDirectoryTest, HiddenItemsAreSkippedUnlessIncluded) {
  MakeFile(dir / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  MakeDir(dir / "hdir\\", FILE_ATTRIBUTE_HIDDEN);
  const struct {
    int includeHidden;
    Names names;
  } cases[] = {
      {0, {".", "..", "a.txt", "b.dat", "sub"}},
      {1, {".", "..", "a.txt", "b.dat", "hdir", "hidden.txt", "sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.includeHidden);
    Walk walk;
    EXPECT_EQ(0, Enumerate(dir.Path(), "*", walk, c.includeHidden));
    EXPECT_EQ(c.names, walk.Names());
  }
}

TEST_F(EnumerateDirectoryTest, NonZeroFromTheCallbackEndsTheWalk) {
  for (size_t stopAfter : {1u, 3u, 5u}) {
    SCOPED_TRACE(stopAfter);
    Walk walk;
    walk.stopAfter = stopAfter;
    EXPECT_EQ(1, Enumerate(dir.Path(), "*", walk));
    EXPECT_EQ(stopAfter, walk.seen.size());
  }
}

TEST_F(EnumerateDirectoryTest, MissingDirectoryReportsNothing) {
  Walk walk;
  EXPECT_EQ(0, Enumerate(dir / "missing\\", "*", walk));
  EXPECT_TRUE(walk.seen.empty());
}

// The search path is the directory (with its backslash) and the pattern,
// which must fit MAX_PATH with its terminator. One that does not is never
// searched, neither past the buffer nor cut short: cut, "*.txt" would become
// "*.tx" and find f.tx.
TEST(EnumerateDirectoryLimits, SearchPathThatWouldNotFitIsNeverUsed) {
  ScopedTempDir dir("enumlong");
  const struct {
    size_t dirLength;  // with the closing backslash
    std::string pattern;
    Names files;
    Names names;
  } cases[] = {
      {258, "*", {"f"}, {".", "..", "f"}},
      {259, "*", {"f"}, {}},
      {254, "*.txt", {"f.tx", "f.txt"}, {"f.txt"}},
      {255, "*.txt", {"f.tx", "f.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dirLength << " with " << c.pattern);
    std::string deep = PathOfLength(dir.Path(), c.dirLength - 1, 'd') + "\\";
    MakeDir(deep);
    for (const std::string& file : c.files) MakeFile(deep + file);
    Walk walk;
    EXPECT_EQ(0, Enumerate(deep, c.pattern, walk));
    EXPECT_EQ(c.names, walk.Names());
    RemoveTree(deep);
  }
  // A search path that does not fit its buffer at all is not cut to one that
  // does: this one, cut to MAX_PATH - 1 bytes and stripped, would name the
  // test directory.
  MakeFile(dir / "present");
  Walk walk;
  EXPECT_EQ(0, Enumerate(dir.Path() + std::string(MAX_PATH, 'x'), "*", walk));
  EXPECT_TRUE(walk.seen.empty());
}

}  // namespace
