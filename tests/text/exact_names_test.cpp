// Exact conversions between UTF-16 and the ANSI code page, under 1252 and,
// with the Japanese locale, 932: a character the code page lacks is refused,
// never best-fitted.
#include "fs/exact_names.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/wide_text.h"

namespace {

bool IsJapanese() { return GetACP() == 932; }

struct TextCase {
  const wchar_t* text;
  const char* ansi1252;  // null: no exact form in that code page
  const char* ansi932;
};

const TextCase kTextCases[] = {
    {L"C:\\plain\\path", "C:\\plain\\path", "C:\\plain\\path"},
    {L"\u00C4rger \u00FC\u20AC", "\xC4rger \xFC\x80", nullptr},
    {L"\u8868\\x", nullptr, "\x95\x5C\\x"},  // a trail byte 0x5C before a backslash
    {L"\u03A9mega", nullptr, "\x83\xB6mega"},
    {L"\u0141ukasz", nullptr, nullptr},       // best fit: Lukasz
    {L"x\uFF02y", nullptr, "x\xFA\x57y"},     // 1252's best fit: x"y
    {L"\u201D", "\x94", "\x81\x68"},
    {L"\uFF3C", nullptr, "\x81\x5F"},         // 1252's best fit: a backslash
    {L"\u00A5", "\xA5", nullptr},             // 932's best fit: a backslash
    {L"\xD83D\xDE00", nullptr, nullptr},
    {L"lone \xD800", nullptr, nullptr},
    {L"?", "?", "?"},                         // the replacement itself is exact
};

TEST(ExactNames, ToAnsiExactlyRefusesWhatTheCodePageLacks) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(Printable(c.text));
    const char* expected = IsJapanese() ? c.ansi932 : c.ansi1252;
    char out[MAX_PATH];
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(expected != nullptr, ToAnsiExactly(c.text, out));
    EXPECT_STREQ(expected != nullptr ? expected : "", out);
  }
}

TEST(ExactNames, ToUtf16ExactlyRefusesBytesThatAreNoCharacters) {
  for (const TextCase& c : kTextCases) {
    const char* ansi = IsJapanese() ? c.ansi932 : c.ansi1252;
    if (ansi == nullptr) continue;
    SCOPED_TRACE(Printable(c.text));
    wchar_t out[MAX_PATH];
    EXPECT_TRUE(ToUtf16Exactly(ansi, out, MAX_PATH));
    EXPECT_EQ(Printable(c.text), Printable(out));
  }
  wchar_t out[4] = L"xyz";
  // A lead byte without its trail byte is no character in 932; in 1252 it
  // is one.
  EXPECT_EQ(!IsJapanese(), ToUtf16Exactly("a\x95", out, 4));
  // Too long for the buffer: refused, not cut.
  EXPECT_FALSE(ToUtf16Exactly("abcd", out, 4));
  EXPECT_STREQ(L"", out);
}

TEST(ExactNames, ExactAnsiPathFallsBackToTheShortFormOnly) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
  const std::wstring outside = std::wstring(temp) + L"exact-names-\u0141\xD83D\xDE00-" +
                               std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  wchar_t shortForm[MAX_PATH];
  ASSERT_NE(0u, GetShortPathNameW(outside.c_str(), shortForm, MAX_PATH));
  char out[MAX_PATH];
  EXPECT_TRUE(GetExactAnsiPath(outside.c_str(), out));
  EXPECT_EQ(Narrow(shortForm), std::string(out));
  RemoveDirectoryW(outside.c_str());
  // A path that does not exist has no short form to fall back on.
  EXPECT_FALSE(GetExactAnsiPath(outside.c_str(), out));
  EXPECT_STREQ("", out);
  EXPECT_TRUE(GetExactAnsiPath(temp, out));
  EXPECT_EQ(Narrow(temp), std::string(out));
}

}  // namespace
