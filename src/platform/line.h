// The caller's real line as this system hands it over (a terminal or
// console, pipes, or the socket DOOR32.SYS names), and the standard streams
// the door's own messages go to.
#pragma once

#include <cstddef>

#include "console/telnet.h"

namespace trickleton {

class Console;

namespace platform {

// The line of one call. Made before anything else happens: from then on a
// hang-up from the board ends the call. open() then hands back the console the
// call plays on; the line's going puts back what open() changed (the
// terminal's or console's modes, the idle limit). The hang-up handling stays
// to the process's end, so that a board hanging up after the closing still
// finds the door's way out rather than the system's.
class CallerLine {
 public:
  CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;
  ~CallerLine();

  // The caller's own socket `socket` when DOOR32.SYS handed one over (-1:
  // none), spoken in `mode`; otherwise standard input and output, a terminal
  // put in raw mode for the call. A caller who lets `idle_seconds` pass
  // without a key (0: no limit) is ended like a hang-up. Once per line.
  Console& open(int socket, SocketMode mode, int idle_seconds);

  // What a platform keeps of an open line (its consoles' buffers above all),
  // made in place in the room below: no heap. Each platform's source checks
  // that it fits.
  struct Parts;
  static constexpr std::size_t kRoom = std::size_t{25} * 1024;

 private:
  alignas(std::max_align_t) unsigned char room_[kRoom];
  Parts* parts_ = nullptr;
};

// --bulletin's line: standard output alone, with no key read, the terminal
// left in its mode, no hang-up handling and no idle limit.
class OutputLine {
 public:
  OutputLine();
  OutputLine(const OutputLine&) = delete;
  OutputLine& operator=(const OutputLine&) = delete;
  ~OutputLine();

  Console& console();

  struct Parts;
  static constexpr std::size_t kRoom = std::size_t{9} * 1024;

 private:
  alignas(std::max_align_t) unsigned char room_[kRoom];
  Parts* parts_;
};

// Whether `handle`, as DOOR32.SYS line 2 gives it, is a socket this process
// holds.
bool is_socket(int handle);

// --help's and --version's text, and the lines the sysop reads.
void write_standard_output(const char* bytes, std::size_t count);
void write_standard_error(const char* bytes, std::size_t count);

}  // namespace platform
}  // namespace trickleton
