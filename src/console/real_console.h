// The console of a real call: standard input and output as the BBS hands
// them over (a pseudo-terminal or a pipe), or the caller's socket.
#pragma once

#include <termios.h>

#include <array>

#include "console/console.h"
#include "console/telnet.h"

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
class FdConsole : public Console {
 public:
  FdConsole(int in, int out, int erase_key, int idle_seconds);
  bool caller_gone() const override;

 protected:
  int next_key() override;
  bool send(const char* bytes, std::size_t count) override;

  // When the wait for the coming key runs out, on the idle clock; -1: never.
  long long key_deadline() const;
  // One byte off the line, kInputEnded, or kIdleTooLong after `deadline`.
  int read_byte(long long deadline);
  bool write_all(const char* bytes, std::size_t count);

 private:
  int in_;
  int out_;
  int erase_key_;
  long long idle_ms_;
};

// The caller's connection itself, handed over by DOOR32.SYS: keys from and
// screens to the socket, in telnet or as raw bytes. Standard input and output
// are left alone, and the socket is never shut down: the BBS takes the
// caller back on it when the door ends.
class SocketConsole final : public FdConsole {
 public:
  SocketConsole(int socket, SocketMode mode, int idle_seconds)
      : FdConsole(socket, socket, -1, idle_seconds), mode_(mode) {}

 protected:
  int next_key() override;
  bool send(const char* bytes, std::size_t count) override;

 private:
  SocketMode mode_;
  TelnetDecoder decoder_;
  std::array<char, 2 * kMaxPending> escaped_{};
};

}  // namespace trickleton
