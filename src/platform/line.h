// The caller's real line as this system hands it over (a terminal or
// console, pipes, or the socket DOOR32.SYS names), and the standard streams
// the door's own messages go to.
#pragma once

#include <cstddef>

#include "door/door.h"

namespace trickleton {

class Clock;

namespace platform {

// Made ready before anything else happens: a hang-up from the board from here
// on ends the call.
void prepare_line();

// Plays the call on the caller's own socket when DOOR32.SYS hands one over,
// on standard input and output in every other case; returns the exit status.
int play_on_line(NamedDropfile& dropfile, const DoorOptions& options, const Clock& clock);

// --bulletin: the record for the board's own screens, to standard output,
// with no key read and the terminal left in its mode; returns the exit status.
int write_bulletin();

// Whether `handle`, as DOOR32.SYS line 2 gives it, is a socket this process
// holds.
bool is_socket(int handle);

// --help's and --version's text, and the lines the sysop reads.
void write_standard_output(const char* bytes, std::size_t count);
void write_standard_error(const char* bytes, std::size_t count);

}  // namespace platform
}  // namespace trickleton
