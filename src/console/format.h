// The few printf conversions the door's screens use, without the C library's
// general formatter: a door starts once per caller and should cost next to
// nothing.
#pragma once

#include <cstddef>

namespace trickleton {

// Formats into `out` (room for `capacity` bytes) and returns the length,
// which may include zero bytes from "%c". Understands %c, %i and %s with an
// optional '-' and width (padding on the right, never cutting), "%.*s", and
// "%%". The result is cut at `capacity`.
std::size_t format_text(char* out, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The decimal digits of `value`, with a '-' when below 0, into `digits`
// (room for 21 bytes); returns their count. Inline: every value a screen
// shows goes through it.
inline std::size_t integer_text(long value, char* digits) {
  unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : value;
  std::size_t length = 0;
  if (value < 0) digits[length++] = '-';
  // The digits go in from the last, once their count is known.
  for (unsigned long rest = magnitude; rest >= 10; rest /= 10) ++length;
  char* at = digits + ++length;
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return length;
}

}  // namespace trickleton
