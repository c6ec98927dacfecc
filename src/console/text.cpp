/*
 * Reads numbers and lines out of the caller's text and writes cut, terminated text into fixed
 * fields, with append_text() leaving its write to copy_text() and split_lines() calling
 * next_line() until the text or the slots run out.
 */
#include "console/text.h"

#include <algorithm>
#include <cstring>

namespace trickleton {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_case(a[i]) != lower_case(b[i])) return false;
  return true;
}

std::int16_t parse_number(std::string_view text) {
  // Keeps the low 16 bits, so a number past the range wraps: "40000" reads as -25536.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(leading_integer(text).wrapped));
}

std::string_view field_text(std::span<const char> field) {
  const void* zero = std::memchr(field.data(), '\0', field.size());
  return {field.data(),
          zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field.data())
               : field.size()};
}

void copy_text(std::span<char> field, std::string_view text) {
  const std::string_view kept = first_bytes(text, field.size() - 1);
  std::copy(kept.begin(), kept.end(), field.begin());
  field[kept.size()] = '\0';
}

void append_text(std::span<char> field, std::string_view text) {
  // The search leaves out the last byte, so at least one byte remains for the terminator: a full
  // field without a zero gets only that, in its last slot.
  const std::size_t used = field_text(field.first(field.size() - 1)).size();
  copy_text(field.subspan(used), text);
}

std::string_view next_line(std::string_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n') ++end;
  const std::string_view line = first_bytes(rest, end);
  const bool crlf = end + 1 < rest.size() && rest[end] == '\r' && rest[end + 1] == '\n';
  // The clamp serves a last line without a line end, where end + 1 would be one past rest.size().
  rest.remove_prefix(std::min(end + (crlf ? 2 : 1), rest.size()));
  return line;
}

std::size_t split_lines(std::string_view text, std::span<std::string_view> lines) {
  std::size_t count = 0;
  while (!text.empty() && count < lines.size()) lines[count++] = next_line(text);
  return count;
}

}  // namespace trickleton
