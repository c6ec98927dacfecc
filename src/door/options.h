// The door's command line: the dropfile's path and a few options, which
// sysops add to the BBS's command line for the door.
#pragma once

#include "console/telnet.h"

namespace trickleton {

struct DoorOptions {
  const char* dropfile = nullptr;          // the first argument that is not an option
  int idle_seconds = 300;                  // 0: wait for a key for ever
  SocketMode socket = SocketMode::telnet;  // for a socket DOOR32.SYS hands over
  bool socket_named = false;               // --socket=... given: line 2 is the socket
  const char* log_path = nullptr;          // --log=PATH: a line per call appended there
};

enum class OptionsVerdict {
  play,             // go on with the call
  help,             // --help: show the usage and leave
  version,          // --version: show the version and leave
  bulletin,         // --bulletin: show the record for the board's screens and leave
  league_sync,      // --league-sync: the board's event trades records with the league
  league_bulletin,  // --league-bulletin: show the league's table and leave
  invalid,          // an option the door does not know, or a bad value
};

constexpr int kExitBadOption = 2;

// Arguments that begin with "--" are options, wherever they stand; "--"
// alone ends them. Every argument after the dropfile's is ignored. On
// `invalid`, `problem` holds the line to show the sysop (without line end).
struct OptionsScan {
  OptionsVerdict verdict = OptionsVerdict::play;
  DoorOptions options{};
  char problem[160];  // set, with its terminator, only on `invalid`
};
OptionsScan scan_options(int argc, const char* const* argv);

// What --help and --version print, each ending in a line feed.
const char* usage_text();
const char* version_text();

}  // namespace trickleton
