#include "console/console.h"

#include <cstdarg>
#include <cstdio>

namespace trickleton {

unsigned char Console::read_key() {
  if (ended_) end_input();
  flush();
  const int key = next_key();
  if (key < 0) end_input();
  return static_cast<unsigned char>(key);
}

void Console::put(std::string_view text) {
  if (ended_) return;
  for (const char c : text) {
    if (used_ + 2 > pending_.size()) flush();
    if (c == '\n') pending_[used_++] = '\r';
    pending_[used_++] = c;
  }
}

void Console::print(const char* format, ...) {
  // The longest piece the door formats is the record holder's line: well
  // inside this buffer.
  char text[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length <= 0) return;
  const auto count = static_cast<std::size_t>(length) < sizeof text
                         ? static_cast<std::size_t>(length)
                         : sizeof text - 1;
  put(std::string_view(text, count));
}

void Console::flush() {
  if (ended_ || used_ == 0) return;
  const std::size_t count = used_;
  used_ = 0;
  if (!send(pending_.data(), count)) end_input();
}

void Console::end_input() {
  ended_ = true;
  used_ = 0;
  throw InputEnded{};
}

}  // namespace trickleton
