/*
 * Turns a format string and its arguments into bytes in a caller's buffer. One pass over the
 * format copies plain runs whole and renders each conversion into a piece of text, which then goes
 * out with its padding. Every write passes through a sink that cuts at the capacity, so the
 * returned length is what was stored. No terminating zero is added.
 */
#include "console/format.h"

#include <cstdarg>
#include <cstring>

namespace trickleton {

namespace {

class Sink {
 public:
  Sink(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  void add(const char* text, std::size_t count) {
    // used_ never passes capacity_, so the subtraction cannot wrap. With capacity 10 and 8 used, a
    // 5-byte piece is cut to 2.
    if (count > capacity_ - used_) count = capacity_ - used_;
    std::memcpy(out_ + used_, text, count);
    used_ += count;
  }
  void pad(std::size_t written, int width) {
    const auto wanted = static_cast<std::size_t>(width);
    if (written >= wanted) return;
    std::size_t spaces = wanted - written;
    if (spaces > capacity_ - used_) spaces = capacity_ - used_;
    std::memset(out_ + used_, ' ', spaces);
    used_ += spaces;
  }
  std::size_t used() const { return used_; }

 private:
  char* out_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

}  // namespace

namespace {

// No overload of format_text: where va_list is a plain char pointer (mingw's),
// a call whose one value is a text would pick it over the variadic one.
std::size_t format_list(char* out, std::size_t capacity, const char* format, va_list args) {
  Sink sink(out, capacity);
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      const char* run_end = std::strchr(p, '%');
      const std::size_t run = run_end ? static_cast<std::size_t>(run_end - p) : std::strlen(p);
      sink.add(p, run);
      // Stops on the run's last byte, because the loop's ++p takes the final step.
      p += run - 1;
      continue;
    }
    ++p;
    bool left = false;
    if (*p == '-') {
      left = true;
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int precision = -1;
    if (p[0] == '.' && p[1] == '*') {
      // The precision is passed ahead of its text, so it must be fetched first.
      precision = va_arg(args, int);
      p += 2;
    }
    const char* text = nullptr;
    std::size_t length = 0;
    char scratch[24];
    switch (*p) {
      case 'c':
        scratch[0] = static_cast<char>(va_arg(args, int));
        text = scratch;
        length = 1;
        break;
      case 'i':
      case 'd':
        length = integer_text(va_arg(args, int), scratch);
        text = scratch;
        break;
      case 's':
        text = va_arg(args, const char*);
        // With a precision, the text needs no terminator within that many bytes.
        length =
            precision >= 0 ? strnlen(text, static_cast<std::size_t>(precision)) : std::strlen(text);
        break;
      case '%':
        text = "%";
        length = 1;
        break;
      default: return sink.used();  // not a conversion the door uses
    }
    // For 42, "%5i" gives three spaces then 42, and "%-5i" the reverse.
    if (!left) sink.pad(length, width);
    sink.add(text, length);
    if (left) sink.pad(length, width);
  }
  return sink.used();
}

}  // namespace

std::size_t format_text(char* out, std::size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t length = format_list(out, capacity, format, args);
  va_end(args);
  return length;
}

}  // namespace trickleton
