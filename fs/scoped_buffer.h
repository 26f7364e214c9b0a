// Sole owner of one heap block from the runtime's malloc.
#pragma once

#include <stddef.h>

class ScopedBuffer {
 public:
  ScopedBuffer() = default;
  ~ScopedBuffer();
  ScopedBuffer(const ScopedBuffer&) = delete;
  ScopedBuffer& operator=(const ScopedBuffer&) = delete;

  // Frees any block held, then allocates `size` bytes (at least one, so that a
  // zero-length entry never looks like a failed allocation). False when the
  // allocation failed; the buffer then holds nothing.
  bool Allocate(size_t size);

  // Frees the block now; safe to call when nothing is held.
  void Free();

  unsigned char* Get() const { return block; }

 private:
  unsigned char* block = nullptr;
};
