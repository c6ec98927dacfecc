// The door from start to end: dropfile, title, game, closing.
#pragma once

#include "console/console.h"
#include "door/dropfile.h"
#include "door/options.h"

namespace trickleton {

class Clock;

constexpr int kExitNormal = 0;
constexpr int kExitCallerGone = 1;
constexpr int kExitNoDropfile = 3;

// The dropfile the command line names, read before the door picks its line:
// a DOOR32.SYS may hand over the caller's socket.
struct NamedDropfile {
  DoorSession session{};
  bool read = false;  // false: missing, or it could not be opened
};
NamedDropfile read_named_dropfile(const DoorOptions& options);

// The caller's socket that the dropfile hands over, as the options read it,
// or -1: the call is on standard input and output.
int caller_socket(const NamedDropfile& dropfile, const DoorOptions& options);

// One caller's whole run; returns the exit status. The caller hanging up
// anywhere ends it with kExitCallerGone and nothing more on the screen. With
// a log in the options, the call's line goes there once it has ended.
int run_door(NamedDropfile& dropfile, Console& console, const Clock& clock,
             const DoorOptions& options);

// --bulletin: the record for the board's own screens, on `console`; returns
// kExitNormal, or kExitCallerGone when it could not be written.
int run_bulletin(Console& console);

// The sysop's line for a bulletin that could not be written; kExitCallerGone.
int bulletin_not_written(const char* name);

// A bulletin that `show(console)` writes on `console`, flushed: kExitNormal,
// or kExitCallerGone, with "trickleton: cannot write the NAME" to the sysop,
// when it could not be written.
template <class Show>
int write_bulletin(Console& console, const char* name, const Show& show) {
  show(console);
  console.flush();
  return console.ended() ? bulletin_not_written(name) : kExitNormal;
}

// The same from a command line, in-process: options scanned, the dropfile
// read, the game played, or the bulletin shown. --help and --version end it
// at once with kExitNormal, an invalid option with kExitBadOption, writing
// nothing.
int run_door(int argc, const char* const* argv, Console& console, const Clock& clock);

}  // namespace trickleton
