// Numbers as messages and listings show them: "0x", then upper-case hex
// digits, at least `digits` of them (leading zeros fill the rest).
#pragma once

#include <stdint.h>

#include <string>

std::string Hex(uint64_t value, int digits = 1);
