// The door's one formatter: the few printf conversions its screens and
// messages use, with the format parsed while the door is compiled. A format
// is written as it reads and carries a suffix that says where it goes:
//
//   console.put("     P)iss\n"_screen);
//   console.print("     B)eers          (Currently %-2i)\n"_screen, build.beers);
//   format_text(line, sizeof line, "trickleton: unknown option %s\n"_text, argument);
//
// "..."_screen is for the caller's line: each line feed becomes CR LF, so a
// fixed screen is a constant array of exactly the bytes that go out. "..."_text
// keeps its bytes as written, for the sysop's lines and file names. The
// conversions: %c, %i (or %d) and %s, each with an optional '-' and width
// (padding with spaces, never cutting), and %%. The values are checked
// against them when the door is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace trickleton {

// Copies `count` bytes to `out` with each byte 10 turned into 13 10; returns
// the length written (at most twice `count`). The door's one LF to CR LF.
// The runs between line feeds go as whole copies: memchr and memcpy at run
// time.
constexpr std::size_t crlf_copy(const char* bytes, std::size_t count, char* out) {
  using Bytes = std::char_traits<char>;
  std::size_t length = 0;
  while (count > 0) {
    const char* line_feed = Bytes::find(bytes, count, '\n');
    const std::size_t run = line_feed ? static_cast<std::size_t>(line_feed - bytes) : count;
    Bytes::copy(out + length, bytes, run);
    length += run;
    if (line_feed == nullptr) break;
    out[length++] = '\r';
    out[length++] = '\n';
    bytes += run + 1;
    count -= run + 1;
  }
  return length;
}

// The decimal digits of `value`, with a '-' when below 0, into `digits`
// (room for kLongestInteger bytes); returns their count.
constexpr std::size_t kLongestInteger = 21;
// Takes 64 bits on every system, Windows' 32-bit long included.
inline std::size_t integer_text(long long value, char* digits) {
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
  std::size_t length = 0;
  if (value < 0) digits[length++] = '-';
  // The digits go in from the last, once their count is known.
  for (unsigned long long rest = magnitude; rest >= 10; rest /= 10) ++length;
  char* at = digits + ++length;
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return length;
}

// A string literal as a template argument.
template <std::size_t N>
struct Literal {
  char text[N]{};
  // Implicit, so that "..."_screen can take the literal itself.
  consteval Literal(const char (&source)[N]) {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i < N; ++i) text[i] = source[i];
  }
  static constexpr std::size_t kLength = N - 1;
};

// Bytes ready for the line, line ends already CR LF.
struct ScreenBytes {
  std::string_view bytes;
};

namespace format_detail {

enum class Conversion : char { none, character, integer, text };

// One constant run of output bytes and the conversion that follows it; the
// last step of a format has none.
struct Step {
  std::size_t begin = 0;
  std::size_t length = 0;
  Conversion conversion = Conversion::none;
  bool left = false;
  int width = 0;
};

struct FormatSize {
  std::size_t bytes = 0;
  std::size_t steps = 1;
};

template <std::size_t Bytes, std::size_t Steps>
struct Format {
  std::array<char, Bytes> bytes{};
  std::array<Step, Steps> steps{};
};

// Reached only by a format the door cannot use. Not constexpr, and defined
// nowhere: the compile-time walk below stops there, with the reason in the
// compiler's message.
void format_error(const char* reason);

// Walks the format once, in the constant expressions below; with `out` it
// also fills it in.
template <typename Out>
constexpr FormatSize parse_format(const char* text, std::size_t length, bool line_ends, Out* out) {
  FormatSize size;
  Step step;
  auto add_byte = [&](char c) {
    char bytes[2];
    const std::size_t count = line_ends ? crlf_copy(&c, 1, bytes) : (bytes[0] = c, 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (out) out->bytes[size.bytes] = bytes[i];
      ++size.bytes;
    }
  };
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != '%') {
      add_byte(text[i]);
      continue;
    }
    if (++i == length) format_error("a format ends in the middle of a conversion");
    if (text[i] == '%') {
      add_byte('%');
      continue;
    }
    if (text[i] == '-') {
      step.left = true;
      ++i;
    }
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
      step.width = step.width * 10 + (text[i] - '0');
    if (i == length) format_error("a format ends in the middle of a conversion");
    switch (text[i]) {
      case 'c': step.conversion = Conversion::character; break;
      case 'i':
      case 'd': step.conversion = Conversion::integer; break;
      case 's': step.conversion = Conversion::text; break;
      default: format_error("a conversion the door does not use");
    }
    step.length = size.bytes - step.begin;
    if (out) out->steps[size.steps - 1] = step;
    step = Step{};
    step.begin = size.bytes;
    ++size.steps;
  }
  step.length = size.bytes - step.begin;
  if (out) out->steps[size.steps - 1] = step;
  return size;
}

template <Literal L, bool LineEnds>
inline constexpr FormatSize kFormatSize = parse_format(L.text, L.kLength, LineEnds,
                                                       static_cast<Format<0, 0>*>(nullptr));

template <Literal L, bool LineEnds>
inline constexpr auto kFormat = [] {
  Format<kFormatSize<L, LineEnds>.bytes, kFormatSize<L, LineEnds>.steps> format{};
  parse_format(L.text, L.kLength, LineEnds, &format);
  return format;
}();

template <typename T>
constexpr Conversion conversion_of() {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<Plain, char>) return Conversion::character;
  if constexpr (std::is_integral_v<Plain> && !std::is_same_v<Plain, bool>)
    return Conversion::integer;
  if constexpr (std::is_convertible_v<const Plain&, std::string_view> ||
                std::is_same_v<Plain, ScreenBytes>)
    return Conversion::text;
  return Conversion::none;
}

// Whether the values given fit the format's conversions, one by one; %c
// takes a char or a number, as printf does, and %s a text or a screen text.
template <Literal L, bool LineEnds, typename... Args>
consteval bool values_fit() {
  constexpr auto& steps = kFormat<L, LineEnds>.steps;
  if (steps.size() != sizeof...(Args) + 1) return false;
  const Conversion given[] = {conversion_of<Args>()..., Conversion::none};
  for (std::size_t i = 0; i < sizeof...(Args); ++i) {
    const Conversion wanted = steps[i].conversion;
    const bool fits =
        given[i] == wanted || (wanted == Conversion::character && given[i] == Conversion::integer);
    if (!fits) return false;
  }
  return true;
}

}  // namespace format_detail

// A format known to the compiler: "..."_screen (LineEnds, for the caller's
// line) or "..."_text. A screen turns into its line bytes wherever those are
// wanted.
template <Literal L, bool LineEnds>
struct FormatText {
  // NOLINTNEXTLINE(google-explicit-constructor): a screen goes where its bytes go
  constexpr operator ScreenBytes() const requires LineEnds {
    constexpr auto& format = format_detail::kFormat<L, true>;
    static_assert(format.steps.size() == 1, "a screen with conversions is printed, not put");
    return ScreenBytes{std::string_view(format.bytes.data(), format.bytes.size())};
  }
};
template <Literal L>
using ScreenText = FormatText<L, true>;
template <Literal L>
using PlainText = FormatText<L, false>;

template <Literal L>
consteval ScreenText<L> operator""_screen() {
  return {};
}
template <Literal L>
consteval PlainText<L> operator""_text() {
  return {};
}

namespace format_detail {

// A value's spaces around `put`, which writes its `length` bytes.
template <class Sink, class Put>
void padded(Sink& sink, const Step& step, std::size_t length, const Put& put) {
  const auto wanted = static_cast<std::size_t>(step.width);
  const std::size_t padding = length < wanted ? wanted - length : 0;
  if (padding > 0 && !step.left) sink.append_spaces(padding);
  put();
  if (padding > 0 && step.left) sink.append_spaces(padding);
}

// The constant run before value I, then the value.
template <Literal L, bool LineEnds, std::size_t I, class Sink, typename T>
void format_step(Sink& sink, const T& value) {
  constexpr auto& format = kFormat<L, LineEnds>;
  constexpr Step step = format.steps[I];
  sink.append(format.bytes.data() + step.begin, step.length);
  if constexpr (step.conversion == Conversion::integer && (step.left || step.width == 0)) {
    // Padding after the digits: they go straight to the sink.
    const std::size_t length = sink.append_integer(static_cast<long>(value));
    if (length < static_cast<std::size_t>(step.width)) sink.append_spaces(step.width - length);
  } else if constexpr (step.conversion == Conversion::integer) {
    char digits[kLongestInteger];
    const std::size_t length = integer_text(static_cast<long>(value), digits);
    padded(sink, step, length, [&] { sink.append(digits, length); });
  } else if constexpr (step.conversion == Conversion::character) {
    const char c = static_cast<char>(value);
    padded(sink, step, 1, [&] { sink.append_text(std::string_view(&c, 1)); });
  } else if constexpr (std::is_same_v<T, ScreenBytes>) {
    padded(sink, step, value.bytes.size(),
           [&] { sink.append(value.bytes.data(), value.bytes.size()); });
  } else {
    const std::string_view text(value);
    padded(sink, step, text.size(), [&] { sink.append_text(text); });
  }
}

template <Literal L, bool LineEnds, class Sink, std::size_t... I, typename... Args>
void format_all(Sink& sink, std::index_sequence<I...> /*steps*/, const Args&... values) {
  (format_step<L, LineEnds, I>(sink, values), ...);
  constexpr auto& format = kFormat<L, LineEnds>;
  constexpr Step last = format.steps[sizeof...(I)];
  sink.append(format.bytes.data() + last.begin, last.length);
}

}  // namespace format_detail

// Writes `format` with `values` to `sink`, which takes the pieces in order:
// append(bytes, count) for the format's own bytes, append_integer(value) for
// a number's digits (returning their count), append_spaces(count) for
// padding, and append_text(text) for a text value (where the console turns
// its line feeds into CR LF). A screen text given for %s is its line bytes
// already, and goes in as they are.
template <class Sink, Literal L, bool LineEnds, typename... Args>
void format_steps(Sink& sink, FormatText<L, LineEnds> /*format*/, const Args&... values) {
  static_assert(format_detail::values_fit<L, LineEnds, Args...>(),
                "the values do not fit the format's conversions");
  format_detail::format_all<L, LineEnds>(sink, std::index_sequence_for<Args...>{}, values...);
}

// Formats into `out` (room for `capacity` bytes) and returns the length,
// which may include zero bytes from "%c"; the result is cut at `capacity`.
template <Literal L, typename... Args>
std::size_t format_text(char* out, std::size_t capacity, PlainText<L> format,
                        const Args&... values) {
  struct Bounded {
    char* out;
    std::size_t capacity;
    std::size_t used = 0;
    void append(const char* bytes, std::size_t count) {
      if (count > capacity - used) count = capacity - used;
      if (count > 0) std::memcpy(out + used, bytes, count);
      used += count;
    }
    void append_spaces(std::size_t count) {
      if (count > capacity - used) count = capacity - used;
      std::memset(out + used, ' ', count);
      used += count;
    }
    void append_text(std::string_view text) { append(text.data(), text.size()); }
    std::size_t append_integer(long value) {
      char digits[kLongestInteger];
      const std::size_t length = integer_text(value, digits);
      append(digits, length);
      return length;
    }
  } sink{out, capacity};
  format_steps(sink, format, values...);
  return sink.used;
}

}  // namespace trickleton
