#include "console/number_parse.h"

namespace trickleton {

std::int16_t parse_number(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Unsigned arithmetic wraps modulo 2^16 exactly as the low bits of the
  // full value would.
  std::uint16_t value = 0;
  while (*p >= '0' && *p <= '9') value = static_cast<std::uint16_t>(value * 10u + (*p++ - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

}  // namespace trickleton
