// The rules an entry name keeps, one set for the launcher, which refuses a
// name that breaks one before anything is written for it, and for the packer,
// which refuses to pack such a name and reports it when it lists a launcher.
//
// A name is judged as the file system sees it, in UTF-16: the archive stores
// it in an ANSI code page, and each side converts it exactly (or refuses it)
// before asking. So a trail byte 0x5C of a double-byte character is no
// backslash here, and an undefined byte that a code page carries as a C1
// control is a control here, whichever code page the name came in.
#pragma once

enum EntryNameFault {
  ENTRY_NAME_OK,
  ENTRY_NAME_EMPTY,
  ENTRY_NAME_CONTROL_CHARACTER,     // U+0000-U+001F, U+007F-U+009F
  ENTRY_NAME_RESERVED_CHARACTER,    // \ / : * ? " < > |
  ENTRY_NAME_TRAILING_DOT_OR_BLANK,  // Windows strips them, so "." and ".." too
  ENTRY_NAME_DEVICE_NAME,           // CON, PRN, AUX, NUL, COM1-9, LPT1-9, any extension
};

// The first rule, in the order above, that the NUL-terminated `name` breaks.
// A device name is one whatever extension follows and whatever blanks stand
// before that extension; COM and LPT are reserved with the superscript digits
// U+00B9, U+00B2 and U+00B3 too. Letters are compared without regard to case.
EntryNameFault CheckEntryName(const char16_t* name);
// The same for a wchar_t string, which is UTF-16 on Windows.
EntryNameFault CheckEntryName(const wchar_t* name);
