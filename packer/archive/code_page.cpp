#include "packer/archive/code_page.h"

#include <array>

#include "packer/host/host_text.h"

namespace {

const unsigned kAnsiCodePages[] = {874,  932,  936,  949,  950,  1250, 1251,
                                   1252, 1253, 1254, 1255, 1256, 1257, 1258};

// The double-byte ANSI code pages; every other ANSI code page is single-byte.
template <unsigned kCodePage>
bool IsLeadByteOf(unsigned char byte) {
  static const std::array<bool, 256> leads = [] {
    std::array<bool, 256> table{};
    for (unsigned b = 0x80; b < 0x100; ++b) {
      table[b] = HostIsLeadByte(kCodePage, static_cast<unsigned char>(b));
    }
    return table;
  }();
  return leads[byte];
}

// Length of the UTF-8 sequence that `lead` opens and the smallest code point
// it may carry (anything less is an overlong form); 0 for no valid lead.
int SequenceLength(unsigned char lead, uint32_t& smallest) {
  if (lead < 0x80) return smallest = 0, 1;
  if ((lead & 0xE0) == 0xC0) return smallest = 0x80, 2;
  if ((lead & 0xF0) == 0xE0) return smallest = 0x800, 3;
  if ((lead & 0xF8) == 0xF0) return smallest = 0x10000, 4;
  return 0;
}

}  // namespace

bool IsSupportedCodePage(unsigned codePage) {
  for (unsigned ansi : kAnsiCodePages) {
    if (ansi == codePage) return HostKnowsCodePage(codePage);
  }
  return false;
}

bool IsValidUtf8(const std::string& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    uint32_t smallest = 0;
    int length = SequenceLength(*p, smallest);
    if (length == 0 || end - p < length) return false;
    uint32_t point = length == 1 ? *p : *p & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      point = point << 6 | (p[i] & 0x3F);
    }
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

bool EncodeName(const std::string& utf8, unsigned codePage, std::string& encoded) {
  std::string bytes;
  std::string back;
  if (!IsValidUtf8(utf8) || !HostFromUtf8(utf8, codePage, bytes) ||
      !HostToUtf8(bytes, codePage, back) || back != utf8) {
    return false;
  }
  encoded = bytes;
  return true;
}

bool DecodeName(const std::string& encoded, unsigned codePage, std::string& utf8) {
  return HostToUtf8(encoded, codePage, utf8);
}

std::string UpperCase(const std::string& utf8) { return HostUpperCase(utf8); }

LeadBytePredicate LeadBytesOf(unsigned codePage) {
  switch (codePage) {
    case 932: return IsLeadByteOf<932>;
    case 936: return IsLeadByteOf<936>;
    case 949: return IsLeadByteOf<949>;
    case 950: return IsLeadByteOf<950>;
    default: return nullptr;
  }
}
