// The caller's connection itself, handed over by DOOR32.SYS, on top of a
// platform's line of bytes: keys from and screens to the socket, in telnet or
// as raw bytes.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "console/telnet.h"

namespace trickleton {

// `Line` is a platform's Console of bytes. It provides read_byte(deadline_ms)
// (one byte off the line, or the Console's kInputEnded, kIdleTooLong or
// kNoKeyYet), key_arrived() (the idle limit counts from here), write_all()
// and deadline_after(ms) on its own clock.
template <class Line>
class SocketLine final : public Line {
 public:
  template <typename... LineArgs>
  explicit SocketLine(SocketMode mode, LineArgs&&... line)
      : Line(std::forward<LineArgs>(line)...), mode_(mode) {}

 protected:
  int next_key() override {
    if (mode_ == SocketMode::raw) return Line::next_key();
    return telnet_key(-1);
  }
  int next_key_within(int ms) override {
    if (mode_ == SocketMode::raw) return Line::next_key_within(ms);
    return telnet_key(Line::deadline_after(ms));
  }
  bool send(const char* bytes, std::size_t count) override {
    // A stored comment may hold the byte 255, which telnet must double; the
    // output goes through the escaped copy only when it holds one.
    if (mode_ == SocketMode::raw || !holds_iac(bytes, count)) return this->write_all(bytes, count);
    return this->write_all(escaped_.data(), escape_iac(bytes, count, escaped_.data()));
  }

 private:
  // The next key through telnet's commands, which never count as keys.
  int telnet_key(long long deadline_ms) {
    for (;;) {
      const int byte = this->read_byte(deadline_ms);
      if (byte < 0) return byte;
      const int key = decoder_.feed(static_cast<unsigned char>(byte));
      if (key != TelnetDecoder::kNoKey) {
        this->key_arrived();  // commands between keys leave the idle wait running
        return key;
      }
    }
  }

  SocketMode mode_;
  TelnetDecoder decoder_;
  std::array<char, 2 * Line::kMaxPending> escaped_;  // written before it is sent
};

}  // namespace trickleton
