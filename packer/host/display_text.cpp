/*
 * Walks the text one UTF-8 character at a time, copying what is harmless to show and escaping the
 * rest, including the backslash that starts an escape. Quoted relies on inner quotes being
 * escaped, so its own outer pair stays unmistakable.
 */
#include "packer/host/display_text.h"

#include <stdint.h>
#include <stdio.h>

#include "packer/host/utf8.h"

namespace {

bool IsControl(uint32_t point) { return point < 0x20 || (point >= 0x7F && point < 0xA0); }

// Marks that change the order or the lines in which text shows.
bool ActsOnLayout(uint32_t point) {
  return point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069) || point == 0x2028 || point == 0x2029 || point == 0x061C;
}

}  // namespace

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

std::string Escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t point = 0;
    size_t length = DecodeUtf8(text, i, point);
    char escaped[16];
    // Length 0 means no valid character starts here: one byte is escaped and decoding resumes at
    // the next, so the bytes FF 41 become \xFF followed by A.
    if (length == 0 || IsControl(point)) {
      // A C1 control is escaped byte by byte too, as its UTF-8 bytes.
      size_t bytes = length == 0 ? 1 : length;
      for (size_t b = 0; b < bytes; ++b) {
        snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned char>(text[i + b]));
        out += escaped;
      }
      i += bytes;
      continue;
    }
    if (ActsOnLayout(point)) {
      // The braces end the number, so hex digits that follow in the text cannot join it.
      snprintf(escaped, sizeof(escaped), "\\u{%04X}", static_cast<unsigned>(point));
      out += escaped;
    } else if (point == '"' || point == '\\') {
      out += '\\';
      out += static_cast<char>(point);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}
