// Bounded operations on NUL-terminated strings in the system ANSI code page.
//
// Every search and every cut walks whole characters with the runtime's
// multibyte routines, so the trail byte of a double-byte character (0x5C in
// Shift-JIS, for one) is never taken for a backslash and a cut never leaves
// half a character behind.
#pragma once

#include <mbstring.h>
#include <stddef.h>

// Copies `source` into `dest` (capacity `capacity` bytes, terminator included)
// only when it fits whole. Returns false and leaves `dest` unchanged otherwise.
bool CopyText(char* dest, size_t capacity, const char* source);

// Appends `tail` to the text in `dest` only when the result fits whole.
// Returns false and leaves `dest` unchanged otherwise.
bool AppendText(char* dest, size_t capacity, const char* tail);

// Appends as many whole characters of `tail` as fit in `dest`, which is
// always left terminated. Returns true when all of `tail` fit. For the few
// places where a cut is the intent; after a false, append nothing more, or
// the text would no longer be a prefix of the whole.
bool AppendTextCut(char* dest, size_t capacity, const char* tail);

// Length in bytes of the character at `p`, which is not the terminator: 2
// for a lead byte with a trail byte after it, else 1, so that a walk never
// steps over the terminator after a lone lead byte.
size_t CharacterLength(const char* p);

// Length in bytes of the longest prefix of `text` that holds whole characters
// and is at most `maxBytes` long.
size_t WholeCharacterPrefix(const char* text, size_t maxBytes);

// The backslash that ends `text`, or null when `text` ends in anything else
// (the trail byte 0x5C of a double-byte character included).
char* FindClosingBackslash(char* text);

// Copies `source` as CopyText does, without the backslash that ends it, if
// any: the form in which a directory names itself rather than what a link
// there leads to.
bool CopyWithoutClosingBackslash(char* dest, size_t capacity, const char* source);

// Last occurrence of `c` (an ASCII character) in `text`, or null.
inline const char* FindLastChar(const char* text, char c) {
  return reinterpret_cast<const char*>(
      _mbsrchr(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned char>(c)));
}
inline char* FindLastChar(char* text, char c) {
  return const_cast<char*>(FindLastChar(static_cast<const char*>(text), c));
}

// Next occurrence of `c` (an ASCII character) in `text`, or null.
inline const char* FindChar(const char* text, char c) {
  return reinterpret_cast<const char*>(
      _mbschr(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned char>(c)));
}
