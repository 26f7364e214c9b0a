// DiskFile's name under the double-byte code page 932 (Shift-JIS), where a
// path can be longer than 259 bytes while staying within the 259 characters
// that Wine's ANSI calls take, and where 0x95 0x5C is one character whose
// trail byte is a backslash.
#include "fs/disk_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"
#include "tests/support/test_strings.h"

namespace {

class DiskFileNameTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(932u, GetACP()) << "this suite needs code page 932"; }

  ScopedTempDir dir{"diskname"};
};

// The name keeps at most 259 bytes and never half a character.
TEST_F(DiskFileNameTest, LongPathKeeps259BytesCutOnACharacterBoundary) {
  // Each component stays short enough for the Unix side in UTF-8. The
  // directory's name ends in ASCII so that the clean-up, which does not walk
  // double-byte characters, finds its separator.
  std::string sub = dir / (Repeat(kTrailBackslash, 60) + "d\\");
  ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  ASSERT_LT(sub.size(), 230u);

  struct Case {
    const char* label;
    size_t length;  // of the whole path
    size_t kept;
  };
  const Case cases[] = {
      {"exactly 259 bytes", 259, 259},
      {"a character in bytes 259 and 260", 260, 258},
      {"a character ends with byte 259", 261, 259},
      {"well beyond, a character straddles", 280, 258},
      {"well beyond, a character ends with byte 259", 281, 259},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Double-byte characters run to the end of the path; the ASCII padding
    // before them makes the path `length` bytes long. The characters thus
    // end on the last byte, and whether one straddles bytes 259 and 260
    // follows from the length alone.
    size_t pad = (c.length - sub.size()) % 2;
    std::string name =
        std::string(pad, 'a') + Repeat(kTrailBackslash, (c.length - sub.size() - pad) / 2);
    std::string path = sub + name;
    ASSERT_EQ(c.length, path.size());
    ASSERT_TRUE(WriteText(path, "data")) << "Wine refused a path of " << path.size() << " bytes";

    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(path.substr(0, c.kept), file.GetName());
    char data[5] = {};
    EXPECT_TRUE(file.ReadAt(0, 4, data));
    EXPECT_STREQ("data", data);
  }
}

}  // namespace
