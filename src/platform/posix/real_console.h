// The console of a real call: standard input and output as the BBS hands
// them over (a pseudo-terminal or a pipe), or the caller's socket.
#pragma once

#include <termios.h>

#include "console/console.h"
#include "console/socket_line.h"

namespace trickleton {

// SIGHUP and SIGTERM mean the caller is gone: the next key read or write
// ends the run. SIGPIPE is ignored so that a dead line shows up as a failed
// write. Ctrl-C gets no handler; it is an ordinary key.
void install_hangup_handlers();

// Puts a terminal on `fd` in raw mode for the life of the guard (no echo, no
// line editing, no signal keys, no CR/NL translation, 8 bits, no output
// processing), and puts the settings back on every way out, SIGHUP and
// SIGTERM included. Does nothing when `fd` is not a terminal.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal();

  // The key the terminal sends for Backspace, or -1 when there is none.
  int erase_key() const { return erase_key_; }

 private:
  int fd_ = -1;  // our own handle on the terminal, since a hang-up replaces fd 0
  int erase_key_ = -1;
  termios saved_{};
};

// Keys one byte per read, so keys typed ahead stay with the BBS when the
// door ends; output goes out in one write per key read. A caller who lets
// `idle_seconds` pass without a key (0: no limit) is ended like a hang-up.
// The key wait is the read alone: the idle limit is a timer whose signal
// interrupts it, armed once and re-armed only when it goes off.
class FdConsole : public Console {
 public:
  FdConsole(int in, int out, int erase_key, int idle_seconds);
  FdConsole(const FdConsole&) = delete;
  FdConsole& operator=(const FdConsole&) = delete;
  ~FdConsole() override;
  bool caller_gone() const override;

 protected:
  int next_key() override;
  int next_key_within(int ms) override;
  bool send(const char* bytes, std::size_t count) override;

  // One byte off the line, kInputEnded or kIdleTooLong; with `deadline_ms`
  // (on the monotonic clock, -1: none) also kNoKeyYet once it has passed.
  int read_byte(long long deadline_ms);
  // A key has come: the idle limit counts from here.
  void key_arrived() const;
  bool write_all(const char* bytes, std::size_t count);
  // `ms` from now, on the clock read_byte()'s deadlines are on.
  static long long deadline_after(int ms);

 private:
  // The terminal's Backspace key reads as the backspace the door knows.
  // Inline: every key comes through here.
  int terminal_key(int byte) const {
    if (byte < 0) return byte;
    key_arrived();
    return (erase_key_ >= 0 && byte == erase_key_) ? 8 : byte;
  }

  int in_;
  int out_;
  int erase_key_;
  bool idle_limited_;
};

// The caller's connection itself, handed over by DOOR32.SYS: a line whose
// input and output are both the socket. Standard input and output are left
// alone, and the socket is never shut down: the BBS takes the caller back on
// it when the door ends.
using SocketConsole = SocketLine<FdConsole>;

}  // namespace trickleton
