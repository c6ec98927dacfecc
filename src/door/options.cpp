/*
 * Turns the command line into one OptionsScan: a verdict for main to act on, the options a call
 * needs, and a line for the sysop when an argument is refused. Arguments are walked twice. The
 * first walk looks only for the board's timed events and settles the scan if it finds one; the
 * second takes options one at a time, writing each value straight into the scan, and stops at the
 * first whose verdict is not `play`. Texts are checked before they are stored, so a refused value
 * leaves its default in place.
 */
#include "door/options.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "console/format.h"
#include "console/text.h"

#ifndef TRICKLETON_VERSION
#error "the build gives the door its version"
#endif

namespace trickleton {

namespace {

// The text after "NAME=" when `argument` is that option with a value.
const char* value_of(const char* argument, const char* name) {
  const std::size_t length = std::strlen(name);
  // The name must be followed directly by '=', so "--logs=x" is not taken for "--log". Once the
  // first `length` bytes match, argument[length] is at worst the terminator and can be read.
  if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return nullptr;
  return argument + length + 1;
}

// Whole seconds, digits only: a sysop's typo must not become a limit of 0.
bool parse_seconds(std::string_view text, int& seconds) {
  // Refuses "--idle=" as well as a sign or a blank in front, before leading_integer() gets to read
  // the text.
  if (text.empty() || !is_digit(text.front())) return false;
  const LeadingInteger read = leading_integer(text);
  // Text left after the number, as in "10m", refuses the whole value, and the INT_MAX bound keeps
  // the cast below from changing it.
  if (!read.rest.empty() || !read.value || *read.value > INT_MAX) return false;
  seconds = static_cast<int>(*read.value);
  return true;
}

// Stores the verdict and returns it too, so that take_option() can report a refusal in a single
// return. `argument` is the whole option as typed, which the sysop can find again in the board's
// command line.
template <Literal L>
OptionsVerdict refuse(OptionsScan& scan, PlainText<L> format, const char* argument) {
  // One byte of `problem` is held back from the text for the terminator.
  scan.problem[format_text(scan.problem, sizeof scan.problem - 1, format, argument)] = '\0';
  return scan.verdict = OptionsVerdict::invalid;
}

// One option; returns `play` to go on scanning.
OptionsVerdict take_option(OptionsScan& scan, const char* argument) {
  DoorOptions& options = scan.options;
  if (std::strcmp(argument, "--help") == 0) return scan.verdict = OptionsVerdict::help;
  if (std::strcmp(argument, "--version") == 0) return scan.verdict = OptionsVerdict::version;
  if (const char* path = value_of(argument, "--log")) {
    if (*path == '\0')
      return refuse(scan, "trickleton: %s: the log is a file's path, as in --log=calls.log"_text,
                    argument);
    // Keeps a pointer into argv, not a copy. When an option is repeated, the last value stands.
    options.log_path = path;
    return OptionsVerdict::play;
  }
  if (const char* seconds = value_of(argument, "--idle")) {
    if (!parse_seconds(seconds, options.idle_seconds))
      return refuse(scan, "trickleton: %s: the idle limit is whole seconds, as in --idle=600"_text,
                    argument);
    return OptionsVerdict::play;
  }
  if (const char* mode = value_of(argument, "--socket")) {
    if (std::strcmp(mode, "telnet") == 0) {
      options.socket = SocketMode::telnet;
    } else if (std::strcmp(mode, "raw") == 0) {
      options.socket = SocketMode::raw;
    } else {
      return refuse(scan, "trickleton: %s: the socket mode is telnet or raw"_text, argument);
    }
    // Set for "telnet" as well, though that is already the default mode: naming a mode has a
    // meaning of its own.
    options.socket_named = true;
    return OptionsVerdict::play;
  }
  // value_of() passes over a name without '=', so "--idle 600" ends here with a hint instead of
  // leaving 600 to be read as the dropfile.
  if (std::strcmp(argument, "--idle") == 0 || std::strcmp(argument, "--socket") == 0 ||
      std::strcmp(argument, "--log") == 0)
    return refuse(scan, "trickleton: %s needs a value after '=' (see trickleton --help)"_text,
                  argument);
  return refuse(scan, "trickleton: unknown option %s (see trickleton --help)"_text, argument);
}

}  // namespace

namespace {

// --bulletin, and the league's --league-sync and --league-bulletin, ignore
// every other argument, even one the door would refuse: a board's timed event
// must get its bulletin whatever else its line holds. Only --help or
// --version before them still answer first; the first of them counts.
OptionsVerdict event_asked(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Behind "--" even "--bulletin" is a plain argument, so the search for events must stop here
    // as scan_options() does.
    if (std::strcmp(argument, "--") == 0) break;
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) break;
    if (std::strcmp(argument, "--bulletin") == 0) return OptionsVerdict::bulletin;
    if (std::strcmp(argument, "--league-sync") == 0) return OptionsVerdict::league_sync;
    if (std::strcmp(argument, "--league-bulletin") == 0) return OptionsVerdict::league_bulletin;
  }
  return OptionsVerdict::play;
}

}  // namespace

OptionsScan scan_options(int argc, const char* const* argv) {
  OptionsScan scan;
  // Has to come before the option loop: with "--idle=x --bulletin" the loop would refuse the first
  // argument and the board would get no bulletin.
  scan.verdict = event_asked(argc, argv);
  if (scan.verdict != OptionsVerdict::play) return scan;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Two dashes make an option; "-x" with a single one is taken as the dropfile's path.
    if (!options_ended && std::strncmp(argument, "--", 2) == 0) {
      if (argument[2] == '\0') {
        options_ended = true;
        continue;
      }
      if (take_option(scan, argument) != OptionsVerdict::play) return scan;
      continue;
    }
    // Only the first plain argument is kept, but the loop goes on, so options after the dropfile
    // still count.
    if (scan.options.dropfile == nullptr) scan.options.dropfile = argument;
  }
  return scan;
}

// The option names and the default of 300 seconds are written out by hand here, so they must
// change together with take_option(), event_asked() and DoorOptions.
const char* usage_text() {
  return "Usage: trickleton [OPTION]... DROPFILE\n"
         "  or:  trickleton --bulletin\n"
         "  or:  trickleton --league-sync | --league-bulletin\n"
         "A game door for BBSes. DROPFILE is the door information file the BBS wrote for\n"
         "the call: CHAIN.TXT, DOOR32.SYS, DOOR.SYS or DORINFO1.DEF (any node's number),\n"
         "told apart by name. Without it the door looks for chain.txt in the working\n"
         "directory, which also holds the shared high score, best.trk.\n"
         "\n"
         "  --idle=SECONDS   end the call after SECONDS without a key (default 300,\n"
         "                   0 for no limit)\n"
         "  --socket=MODE    on the socket that DOOR32.SYS hands over: telnet (the\n"
         "                   default), or raw for a board that does the telnet work\n"
         "                   itself; named, the door plays on the socket of line 2\n"
         "                   whatever line 1 says\n"
         "  --log=PATH       after each call, append a line to PATH: when it started,\n"
         "                   the caller's name, how it ended, its best distance and\n"
         "                   whether it stored a new record\n"
         "  --bulletin       write the high score as callers see it to standard output\n"
         "                   and exit, for the board's own screens; needs no DROPFILE\n"
         "  --league-sync    for the board's timed event: send the board's record to\n"
         "                   the league set in league.cfg and take the others' into\n"
         "                   its table, league.tbl; exit 0, 4 (a packet set aside)\n"
         "                   or 5 (failed)\n"
         "  --league-bulletin  write the league's table, best first, as --bulletin\n"
         "                   does\n"
         "  --help           show this help and exit\n"
         "  --version        show the version and exit\n";
}

const char* version_text() {
  // Joined at compile time, so TRICKLETON_VERSION has to be a string literal.
  return "trickleton " TRICKLETON_VERSION "\n";
}

}  // namespace trickleton
