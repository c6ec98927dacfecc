// The caller's real line as this system hands it over (a terminal or
// console, pipes, or the socket DOOR32.SYS names), and the standard streams
// the door's own messages go to.
#pragma once

#include <cstddef>

#include "console/telnet.h"

namespace trickleton {

class Console;

namespace platform {

// What main plays on a line: a call of `play(console)`, which gives the exit
// status. Refers to the callable, which must outlive it; copies nothing.
class Play {
 public:
  template <class F>
  Play(const F& play)  // NOLINT(google-explicit-constructor): a lambda goes where a Play goes
      : play_(&play), call_([](const void* f, Console& console) {
          return (*static_cast<const F*>(f))(console);
        }) {}
  int operator()(Console& console) const { return call_(play_, console); }

 private:
  const void* play_;
  int (*call_)(const void*, Console&);
};

// The line of one call. Made before anything else happens: from then on a
// hang-up from the board ends the call, and that stays to the process's end,
// so that a board hanging up after the closing still finds the door's way
// out rather than the system's.
class CallerLine {
 public:
  CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // Opens the line and plays `play` on its console; returns what `play`
  // returns. The line is the caller's own socket `socket` when DOOR32.SYS
  // handed one over (-1: none), spoken in `mode`; otherwise standard input
  // and output, a terminal or console put in raw mode for the call. A caller
  // who types no key for `idle_seconds` (0: no limit), counted from when the
  // door asks for the key and its output has gone out, is ended like a
  // hang-up. When `play` returns, the terminal's or console's modes are
  // restored and the idle limit is stopped.
  template <class F>
  int play(int socket, SocketMode mode, int idle_seconds, const F& play) {
    return play_on(socket, mode, idle_seconds, Play(play));
  }

 private:
  [[gnu::noinline]] static int play_on(int socket, SocketMode mode, int idle_seconds, Play play);
};

// --bulletin's line: plays `play` on standard output alone, with no key read,
// the terminal left in its mode, no hang-up handling and no idle limit.
// Never inlined, like play_on(): each keeps its console out of main's frame,
// which would otherwise hold both for the whole call.
[[gnu::noinline]] int play_on_standard_output(Play play);

// Whether `handle`, as DOOR32.SYS line 2 gives it, is a socket this process
// holds.
bool is_socket(int handle);

// --help's and --version's text, and the lines the sysop reads.
void write_standard_output(const char* bytes, std::size_t count);
void write_standard_error(const char* bytes, std::size_t count);

}  // namespace platform
}  // namespace trickleton
