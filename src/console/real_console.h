// The console of a real call: standard input and output as the BBS hands
// them over, a pseudo-terminal, a pipe or a socket.
#pragma once

#include <termios.h>

#include "console/console.h"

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
// door ends; output goes out in one write per key read.
class FdConsole final : public Console {
 public:
  FdConsole(int in, int out, int erase_key) : in_(in), out_(out), erase_key_(erase_key) {}
  bool caller_gone() const override;

 protected:
  int next_key() override;
  bool send(const char* bytes, std::size_t count) override;

 private:
  int in_;
  int out_;
  int erase_key_;
};

}  // namespace trickleton
