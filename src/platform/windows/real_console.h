// The console of a real call on Windows: the caller's socket as DOOR32.SYS
// hands it over, the console window of a local call, or the pipes a board
// relays standard input and output through.
#pragma once

// Winsock 2 before windows.h, which would otherwise bring in the old Winsock.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstddef>

#include "console/console.h"

namespace trickleton {

// The board ending the door's console (its window closed, the sysop logging
// off, the machine shutting down, Ctrl-Break) means the caller is gone: the
// next key read or write ends the run.
void install_console_handler();

// Keys as the caller typed them for the life of the guard: when standard input
// is a console, no line editing, no echo, Ctrl-C a key, cursor keys as the
// terminal sequences they send; and standard output a console that reads
// those sequences too. The destructor, and the console handler, restore the
// console's modes.
class RawConsole {
 public:
  RawConsole();
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;
  ~RawConsole();
};

// Writes all of the bytes to `handle` with WriteFile; false when it failed.
// With `done`, an event, each write is an overlapped one, waited for.
bool write_all(HANDLE handle, const char* bytes, std::size_t count, HANDLE done = nullptr);

// What every Windows line shares: one byte per read, so keys typed ahead stay
// with the board when the door ends, output in one write per key read, and a
// caller who lets `idle_seconds` pass in one key wait (0: no limit) ended
// like a hang-up. The key wait itself is bounded by the limit: no timer.
class WindowsLine : public Console {
 public:
  explicit WindowsLine(int idle_seconds);
  bool caller_gone() const override;

 protected:
  LineByte read_byte(ByteWait wait) final;
  // One byte off the line; with `deadline_ms` (on the tick clock, -1: none)
  // none_yet once it has passed, and idle_too_long once the idle limit has.
  virtual LineByte read_until(long long deadline_ms) = 0;
  // How long the next wait for a byte may last (INFINITE: for ever), and in
  // `when_out` what it means when that time is up: none_yet or idle_too_long.
  DWORD wait_limit(long long deadline_ms, LineByte::Status& when_out) const;

 private:
  long long idle_ms_;  // 0: no limit
  long long wait_began_ms_;
};

// Standard input and output, each a console, a pipe or a file.
class HandleConsole final : public WindowsLine {
 public:
  explicit HandleConsole(int idle_seconds);

 protected:
  LineByte read_until(long long deadline_ms) override;
  bool send(const char* bytes, std::size_t count) override;

 private:
  // Waits until a key can be read without blocking, at most `ms`; false
  // when the time ran out first.
  bool wait_on_console(DWORD ms);
  // The next byte off the pipe within `ms`, else `when_out`.
  LineByte read_from_pipe(DWORD ms, LineByte::Status when_out);
  bool start_reader();
  static DWORD WINAPI read_when_asked(void* line);

  HANDLE in_;
  HANDLE out_;
  DWORD in_type_;
  bool in_console_;
  // The pipe's reader: asked for a byte, it answers with byte_ and whether
  // it read one.
  HANDLE reader_ = nullptr;
  HANDLE ask_ = nullptr;
  HANDLE answer_ = nullptr;
  bool asked_ = false;  // and not yet answered
  unsigned char byte_ = 0;
  bool byte_read_ = false;
};

// The socket DOOR32.SYS names, through Winsock; with `telnet` the caller's
// telnet connection. The socket is never shut down: the board takes the
// caller back on it when the door ends.
class WinsockConsole final : public WindowsLine {
 public:
  WinsockConsole(SOCKET socket, int idle_seconds, bool telnet);
  WinsockConsole(const WinsockConsole&) = delete;
  WinsockConsole& operator=(const WinsockConsole&) = delete;
  ~WinsockConsole() override;

 protected:
  LineByte read_until(long long deadline_ms) override;
  bool send(const char* bytes, std::size_t count) override;

 private:
  // Whether the socket can be read (or written) within `ms`; false on an
  // error, or when the time ran out first (`timed_out`).
  bool ready(bool to_write, DWORD ms, bool& timed_out);
  // The socket as the file handle it also is.
  HANDLE as_file() const;

  SOCKET socket_;
  // Winsock refuses sends on a socket this process did not make under some
  // systems (Wine); the handle is then written as a file, which it also is.
  bool write_as_file_ = false;
  HANDLE written_ = nullptr;  // signalled when such a write is done
};

}  // namespace trickleton
