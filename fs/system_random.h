// Unpredictable bytes from the system's random source.
#pragma once

#include <stddef.h>

// Fills `buffer` with `length` bytes from the system's cryptographic random
// source (RtlGenRandom). False when the system offers none or it fails; the
// buffer's content is then unspecified and must not be used: nothing
// predictable, such as a clock, stands in for it.
bool SystemRandom(void* buffer, unsigned long length);
