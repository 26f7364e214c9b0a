/*
 * Converts entry names between UTF-8 and an ANSI code page through the host's conversion calls,
 * and hands out lead-byte tests as plain function pointers. A pointer can carry no code page with
 * it, so each double-byte page has its own template instance with its own table.
 */
#include "packer/archive/code_page.h"

#include <array>

#include "packer/host/host_text.h"
#include "packer/host/utf8.h"

namespace {

const unsigned kAnsiCodePages[] = {874,  932,  936,  949,  950,  1250, 1251,
                                   1252, 1253, 1254, 1255, 1256, 1257, 1258};

// The double-byte ANSI code pages; every other ANSI code page is single-byte.
template <unsigned kCodePage>
bool IsLeadByteOf(unsigned char byte) {
  // Filled on the first call and only read afterwards. Bytes below 0x80 stay false without asking
  // the host.
  static const std::array<bool, 256> leads = [] {
    std::array<bool, 256> table{};
    for (unsigned b = 0x80; b < 0x100; ++b) {
      table[b] = HostIsLeadByte(kCodePage, static_cast<unsigned char>(b));
    }
    return table;
  }();
  return leads[byte];
}

}  // namespace

bool IsSupportedCodePage(unsigned codePage) {
  for (unsigned ansi : kAnsiCodePages) {
    if (ansi == codePage) return HostKnowsCodePage(codePage);
  }
  return false;
}

bool EncodeName(const std::string& utf8, unsigned codePage, std::string& encoded) {
  std::string bytes;
  std::string back;
  // Converting back exposes a substitute: a yen sign stored as 0x5C in 932 returns as a backslash,
  // which differs from `utf8`.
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
