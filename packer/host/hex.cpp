/*
 * Formats through a fixed buffer; Hex(0x1A, 4) gives 0x001A.
 */
#include "packer/host/hex.h"

#include <stdio.h>

std::string Hex(uint64_t value, int digits) {
  char text[24];
  snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}
