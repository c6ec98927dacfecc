// The door's fixed texts, made into the bytes the caller receives while the
// door is compiled. A screen is written as it reads, with "\n" for its line
// ends, and carries the suffix _screen:
//
//   console.put("     P)iss\n"_screen);
//   console.print("     B)eers          (Currently %-2i)\n"_screen, build.beers);
//
// Every line feed leaves as CR LF, so each fixed text becomes a constant array
// holding exactly the bytes that go out, and a key's screen is a few copies.
// A print's format is split at compile time too: its constant parts are
// already line bytes, and only the values are formatted at run time.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace trickleton {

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

namespace screen_detail {

// The line bytes of a text: the text with each byte 10 turned into 13 10.
template <Literal L>
consteval std::size_t line_length() {
  std::size_t length = 0;
  for (std::size_t i = 0; i < L.kLength; ++i) length += L.text[i] == '\n' ? 2 : 1;
  return length;
}

template <Literal L>
inline constexpr auto kLineBytes = [] {
  std::array<char, line_length<L>()> out{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < L.kLength; ++i) {
    if (L.text[i] == '\n') out[at++] = '\r';
    out[at++] = L.text[i];
  }
  return out;
}();

// The printf conversions the screens use: %c, %i (or %d) and %s, each with an
// optional '-' and width (padding with spaces, never cutting), and %%.
enum class Conversion : char { none, character, integer, text };

// One constant run of line bytes and the conversion that follows it; the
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

// Walks the format once; with `out` it also fills it in. A format the
// screens cannot use stops the compile (a throw in a constant expression).
template <typename Out>
constexpr FormatSize parse_format(const char* text, std::size_t length, Out* out) {
  FormatSize size;
  Step step;
  auto add_byte = [&](char c) {
    if (c == '\n') {
      if (out) out->bytes[size.bytes] = '\r';
      ++size.bytes;
    }
    if (out) out->bytes[size.bytes] = c;
    ++size.bytes;
  };
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != '%') {
      add_byte(text[i]);
      continue;
    }
    if (++i == length) throw "a format ends in the middle of a conversion";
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
    if (i == length) throw "a format ends in the middle of a conversion";
    switch (text[i]) {
      case 'c': step.conversion = Conversion::character; break;
      case 'i':
      case 'd': step.conversion = Conversion::integer; break;
      case 's': step.conversion = Conversion::text; break;
      default: throw "a conversion the screens do not use";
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

template <Literal L>
inline constexpr FormatSize kFormatSize =
    parse_format<Format<0, 0>>(L.text, L.kLength, static_cast<Format<0, 0>*>(nullptr));

template <Literal L>
inline constexpr auto kFormat = [] {
  Format<kFormatSize<L>.bytes, kFormatSize<L>.steps> format{};
  parse_format(L.text, L.kLength, &format);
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
template <Literal L, typename... Args>
consteval bool values_fit() {
  constexpr auto& steps = kFormat<L>.steps;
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

}  // namespace screen_detail

// What "..."_screen gives: the text itself, known to the compiler. It turns
// into its line bytes wherever those are wanted.
template <Literal L>
struct ScreenText {
  static constexpr Literal kText = L;
  // NOLINTNEXTLINE(google-explicit-constructor): a screen goes where its bytes go
  constexpr operator ScreenBytes() const {
    constexpr auto& bytes = screen_detail::kLineBytes<L>;
    return ScreenBytes{std::string_view(bytes.data(), bytes.size())};
  }
};

template <Literal L>
consteval ScreenText<L> operator""_screen() {
  return {};
}

}  // namespace trickleton
