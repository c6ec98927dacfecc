#include "console/keys.h"

namespace trickleton {

namespace {
constexpr unsigned char kBackspace = 8;
constexpr Key kCursorKey{0, true};
}  // namespace

std::optional<Key> KeyDecoder::feed_other(unsigned char byte) {
  switch (state_) {
    case State::data:
      // Enter is one key whether the client sends CR, CR NUL or CR LF; the CR
      // has acted already, its partner is dropped.
      if (after_cr_) {
        after_cr_ = false;
        if (byte == 0 || byte == '\n') return std::nullopt;
      }
      if (byte == kEscape) {
        state_ = State::escape;
        return std::nullopt;
      }
      // Most clients send DEL for Backspace, and not every line turns it.
      if (byte == kDel) return Key{kBackspace};
      after_cr_ = byte == kCr;
      return Key{byte};
    case State::escape:
      if (byte == '[') {
        state_ = State::csi;
        sequence_bytes_ = 0;
        return std::nullopt;
      }
      if (byte == 'O') {
        state_ = State::ss3;
        return std::nullopt;
      }
      // Not a sequence: the ESC is a key, and this byte is read after it.
      held_ = byte;
      return escape_alone();
    case State::csi:
      // Parameter and intermediate bytes run on; the final byte ends it, and
      // so does the longest sequence a terminal sends, whatever its last byte.
      if (byte >= 0x20 && byte <= 0x3f && ++sequence_bytes_ < kMaxSequenceBytes)
        return std::nullopt;
      state_ = State::data;
      return kCursorKey;
    case State::ss3: state_ = State::data; return kCursorKey;
  }
  return std::nullopt;
}

Key KeyDecoder::escape_alone() {
  state_ = State::data;
  return Key{kEscape};
}

std::optional<unsigned char> KeyDecoder::take_held() {
  const std::optional<unsigned char> byte = held_;
  held_.reset();
  return byte;
}

}  // namespace trickleton
