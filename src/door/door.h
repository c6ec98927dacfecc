// The door from start to end: dropfile, title, game, closing.
#pragma once

namespace trickleton {

class Console;
class Clock;

constexpr int kExitNormal = 0;
constexpr int kExitCallerGone = 1;
constexpr int kExitNoDropfile = 3;

// One caller's whole run; returns the exit status. The caller hanging up
// anywhere ends it with kExitCallerGone and nothing more on the screen.
int run_door(int argc, const char* const* argv, Console& console, const Clock& clock);

}  // namespace trickleton
