// The console of a real call: standard input and output as the BBS hands
// them over (a pseudo-terminal or a pipe), or the caller's socket.
#pragma once

#include <termios.h>

#include <cstddef>

#include "console/console.h"

namespace trickleton {

// SIGHUP and SIGTERM mean the caller is gone: the next key read or write
// ends the run. SIGPIPE is ignored so that a dead line shows up as a failed
// write. Ctrl-C gets no handler; it is an ordinary key.
void install_hangup_handlers();

// Writes all of the bytes to `fd`, waiting when it is non-blocking and full;
// false when the write failed or a hang-up signal interrupted it.
bool write_all(int fd, const char* bytes, std::size_t count);

// Puts a terminal on `fd` in raw mode for the life of the guard (no echo, no
// line editing, no signal keys, no CR/NL translation, 8 bits, no output
// processing); the destructor, and the hang-up handler, restore the
// terminal's modes. Does nothing when `fd` is not a terminal.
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

// A line on descriptors: keys read from `in` one byte per read, so keys typed
// ahead stay with the BBS when the door ends, and output written to `out` in
// one write per key read. `erase_key`, when not -1, reads as Backspace. A
// caller who lets `idle_seconds` pass in one key wait (0: no limit) is ended
// like a hang-up: the limit is a timer whose signal interrupts the read,
// armed once and re-armed only when it goes off, so that a key costs no
// call but its read. With `telnet` the line is the caller's telnet
// connection. The destructor stops the idle limit.
class FdConsole final : public Console {
 public:
  FdConsole(int in, int out, int erase_key, int idle_seconds, bool telnet = false);
  FdConsole(const FdConsole&) = delete;
  FdConsole& operator=(const FdConsole&) = delete;
  ~FdConsole() override;
  bool caller_gone() const override;

 protected:
  LineByte read_byte(ByteWait wait) override;
  bool send(const char* bytes, std::size_t count) override;

 private:
  int in_;
  int out_;
  int erase_key_;
  bool idle_limited_;
};

}  // namespace trickleton
