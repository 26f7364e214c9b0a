// UTF-8 read one character at a time: the one decoder behind every check,
// conversion and escape of the packer's text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// The length of the UTF-8 sequence at `at` (< text.size()) and, when it is
// not 0, its code point in `point`. 0 for bytes that are no shortest-form
// sequence of a Unicode scalar value: a stray trail byte, an overlong form,
// a surrogate, a code point beyond U+10FFFF or a sequence cut by the end.
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& point);

// True when all of `text` decodes.
bool IsValidUtf8(const std::string& text);
