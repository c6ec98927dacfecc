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
// (room for 21 bytes); returns their count.
std::size_t integer_text(long value, char* digits);

}  // namespace trickleton
