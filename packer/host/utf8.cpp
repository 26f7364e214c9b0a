/*
 * Decodes UTF-8 strictly; IsValidUtf8 walks a string by repeated DecodeUtf8 calls, advancing by
 * the length each returns.
 */
#include "packer/host/utf8.h"

size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& point) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return point = lead, 1;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() - at < length) return 0;
  // Keeps the lead byte's payload bits: length 3 gives the mask 0x0F, so E2 82 AC starts from 2
  // and ends as 0x20AC.
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // Indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
  static const uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  point = code;
  return length;
}

bool IsValidUtf8(const std::string& text) {
  uint32_t point = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = DecodeUtf8(text, at, point);
    if (length == 0) return false;
    at += length;
  }
  return true;
}
