// Bounded text helpers, run once under code page 1252 and once under 932.
#include "fs/ansi_string.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/support/test_strings.h"

namespace {

// Under 932 the byte 0x95 opens a two-byte character whose second byte may be 0x5C, the code of a
// backslash; under 1252 both are characters of their own. The expectations that differ between the
// two runs branch on this.
bool DoubleByte() { return GetACP() == 932; }

TEST(AnsiString, CopyRefusesWhatDoesNotFitAndLeavesDestAlone) {
  char dest[4] = "old";
  // Four characters need five bytes with the terminator, so this misses by one, while "abc" below
  // fills the buffer exactly.
  EXPECT_FALSE(CopyText(dest, sizeof(dest), "abcd"));
  EXPECT_STREQ("old", dest);
  EXPECT_TRUE(CopyText(dest, sizeof(dest), "abc"));
  EXPECT_STREQ("abc", dest);
}

TEST(AnsiString, AppendRefusesWhatDoesNotFitAndLeavesDestAlone) {
  char dest[6] = "ab";
  // Counts what is already there: 2 + 4 characters and the terminator need 7 bytes of 6, and "cde"
  // brings it to exactly 6.
  EXPECT_FALSE(AppendText(dest, sizeof(dest), "cdef"));
  EXPECT_STREQ("ab", dest);
  EXPECT_TRUE(AppendText(dest, sizeof(dest), "cde"));
  EXPECT_STREQ("abcde", dest);
}

TEST(AnsiString, CutAppendStopsOnCharacterBoundary) {
  char dest[4] = "a";
  std::string tail = std::string("b") + kTrailBackslash;
  // Two bytes are free before the terminator and the tail has three, so it is cut under both code
  // pages and the result is false.
  EXPECT_FALSE(AppendTextCut(dest, sizeof(dest), tail.c_str()));
  // Under 932 the double-byte character does not fit whole and is dropped;
  // under 1252 its first byte is a character of its own.
  EXPECT_STREQ(DoubleByte() ? "ab" : "ab\x95", dest);
  char exact[3] = "";
  // An exact fit is not a cut, so a full buffer still returns true.
  EXPECT_TRUE(AppendTextCut(exact, sizeof(exact), "xy"));
  EXPECT_STREQ("xy", exact);
}

TEST(AnsiString, CharacterLengthNeverStepsOverTheTerminator) {
  EXPECT_EQ(1u, CharacterLength("a"));
  EXPECT_EQ(DoubleByte() ? 2u : 1u, CharacterLength(kTrailBackslash.c_str()));
  EXPECT_EQ(1u, CharacterLength("\x95"));  // a lead byte with nothing after it
}

TEST(AnsiString, WholeCharacterPrefix) {
  std::string text = std::string("a") + kTrailBackslash + "b";
  EXPECT_EQ(1u, WholeCharacterPrefix(text.c_str(), 1));
  // The bytes are 61 95 5C 62. A limit of 2 falls inside the pair under 932 and backs up to 1.
  EXPECT_EQ(DoubleByte() ? 1u : 2u, WholeCharacterPrefix(text.c_str(), 2));
  EXPECT_EQ(3u, WholeCharacterPrefix(text.c_str(), 3));
  // A limit beyond the text stops at its end.
  EXPECT_EQ(4u, WholeCharacterPrefix(text.c_str(), 100));
}

TEST(AnsiString, SearchesSkipTrailBytes) {
  std::string text = std::string("dir\\") + kTrailBackslash + "x";
  const char* last = FindLastChar(text.c_str(), '\\');
  ASSERT_NE(nullptr, last);
  // Offset 3 is the separator and offset 5 the 0x5C after 0x95, which counts as a backslash only
  // under 1252.
  EXPECT_EQ(DoubleByte() ? 3 : 5, last - text.c_str());
  std::string onlyTrail = kTrailBackslash + "x";
  EXPECT_EQ(DoubleByte() ? nullptr : onlyTrail.c_str() + 1, FindChar(onlyTrail.c_str(), '\\'));
}

TEST(AnsiString, ClosingBackslashIsOnlyAWholeCharacterAtTheEnd) {
  std::string dir = "C:\\dir\\";
  EXPECT_EQ(&dir[dir.size() - 1], FindClosingBackslash(&dir[0]));
  std::string inside = "C:\\dir\\x";
  EXPECT_EQ(nullptr, FindClosingBackslash(&inside[0]));
  std::string empty;
  // The empty string still has its terminator to read, and the search must not look at a byte
  // before it.
  EXPECT_EQ(nullptr, FindClosingBackslash(&empty[0]));
  // Under 932 the 0x5C that ends this name is the trail byte of a character.
  std::string trail = "C:\\" + kTrailBackslash;
  EXPECT_EQ(DoubleByte() ? nullptr : &trail[trail.size() - 1], FindClosingBackslash(&trail[0]));
}

TEST(AnsiString, CopyWithoutClosingBackslashKeepsEverythingElse) {
  char dest[8] = "old";
  EXPECT_TRUE(CopyWithoutClosingBackslash(dest, sizeof(dest), "C:\\a\\"));
  EXPECT_STREQ("C:\\a", dest);
  EXPECT_TRUE(CopyWithoutClosingBackslash(dest, sizeof(dest), "C:\\a"));
  EXPECT_STREQ("C:\\a", dest);
  std::string trail = "a" + kTrailBackslash;
  EXPECT_TRUE(CopyWithoutClosingBackslash(dest, sizeof(dest), trail.c_str()));
  // Under 932 the final 0x5C belongs to the character and all three bytes stay; under 1252 it is a
  // closing backslash and goes.
  EXPECT_EQ(DoubleByte() ? trail : std::string("a\x95"), dest);
  // What does not fit whole is refused, with `dest` left alone.
  EXPECT_FALSE(CopyWithoutClosingBackslash(dest, sizeof(dest), "C:\\abcde\\"));
  EXPECT_EQ(DoubleByte() ? trail : std::string("a\x95"), dest);
}

TEST(AnsiString, CodePageIsTheOneAsked) {
  const char* lang = getenv("LANG");
  bool japanese = lang != nullptr && strncmp(lang, "ja_JP", 5) == 0;
  // Ties the code page to the locale of the run, so a run meant for 932 cannot pass by quietly
  // taking the 1252 branches. An unset LANG expects 1252.
  EXPECT_EQ(japanese ? 932u : 1252u, GetACP());
}

}  // namespace
