// The small text tools every part of the door uses: numbers, lines, ASCII
// case and fixed-size text fields. Views only; nothing here allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace trickleton {

// White space as the C library's "C" locale has it: bytes 9 to 13 and the
// space.
constexpr bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Blanks, as the POSIX class [:blank:] has them: the space and the tab.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// ASCII only: DOS knew no other case.
constexpr char lower_case(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char upper_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b);

// The decimal integer at the start of `text`, read as strtol reads one: white
// space, one optional sign (+ or -), then digits up to the first byte that is
// not a digit.
struct LeadingInteger {
  // The value read, modulo 2^64 (two's complement); 0 without digits. Its low
  // bits are the low bits of the value however many digits there were.
  std::uint64_t wrapped = 0;
  // The value itself; none without digits or outside 64-bit signed range.
  std::optional<std::int64_t> value;
  std::string_view rest;  // what follows the last digit (or all of `text`)
};
constexpr LeadingInteger leading_integer(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t digits_at = at;
  // Unsigned arithmetic wraps modulo 2^64, so the low bits stay those of the
  // whole value; `huge` notes when the magnitude no longer fits.
  constexpr std::uint64_t kLargestMagnitude = std::uint64_t{1} << 63;  // -2^63 still fits
  std::uint64_t magnitude = 0;
  bool huge = false;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    // Up to kLargestMagnitude / 10, ten times the magnitude and a digit
    // cannot wrap, so the comparison after it is exact.
    huge = huge || magnitude > kLargestMagnitude / 10;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
    huge = huge || magnitude > kLargestMagnitude;
  }
  LeadingInteger read;
  read.wrapped = negative ? 0 - magnitude : magnitude;
  read.rest = text;
  read.rest.remove_prefix(at);
  if (at > digits_at && !huge && (negative || magnitude < kLargestMagnitude))
    read.value = static_cast<std::int64_t>(read.wrapped);
  return read;
}

// The door's numbers are 16-bit: the low 16 bits of the leading integer,
// 0 when there is none.
std::int16_t parse_number(std::string_view text);

// A text field: a zero-terminated text in a fixed array. Its text ends at the
// first zero byte, or at the array's end when there is none.
std::string_view field_text(std::span<const char> field);

// The first `count` bytes of `text`, or all of it when shorter. Unlike
// substr(), it has no range check that could throw, which would link the C++
// library's exceptions and strings into the door.
constexpr std::string_view first_bytes(std::string_view text, std::size_t count) {
  return {text.data(), count < text.size() ? count : text.size()};
}

// Copies `text` into `field`, cut to field.size() - 1 bytes, and terminates
// it. Bytes behind the new terminator are left as they were.
void copy_text(std::span<char> field, std::string_view text);

// Appends `text` to the field's text, cut to what the field still holds.
void append_text(std::span<char> field, std::string_view text);

// `text` without the blanks at either end.
constexpr std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The first line of `rest`, taken off it with its line end, as split_lines()
// finds lines; `rest` must not be empty.
std::string_view next_line(std::string_view& rest);

// Splits `text` into lines ended by CR LF, LF or a lone CR. A last line
// without a line end still counts; nothing after the last line end makes a
// line. Stores at most lines.size() lines and returns how many it stored.
std::size_t split_lines(std::string_view text, std::span<std::string_view> lines);

// The first N lines of a text, as split_lines() finds them; a line past them,
// or past the text, reads as empty.
template <std::size_t N>
class TextLines {
 public:
  explicit TextLines(std::string_view text) : count_(split_lines(text, lines_)) {}

  // Line n, from 1.
  std::string_view line(std::size_t n) const { return n >= 1 && n <= count_ ? lines_[n - 1] : ""; }

 private:
  std::array<std::string_view, N> lines_;
  std::size_t count_;
};

}  // namespace trickleton
