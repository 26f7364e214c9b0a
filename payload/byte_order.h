// Little-endian fields in byte buffers, independent of the host's order.
// Callers check bounds; these only read and write. Shared by the archive
// format, which the launcher builds, and the packer. Always inlined: the
// launcher's size-optimised build would otherwise keep them as functions of
// their own, and a call costs more bytes than the load or store it makes.
#pragma once

#include <stdint.h>

#define BYTE_ORDER_INLINE __attribute__((always_inline)) static inline

BYTE_ORDER_INLINE uint16_t Load16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
BYTE_ORDER_INLINE uint32_t Load32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}
BYTE_ORDER_INLINE void Store16(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
BYTE_ORDER_INLINE void Store32(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}
