// Copying a dropfile's text lines into the session's fixed fields.
#pragma once

#include <array>
#include <cstring>

namespace trickleton {

// Text goes in as it stands, cut to the field's capacity.
template <std::size_t N>
void copy_text(std::array<char, N>& field, const char* text) {
  const std::size_t length = strnlen(text, N - 1);
  std::memcpy(field.data(), text, length);
  field[length] = '\0';
}

template <std::size_t N>
void append_text(std::array<char, N>& field, const char* text) {
  const std::size_t used = strnlen(field.data(), N - 1);
  const std::size_t length = strnlen(text, N - 1 - used);
  std::memcpy(field.data() + used, text, length);
  field[used + length] = '\0';
}

}  // namespace trickleton
