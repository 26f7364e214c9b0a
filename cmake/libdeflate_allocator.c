/* libdeflate's allocation for a build without run-time CPU dispatch, in
 * place of its utils.c: the runtime's malloc and free called directly.
 * utils.c keeps them in pointers that libdeflate_set_memory_allocator may
 * change, which nothing here calls; they would be the image's only writable
 * initialised data. */
#include <stdlib.h>

#include "lib/lib_common.h"

void *libdeflate_malloc(size_t size) { return malloc(size); }

void libdeflate_free(void *ptr) { free(ptr); }
