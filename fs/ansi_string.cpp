/*
 * Copies and appends measure the text first and write only once it is known to fit; the cutting
 * append instead writes the prefix that the character walk measures.
 */
#include "fs/ansi_string.h"

#include <mbstring.h>
#include <string.h>

size_t CharacterLength(const char* p) {
  return (_ismbblead(static_cast<unsigned char>(p[0])) && p[1] != '\0') ? 2 : 1;
}

size_t WholeCharacterPrefix(const char* text, size_t maxBytes) {
  size_t length = 0;
  while (text[length] != '\0') {
    size_t next = length + CharacterLength(text + length);
    // With maxBytes 3 and two double-byte characters, next is 2, then 4, so the result is 2.
    if (next > maxBytes) break;
    length = next;
  }
  return length;
}

bool CopyText(char* dest, size_t capacity, const char* source) {
  size_t length = strlen(source);
  if (length >= capacity) return false;
  memcpy(dest, source, length + 1);
  return true;
}

bool AppendText(char* dest, size_t capacity, const char* tail) {
  size_t used = strlen(dest);
  // The comparison comes first because the unsigned subtraction would wrap to a huge capacity if
  // used exceeded it.
  return used < capacity && CopyText(dest + used, capacity - used, tail);
}

bool AppendTextCut(char* dest, size_t capacity, const char* tail) {
  size_t used = strlen(dest);
  // Nothing is written here, so only an empty tail counts as fitted.
  if (used >= capacity) return tail[0] == '\0';
  size_t room = capacity - used - 1;
  size_t length = WholeCharacterPrefix(tail, room);
  memcpy(dest + used, tail, length);
  dest[used + length] = '\0';
  return tail[length] == '\0';
}

char* FindClosingBackslash(char* text) {
  char* last = FindLastChar(text, '\\');
  return last != nullptr && last[1] == '\0' ? last : nullptr;
}

bool CopyWithoutClosingBackslash(char* dest, size_t capacity, const char* source) {
  if (!CopyText(dest, capacity, source)) return false;
  char* closing = FindClosingBackslash(dest);
  if (closing != nullptr) *closing = '\0';
  return true;
}
