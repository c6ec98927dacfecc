// What callers' keyboards really send, turned into the keys the door acts on.
// Every board relays it differently: Backspace arrives as DEL, Enter as CR NUL
// or CR LF, and cursor and function keys as ANSI sequences of several bytes.
#pragma once

#include <optional>

namespace trickleton {

// One key as the door's screens take it: a byte as the caller's keyboard
// meant it, or a whole cursor or function key, which no screen stores,
// echoes or chooses (its byte is then 0). Aligned to its two bytes, so that
// the std::optional<Key> of each key read is four bytes, which the compiler
// returns in a register as one word.
struct alignas(2) Key {
  unsigned char byte = 0;
  bool cursor = false;
  friend bool operator==(const Key&, const Key&) = default;
};

// Bytes as the line yields them in (after telnet, on a socket), keys out; no
// I/O. The one wait it needs, for the byte after an ESC, is the console's.
class KeyDecoder {
 public:
  // How long an ESC waits for a byte that would make it a sequence's start.
  static constexpr int kEscapeWaitMs = 100;

  // The key that `byte` completes, or nothing yet. Inline: every byte off
  // the line comes through here, and nearly every one is a key by itself.
  std::optional<Key> feed(unsigned char byte) {
    if (state_ != State::data || after_cr_ || byte == kEscape || byte == kDel)
      return feed_other(byte);
    after_cr_ = byte == kCr;
    return Key{byte};
  }

  // A lone ESC whose next byte has not come yet: the console waits for it at
  // most kEscapeWaitMs, and calls escape_alone() if it does not come.
  bool escape_pending() const { return state_ == State::escape; }
  // The pending ESC as a key of its own (no byte came, or input ended).
  Key escape_alone();
  // Input ended inside a sequence (once `[` or `O` has come, only its own
  // bytes end it): the unfinished sequence is no key.
  void drop_sequence() { state_ = State::data; }

  // The byte that made a pending ESC a key of its own: it is read as usual,
  // through feed(), before the next byte off the line.
  std::optional<unsigned char> take_held();

 private:
  static constexpr unsigned char kCr = 13;
  static constexpr unsigned char kEscape = 27;
  static constexpr unsigned char kDel = 127;
  enum class State { data, escape, csi, ss3 };
  // feed() for a byte that is not a plain key of its own.
  std::optional<Key> feed_other(unsigned char byte);
  static constexpr int kMaxSequenceBytes = 16;  // after the `[`

  State state_ = State::data;
  bool after_cr_ = false;
  int sequence_bytes_ = 0;
  std::optional<unsigned char> held_;
};

}  // namespace trickleton
