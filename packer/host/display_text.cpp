#include "packer/host/display_text.h"

#include <stdint.h>
#include <stdio.h>

namespace {

// The length of the UTF-8 sequence at `at` and its code point; 0 for bytes
// that are no shortest-form sequence of a scalar value.
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& point) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return point = lead, 1;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() - at < length) return 0;
  point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = point << 6 | (next & 0x3F);
  }
  static const uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kShortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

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
