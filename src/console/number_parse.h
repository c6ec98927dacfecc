#pragma once

#include <cstdint>

namespace trickleton {

// Blanks, one optional sign, then decimal digits up to the first non-digit;
// no digits reads as 0. The result keeps the low 16 bits, as the door's
// 16-bit integers always have.
std::int16_t parse_number(const char* text);

}  // namespace trickleton
