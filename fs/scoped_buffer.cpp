/*
 * Nulls the pointer after freeing, so a later Free or the destructor releases nothing twice.
 */
#include "fs/scoped_buffer.h"

#include <stdlib.h>

ScopedBuffer::~ScopedBuffer() { Free(); }

bool ScopedBuffer::Allocate(size_t size) {
  Free();
  block = static_cast<unsigned char*>(malloc(size != 0 ? size : 1));
  return block != nullptr;
}

void ScopedBuffer::Free() {
  free(block);
  block = nullptr;
}
