// Byte buffers of the packer, and little-endian fields appended to them
// (the fields themselves: payload/byte_order.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "payload/byte_order.h"

using Bytes = std::vector<unsigned char>;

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
// Stores `value` at `offset` when its four bytes lie within `out`; false,
// with `out` unchanged, otherwise.
[[nodiscard]] inline bool StoreWithin(Bytes& out, size_t offset, uint32_t value) {
  if (offset > out.size() || out.size() - offset < 4) return false;
  Store32(&out[offset], value);
  return true;
}
inline uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}
