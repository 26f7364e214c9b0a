// The raw deflate data (RFC 1951) inside the launcher's zlib streams and
// their pieces, through libdeflate: one inflater for both.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Inflates the deflate data at the start of the `length` bytes at `packed`
// into at most `size` bytes at `inflated`, or exactly `size` where `written`
// is null. `read` gets the bytes the data took. False when the data are
// damaged or do not fit, or the inflater's state cannot be allocated.
bool InflateDeflateData(const unsigned char* packed, size_t length, unsigned char* inflated, size_t size,
                        size_t& read, size_t* written);
