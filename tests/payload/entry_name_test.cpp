// The rules every entry name keeps, on names as the file system sees them.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "payload/entry_name.h"

namespace {

struct NameCase {
  std::u16string name;
  EntryNameFault fault;
};

std::string Printable(const std::u16string& name) {
  std::string out;
  for (char16_t c : name) {
    char unit[8];
    snprintf(unit, sizeof(unit), c >= 0x20 && c < 0x7F ? "%c" : "\\u%04X", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

const NameCase kNameCases[] = {
    {u"Installer.exe", ENTRY_NAME_OK},
    {u"a", ENTRY_NAME_OK},
    {u".hidden", ENTRY_NAME_OK},
    {u"..a", ENTRY_NAME_OK},
    {u"a..b", ENTRY_NAME_OK},
    {u" leading blank.txt", ENTRY_NAME_OK},
    {u"\u8868.txt", ENTRY_NAME_OK},  // its Shift-JIS trail byte is 0x5C
    {u"\u00C4rger \u00FCber \u20AC.txt", ENTRY_NAME_OK},
    {u"\u00A0nbsp\u00A0.txt", ENTRY_NAME_OK},  // no blank to Windows
    {u"COM10.txt", ENTRY_NAME_OK},
    {u"COM0", ENTRY_NAME_OK},
    {u"CONSOLE.txt", ENTRY_NAME_OK},
    {u"NULL", ENTRY_NAME_OK},
    {u"xCON", ENTRY_NAME_OK},
    {u"LPT\u00B4", ENTRY_NAME_OK},  // an acute accent, no digit
    {u"COM\u2074", ENTRY_NAME_OK},  // superscript four: not reserved
    {u"", ENTRY_NAME_EMPTY},
    {u"tab\there", ENTRY_NAME_CONTROL_CHARACTER},
    {u"line\nbreak", ENTRY_NAME_CONTROL_CHARACTER},
    {u"\x01", ENTRY_NAME_CONTROL_CHARACTER},
    {u"del\x7F", ENTRY_NAME_CONTROL_CHARACTER},
    {u"next\u0085line", ENTRY_NAME_CONTROL_CHARACTER},  // C1, as 1252 carries 0x81 and the like
    {u"\u009F", ENTRY_NAME_CONTROL_CHARACTER},
    {u"sub\\a.dll", ENTRY_NAME_RESERVED_CHARACTER},
    {u"\\a.dll", ENTRY_NAME_RESERVED_CHARACTER},
    {u"a.dll\\", ENTRY_NAME_RESERVED_CHARACTER},
    {u"..\\a.dll", ENTRY_NAME_RESERVED_CHARACTER},
    {u"sub/a.dll", ENTRY_NAME_RESERVED_CHARACTER},
    {u"C:a.dll", ENTRY_NAME_RESERVED_CHARACTER},
    {u"a.dll:stream", ENTRY_NAME_RESERVED_CHARACTER},
    {u"\u2022\\.dll", ENTRY_NAME_RESERVED_CHARACTER},  // 95 5C read in 1252
    {u"a*b", ENTRY_NAME_RESERVED_CHARACTER},
    {u"a?b", ENTRY_NAME_RESERVED_CHARACTER},
    {u"a\"b", ENTRY_NAME_RESERVED_CHARACTER},
    {u"a<b", ENTRY_NAME_RESERVED_CHARACTER},
    {u"a>b", ENTRY_NAME_RESERVED_CHARACTER},
    {u"a|b", ENTRY_NAME_RESERVED_CHARACTER},
    {u".", ENTRY_NAME_TRAILING_DOT_OR_BLANK},
    {u"..", ENTRY_NAME_TRAILING_DOT_OR_BLANK},
    {u"setup.", ENTRY_NAME_TRAILING_DOT_OR_BLANK},
    {u"setup ", ENTRY_NAME_TRAILING_DOT_OR_BLANK},
    {u"setup.exe . .", ENTRY_NAME_TRAILING_DOT_OR_BLANK},
    {u"NUL", ENTRY_NAME_DEVICE_NAME},
    {u"nul", ENTRY_NAME_DEVICE_NAME},
    {u"CON", ENTRY_NAME_DEVICE_NAME},
    {u"prn.txt", ENTRY_NAME_DEVICE_NAME},
    {u"Aux.tar.gz", ENTRY_NAME_DEVICE_NAME},
    {u"NUL .txt", ENTRY_NAME_DEVICE_NAME},
    {u"nul  .exe", ENTRY_NAME_DEVICE_NAME},
    {u"com1.dll", ENTRY_NAME_DEVICE_NAME},
    {u"COM9", ENTRY_NAME_DEVICE_NAME},
    {u"LPT1.exe", ENTRY_NAME_DEVICE_NAME},
    {u"lpt9", ENTRY_NAME_DEVICE_NAME},
    {u"COM\u00B9.txt", ENTRY_NAME_DEVICE_NAME},
    {u"LPT\u00B2", ENTRY_NAME_DEVICE_NAME},
    {u"lpt\u00B3.dll", ENTRY_NAME_DEVICE_NAME},
};

TEST(CheckEntryName, NamesTheFirstRuleBroken) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(Printable(c.name));
    EXPECT_EQ(c.fault, CheckEntryName(c.name.c_str()));
  }
}

// A name breaking several rules is named by the first of them, so the
// launcher and the packer report one fault the same way.
TEST(CheckEntryName, TheFirstRuleInOrderWins) {
  EXPECT_EQ(ENTRY_NAME_CONTROL_CHARACTER, CheckEntryName(u"a\\b\t."));
  EXPECT_EQ(ENTRY_NAME_RESERVED_CHARACTER, CheckEntryName(u"NUL\\."));
  EXPECT_EQ(ENTRY_NAME_TRAILING_DOT_OR_BLANK, CheckEntryName(u"CON."));
}

// The terminator ends the name, whatever follows it.
TEST(CheckEntryName, StopsAtTheTerminator) {
  const char16_t name[] = u"a\0\\..";
  EXPECT_EQ(ENTRY_NAME_OK, CheckEntryName(name));
}

}  // namespace
