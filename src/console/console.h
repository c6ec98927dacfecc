// Keys in, text out: the one seam between the door and the caller's line.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/format.h"
#include "console/keys.h"
#include "console/screen_text.h"

namespace trickleton {

// Thrown by the console when the caller is gone: the key source ended, a read
// or write on the line failed, the BBS sent SIGHUP/SIGTERM, or no key came
// within the idle limit. It unwinds to
// the door's entry point; only a record claim in progress stops it on the way.
struct InputEnded {};

// The console the door talks through. Subclasses supply one unechoed key read
// and the raw byte sink; this class owns the text conventions: every line feed
// the door writes leaves as CR LF, and output is held only until the next key
// read, so each prompt reaches the caller before the key is awaited.
class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  virtual ~Console() = default;

  // Sends pending output, then waits for one key: a byte 0-255 as the
  // caller's keyboard meant it, or kCursorKey. Throws InputEnded.
  int read_key();
  static constexpr int kCursorKey = KeyDecoder::kCursorKey;

  // Queues text, turning each byte 10 into 13 10.
  void put(std::string_view text);
  // An echoed key: one byte, nearly always in place.
  void put_char(char c) {
    if (c == '\n' || ended_ || used_ == pending_.size()) return put(std::string_view(&c, 1));
    pending_[used_++] = c;
  }
  // Queues a fixed screen text, its line ends already CR LF: one copy.
  void put(ScreenBytes screen) {
    if (!ended_) append(screen.bytes.data(), screen.bytes.size());
  }
  // A screen with values in it: each constant part is one copy of a length
  // the compiler knows, the values are formatted here, and a text value goes
  // through put(), so that any byte 10 in it still leaves as 13 10; a screen
  // text given for %s is its line bytes already, one copy too.
  template <Literal L, typename... Args>
  void print(ScreenText<L> /*format*/, const Args&... values) {
    static_assert(screen_detail::values_fit<L, Args...>(),
                  "the values do not fit the format's conversions");
    if (ended_) return;
    print_steps<L>(std::index_sequence_for<Args...>{}, values...);
  }

  // Clears the caller's screen. A form feed does it on BBS terminals, but
  // others take it as a line feed; a caller whose dropfile says ANSI gets the
  // sequence every ANSI terminal clears and homes on instead.
  void clear_screen() { put(clear_); }
  void use_ansi_clear(bool ansi) { clear_ = ansi ? kAnsiClear : kFormFeed; }

  // Sends what is pending. Throws InputEnded when the line is gone. Inline:
  // every key read starts here.
  void flush() {
    if (ended_ || used_ == 0) return;
    const std::size_t count = used_;
    used_ = 0;
    if (!send(pending_.data(), count)) end_input();
  }

  // Once the caller is gone nothing more reaches the screen.
  bool ended() const { return ended_; }
  // Whether the call ended because no key came within the idle limit.
  bool idled_out() const { return idled_out_; }
  // Whether the caller has gone, even if no key read or write has found out
  // yet (a hang-up signal): work that must still finish should hurry.
  virtual bool caller_gone() const { return ended_; }

 protected:
  static constexpr int kInputEnded = -1;
  static constexpr int kIdleTooLong = -2;
  static constexpr int kNoKeyYet = -3;
  // The most that is ever pending at once, and so passed to one send().
  static constexpr std::size_t kMaxPending = 8192;
  // The room integer_text() needs for any number.
  static constexpr std::size_t kLongestInteger = 21;

  // One blocking key read: returns the key, kInputEnded when input has
  // ended, or kIdleTooLong when the caller let the idle limit run out.
  virtual int next_key() = 0;
  // The same, waiting at most `ms` for the key: kNoKeyYet when none came.
  // A line whose keys are all there already can just read the next one.
  virtual int next_key_within(int ms) {
    static_cast<void>(ms);
    return next_key();
  }
  // Writes all of the bytes, or returns false when the line is gone.
  virtual bool send(const char* bytes, std::size_t count) = 0;

 private:
  [[noreturn]] void end_input();
  // The next key through the keyboard's rules, or the line's kInputEnded or
  // kIdleTooLong.
  int next_decoded_key();
  // Nearly every piece fits in the pending output: that copy is made in
  // place, and only a piece that fills the buffer goes out of line.
  void append(const char* bytes, std::size_t count) {
    if (count == 0) return;  // an empty piece may have no bytes behind it at all
    if (count > pending_.size() - used_) return append_in_parts(bytes, count);
    std::memcpy(pending_.data() + used_, bytes, count);
    used_ += count;
  }
  void append_in_parts(const char* bytes, std::size_t count);
  // A value's padding: the same, one fill in place.
  void append_spaces(std::size_t count) {
    if (count > pending_.size() - used_) return append_spaces_in_parts(count);
    std::memset(pending_.data() + used_, ' ', count);
    used_ += count;
  }
  void append_spaces_in_parts(std::size_t count);
  // The steps of a format in order, each value after the run before it;
  // the last run follows the last value.
  template <Literal L, std::size_t... I, typename... Args>
  void print_steps(std::index_sequence<I...> /*steps*/, const Args&... values) {
    (print_step<L, I>(values), ...);
    put_run<L, sizeof...(I)>();
  }
  template <Literal L, std::size_t I>
  void put_run() {
    constexpr auto& format = screen_detail::kFormat<L>;
    append(format.bytes.data() + format.steps[I].begin, format.steps[I].length);
  }
  template <Literal L, std::size_t I, typename T>
  void print_step(const T& value) {
    using screen_detail::Conversion;
    constexpr screen_detail::Step step = screen_detail::kFormat<L>.steps[I];
    put_run<L, I>();
    if constexpr (step.conversion == Conversion::integer) {
      put_number(static_cast<long>(value), step.width, step.left);
    } else if constexpr (step.conversion == Conversion::character) {
      const char c = static_cast<char>(value);
      put_padded(std::string_view(&c, 1), step.width, step.left, true);
    } else if constexpr (std::is_same_v<T, ScreenBytes>) {
      put_padded(value.bytes, step.width, step.left, false);  // already line bytes
    } else {
      put_padded(std::string_view(value), step.width, step.left, true);
    }
  }
  // A number padded on its right, or not at all, has its digits written
  // straight into the pending output when its longest form fits there, as
  // it nearly always does.
  void put_number(long number, int width, bool left) {
    if ((left || width == 0) && pending_.size() - used_ >= kLongestInteger) {
      const std::size_t length = integer_text(number, pending_.data() + used_);
      used_ += length;
      if (length < static_cast<std::size_t>(width)) append_spaces(width - length);
      return;
    }
    char digits[kLongestInteger];
    put_padded(std::string_view(digits, integer_text(number, digits)), width, left, false);
  }
  // A value with the spaces that pad it to `width` (which counts its own
  // bytes, before its line feeds grow); a text goes through put().
  void put_padded(std::string_view value, int width, bool left, bool is_text);

  // Only ever read up to used_: left unzeroed.
  std::array<char, kMaxPending> pending_;
  std::size_t used_ = 0;
  bool ended_ = false;
  bool idled_out_ = false;
  // Erase the whole display, cursor to the top left.
  static constexpr ScreenBytes kAnsiClear = "\x1b[2J\x1b[H"_screen;
  static constexpr ScreenBytes kFormFeed = "\f"_screen;
  ScreenBytes clear_ = kFormFeed;
  KeyDecoder keys_;
  // How the line ended right after a lone ESC, which goes first as a key.
  int line_end_ = 0;
};

// The screen helpers every answer goes through.
void erase_char(Console& console);
// Edits one line into buffer (room for max_chars + 1 bytes). The terminator
// is stored even when input ends mid-line, so what was typed stays usable.
void read_line(Console& console, char* buffer, int max_chars, bool keep_case);
unsigned char choose_key(Console& console, const char* valid_keys);
void press_a_key(Console& console);

// Only a-z change; every other byte, 128-255 included, stays as it is.
constexpr unsigned char upper_case(unsigned char key) {
  return (key >= 'a' && key <= 'z') ? static_cast<unsigned char>(key - 'a' + 'A') : key;
}

}  // namespace trickleton
