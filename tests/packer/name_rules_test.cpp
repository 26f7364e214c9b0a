// The rules for entry names, and the code page conversion beneath them.
#include <gtest/gtest.h>

#include "packer/archive/code_page.h"
#include "packer/archive/name_rules.h"

namespace {

struct NameCase {
  const char* name;  // UTF-8, as a file's base name
  unsigned codePage;
  const char* broken;  // a fragment of the rule's phrase; "" when the name is fine
};

const NameCase kNameCases[] = {
    {"Installer.exe", 1252, ""},
    {"Ärger über €.txt", 1252, ""},
    {"riched20.dll", 932, ""},
    {"日本語.txt", 932, ""},
    {"表.txt", 932, ""},  // 0x95 0x5C: a trail byte that is a backslash
    {"ｶﾀｶﾅ.txt", 932, ""},  // single-byte katakana
    {"COM10.txt", 1252, ""},
    {"CONSOLE.txt", 1252, ""},
    {"com0", 1252, ""},
    {".hidden", 1252, ""},
    {"", 1252, "is empty"},
    {"日本語.txt", 1252, "cannot hold exactly"},
    {"¥.txt", 932, "cannot hold exactly"},  // best fit would store 0x5C
    {"\xFF.txt", 1252, "not valid UTF-8"},
    {"\xC0\xAF.txt", 1252, "not valid UTF-8"},  // overlong '/'
    {"a\\b.txt", 1252, "contains one of"},
    {"a/b.txt", 1252, "contains one of"},
    {"c:b.txt", 1252, "contains one of"},
    {"a*b.txt", 1252, "contains one of"},
    {"a?b.txt", 1252, "contains one of"},
    {"a\"b.txt", 1252, "contains one of"},
    {"a<b.txt", 1252, "contains one of"},
    {"a>b.txt", 1252, "contains one of"},
    {"a|b.txt", 1252, "contains one of"},
    {"tab\there", 1252, "control character"},
    {"line\nbreak", 1252, "control character"},
    {"del\x7F", 1252, "control character"},
    {"next\xC2\x85line", 1252, "control character"},  // U+0085, a C1 control
    {"setup.", 1252, "ends in a dot or a blank"},
    {"setup ", 1252, "ends in a dot or a blank"},
    {".", 1252, "ends in a dot or a blank"},
    {"..", 1252, "ends in a dot or a blank"},
    {"CON", 1252, "reserved device name"},
    {"prn.txt", 1252, "reserved device name"},
    {"Aux.tar.gz", 1252, "reserved device name"},
    {"NUL .txt", 1252, "reserved device name"},
    {"com1.dll", 1252, "reserved device name"},
    {"LPT9", 1252, "reserved device name"},
    {"COM\xC2\xB9.txt", 1252, "reserved device name"},
};

TEST(NameRulesTest, EachRuleRefusesItsNamesAndPassesOthers) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(std::string("name \"") + c.name + "\" in code page " + std::to_string(c.codePage));
    EntryName name;
    std::string broken = CheckNameToPack(c.name, c.codePage, name);
    if (c.broken[0] == '\0') {
      EXPECT_EQ(broken, "");
    } else {
      EXPECT_NE(broken.find(c.broken), std::string::npos) << broken;
    }
  }
}

// The limit counts the bytes of the code page, not those of UTF-8.
TEST(NameRulesTest, LengthLimitIsSixtyThreeBytesInTheCodePage) {
  struct LengthCase {
    std::string name;
    unsigned codePage;
    bool fits;
  };
  auto repeat = [](const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
  };
  const LengthCase cases[] = {
      {repeat("a", 63), 1252, true},
      {repeat("a", 64), 1252, false},
      {repeat("日", 31) + "a", 932, true},  // 62 + 1 bytes
      {repeat("日", 32), 932, false},       // 64 bytes
      {repeat("é", 63), 1252, true},        // 126 bytes in UTF-8, 63 in 1252
      {repeat("é", 64), 1252, false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EntryName name;
    std::string broken = CheckNameToPack(c.name, c.codePage, name);
    EXPECT_EQ(broken.empty(), c.fits) << broken;
  }
}

TEST(NameRulesTest, EncodingStoresTheCodePageBytes) {
  EntryName name;
  ASSERT_EQ(CheckNameToPack("表.txt", 932, name), "");
  EXPECT_EQ(name.encoded, "\x95\x5C.txt");
  ASSERT_EQ(CheckNameToPack("Ärger.txt", 1252, name), "");
  EXPECT_EQ(name.encoded, "\xC4rger.txt");
}

TEST(NameRulesTest, StoredNamesAreJudgedByTheLauncherRuleFirst) {
  struct StoredCase {
    std::string bytes;  // the 64-byte field, cut or padded
    unsigned codePage;
    const char* broken;
    const char* text;   // the name as shown, when it is fine
  };
  const StoredCase cases[] = {
      {"setup.exe", 1252, "", "setup.exe"},
      {"\x95\x5C.txt", 932, "", "表.txt"},
      {"\x95\x5C.txt", 1252, "contains one of", nullptr},  // 0x5C is a separator in 1252
      {"..\\evil.exe", 1252, "contains one of", nullptr},
      {"sub/file", 1252, "contains one of", nullptr},
      {"C:evil", 1252, "contains one of", nullptr},
      {"..", 1252, "ends in a dot", nullptr},
      {"", 1252, "is empty", nullptr},
      {std::string(64, 'a'), 1252, "no terminating NUL", nullptr},
      {"\x95", 932, "not characters of code page 932", nullptr},  // a lead byte with no trail
      {"a*b", 1252, "contains one of", nullptr},
      {"nul.txt", 1252, "reserved device name", nullptr},
      {"trailing.", 1252, "ends in a dot", nullptr},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    PayloadEntry record = {};
    c.bytes.copy(record.name, ENTRY_NAME_SIZE);
    EntryName name;
    std::string broken = CheckStoredName(record, c.codePage, name);
    if (c.broken[0] == '\0') {
      EXPECT_EQ(broken, "");
      EXPECT_EQ(name.text, c.text);
    } else {
      EXPECT_NE(broken.find(c.broken), std::string::npos) << broken;
    }
  }
}

TEST(NameRulesTest, NamesClashWhenTheyDifferOnlyInLetterCase) {
  struct ClashCase {
    const char* first;
    const char* second;
    bool clash;
  };
  const ClashCase cases[] = {
      {"Setup.exe", "setup.EXE", true},
      {"Ärger.txt", "ärger.txt", true},
      {"ΣΟΦΙΑ.txt", "σοφια.txt", true},
      {"a.txt", "b.txt", false},
      {"a.txt", "a.txt ", false},
      {"ß.txt", "ss.txt", false},  // no full case folding on Windows
  };
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    NameSet names;
    size_t earlier = 99;
    EXPECT_TRUE(names.Add({c.first, ""}, 0, earlier));
    EXPECT_EQ(names.Add({c.second, ""}, 1, earlier), !c.clash);
    if (c.clash) {
      EXPECT_EQ(earlier, 0u);
    }
  }
}

TEST(NameRulesTest, StartedNamesEndInExeInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"setup.exe", true}, {"SETUP.EXE", true}, {"Setup.Exe", true}, {".exe", true},
      {"setup.exe.txt", false}, {"setup.ex", false}, {"setupexe", false}, {"exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(IsInstallerName(c.first, LeadBytesOf(1252)), c.second);
    EXPECT_EQ(IsInstallerName(c.first, LeadBytesOf(932)), c.second);
  }
}

TEST(CodePageTest, OnlyAnsiCodePagesOfWindowsAreSupported) {
  for (unsigned codePage : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u,
                            1256u, 1257u, 1258u}) {
    EXPECT_TRUE(IsSupportedCodePage(codePage)) << codePage;
  }
  for (unsigned codePage : {0u, 437u, 850u, 1200u, 1361u, 20127u, 65001u}) {
    EXPECT_FALSE(IsSupportedCodePage(codePage)) << codePage;
  }
}

TEST(CodePageTest, LeadBytesAreThoseOfTheDoubleByteCodePages) {
  EXPECT_EQ(LeadBytesOf(1252), nullptr);
  LeadBytePredicate japanese = LeadBytesOf(932);
  ASSERT_NE(japanese, nullptr);
  for (unsigned byte = 0; byte < 256; ++byte) {
    bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    EXPECT_EQ(japanese(static_cast<unsigned char>(byte)), lead) << byte;
  }
  LeadBytePredicate chinese = LeadBytesOf(936);
  ASSERT_NE(chinese, nullptr);
  EXPECT_TRUE(chinese(0x81));
  EXPECT_TRUE(chinese(0xFE));
  EXPECT_FALSE(chinese(0x80));
  EXPECT_FALSE(chinese('a'));
}

TEST(CodePageTest, DecodingRefusesBytesThatAreNoCharacters) {
  std::string text;
  EXPECT_TRUE(DecodeName("\x93\xFA\x96\x7B.txt", 932, text));
  EXPECT_EQ(text, "日本.txt");
  EXPECT_FALSE(DecodeName("\x93", 932, text));
  EXPECT_EQ(text, "日本.txt");  // unchanged
}

}  // namespace
