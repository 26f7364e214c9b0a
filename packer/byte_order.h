// Little-endian fields in byte buffers, independent of the host's order.
// Callers check bounds; these only read and write.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

using Bytes = std::vector<unsigned char>;

inline uint16_t Load16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t Load32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}
inline void Store16(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
inline void Store32(unsigned char* at, uint32_t value) {
  Store16(at, value);
  Store16(at + 2, value >> 16);
}
inline void Append16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}
inline void Append32(Bytes& out, uint32_t value) {
  Append16(out, value);
  Append16(out, value >> 16);
}
// Zeros up to the next multiple of `alignment`.
inline void PadTo(Bytes& out, size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}
inline uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}
