// Keys in, text out: the one seam between the door and the caller's line.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "console/format.h"
#include "console/keys.h"
#include "console/telnet.h"

namespace trickleton {

// One read off the line: a byte, or why there is none.
struct LineByte {
  enum class Status : unsigned char {
    byte,           // `byte` came
    ended,          // the key source ended, or the line failed
    idle_too_long,  // no key came within the idle limit
    none_yet,       // no byte came within the wait asked for
  };
  Status status = Status::ended;
  unsigned char byte = 0;
};

// How long one read off the line may wait for its byte.
struct ByteWait {
  // The door starts waiting for a new key with this read: the line's idle
  // limit, if it has one, counts from here, not from the last key.
  bool new_key = true;
  // At most this many milliseconds, after which the read gives none_yet;
  // -1: for as long as the idle limit allows.
  int ms = -1;
};

// The console the door talks through: the caller's keys in, the door's text
// out. A line (each platform's, or a test's) implements read_byte() and
// send(); this class does the rest for every line alike: telnet's commands
// and escapes when the line speaks telnet, the keyboard's sequences, the CR
// LF of every line feed, and output held only until the next key read, so
// that each prompt reaches the caller before the key is awaited.
//
// The caller is gone once the key source has ended, a read or write on the
// line has failed, the BBS has sent SIGHUP/SIGTERM, or no key came within the
// idle limit. From then on ended() holds, every key read gives no key at once
// and all output is dropped: the door's code checks ended() where it would
// otherwise go on to work that outlasts the call (an attempt, a record).
class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  virtual ~Console() = default;

  // Sends pending output, then waits for one key; no key once the caller is
  // gone.
  std::optional<Key> read_key();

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
  // A screen with values in it, each formatted as the format's conversion
  // says; a text value's byte 10 still leaves as 13 10.
  template <Literal L, typename... Args>
  void print(ScreenText<L> format, const Args&... values) {
    if (!ended_) format_steps(*this, format, values...);
  }

  // Clears the caller's screen. A form feed does it on BBS terminals, but
  // others take it as a line feed; a caller whose dropfile says ANSI gets the
  // sequence every ANSI terminal clears and homes on instead.
  void clear_screen() { put(clear_); }
  void use_ansi_clear(bool ansi) { clear_ = ansi ? kAnsiClear : kFormFeed; }

  // Sends what is pending; a line that is gone ends the call. Inline:
  // every key read starts here.
  void flush() {
    if (ended_ || used_ == 0) return;
    const std::size_t count = used_;
    used_ = 0;
    if (!(telnet_ ? send_telnet(pending_.data(), count) : send(pending_.data(), count)))
      end_input();
  }

  // Once the caller is gone nothing more reaches the screen.
  bool ended() const { return ended_; }
  // Whether the call ended because no key came within the idle limit.
  bool idled_out() const { return idled_out_; }
  // Whether the caller has gone, even if no key read or write has found out
  // yet (a hang-up signal): work that must still finish should hurry.
  virtual bool caller_gone() const { return ended_; }

  // The pieces a screen is made of, as print() and format_steps() give them:
  // bytes that are line bytes already, padding, and a text whose line feeds
  // still leave as CR LF. Always inlined: every piece of every screen comes
  // through them, and a call would cost more than the copy itself.
  [[gnu::always_inline]] void append(const char* bytes, std::size_t count) {
    if (count == 0) return;  // an empty piece may have no bytes behind it at all
    if (count > pending_.size() - used_) return append_in_parts(bytes, count);
    std::memcpy(pending_.data() + used_, bytes, count);
    used_ += count;
  }
  [[gnu::always_inline]] void append_spaces(std::size_t count) {
    if (count > pending_.size() - used_) return append_spaces_in_parts(count);
    std::memset(pending_.data() + used_, ' ', count);
    used_ += count;
  }
  void append_text(std::string_view text) { put(text); }
  [[gnu::always_inline]] std::size_t append_integer(long value) {
    if (pending_.size() - used_ < kLongestInteger) {
      char digits[kLongestInteger];
      const std::size_t length = integer_text(value, digits);
      append(digits, length);
      return length;
    }
    const std::size_t length = integer_text(value, pending_.data() + used_);
    used_ += length;
    return length;
  }

  // The most that is ever pending at once, and so passed to one send().
  static constexpr std::size_t kMaxPending = 2048;

 protected:
  // The line itself, as each platform supplies it:
  //
  // One byte off the line, waiting as `wait` says. Gives the byte; ended
  // once input has ended or the line has failed (and every time after);
  // idle_too_long when the line has an idle limit and it ran out, counted
  // from the last read with `wait.new_key`; none_yet only when `wait.ms`
  // passed first. A line whose bytes are all there already may ignore the
  // wait.
  virtual LineByte read_byte(ByteWait wait) = 0;
  // Writes all of the bytes, or returns false when the line is gone.
  virtual bool send(const char* bytes, std::size_t count) = 0;
  // The line is the caller's telnet connection: telnet's commands are read
  // through and never count as keys, and each 255 the door sends is doubled.
  void speak_telnet() { telnet_ = true; }

 private:
  // The caller is gone: ended() from now on, and nothing pending is sent.
  void end_input();
  // The next byte off the line, through telnet's commands when it speaks it.
  LineByte next_byte(ByteWait wait);
  bool send_telnet(const char* bytes, std::size_t count);
  // The copy with each 255 doubled, which telnet's send makes only when the
  // output holds one: out of line, so that the send of output with no 255,
  // nearly all of it, carries no frame for the copy.
  [[gnu::noinline]] bool send_escaped(const char* bytes, std::size_t count);
  void append_in_parts(const char* bytes, std::size_t count);
  void append_spaces_in_parts(std::size_t count);

  // Only ever read up to used_: left unzeroed.
  std::array<char, kMaxPending> pending_;
  std::size_t used_ = 0;
  bool ended_ = false;
  bool idled_out_ = false;
  bool telnet_ = false;
  // Erase the whole display, cursor to the top left.
  static constexpr ScreenBytes kAnsiClear = "\x1b[2J\x1b[H"_screen;
  static constexpr ScreenBytes kFormFeed = "\f"_screen;
  ScreenBytes clear_ = kFormFeed;
  TelnetDecoder telnet_decoder_;
  KeyDecoder keys_;
  // How the line ended right after a lone ESC, which goes first as a key.
  LineByte::Status line_end_ = LineByte::Status::byte;
};

// The screen helpers every answer goes through.
void erase_char(Console& console);
// Edits one line into buffer (room for max_chars + 1 bytes). The terminator
// is stored even when the caller goes mid-line, so what was typed stays usable.
void read_line(Console& console, char* buffer, int max_chars, bool keep_case);
// The first key in valid_keys that the caller presses, upper-cased; 0 for
// the first half of an arrow or function key, and once the caller is gone.
unsigned char choose_key(Console& console, const char* valid_keys);
void press_a_key(Console& console);

}  // namespace trickleton
