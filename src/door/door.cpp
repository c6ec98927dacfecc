/*
 * Takes a call from the dropfile to its log line. The run_door() that takes argc and argv scans
 * the command line and either does a bulletin or league task and returns, or reads the dropfile
 * and goes on to the other run_door(). That one owns the Game, lets play_call() run the screens
 * and the game, and then builds the log entry from what they left in the Game and in `end`.
 */
#include "door/door.h"

#include "console/console.h"
#include "console/format.h"
#include "door/call_log.h"
#include "door/dropfile.h"
#include "door/league.h"
#include "game/caller.h"
#include "game/game.h"
#include "game/high_score.h"
#include "platform/file_lookup.h"
#include "platform/line.h"

namespace trickleton {

namespace {

// `read` speaks only for the named file: it stays false when chain.txt fills the session instead,
// so callers must go by the result returned here.
bool find_dropfile(NamedDropfile& dropfile, Console& console) {
  if (dropfile.read) return true;
  console.put(
      "\nData file not found\n\n"
      "\nTrying to find CHAIN.TXT in current directory.\n\n"_screen);
  // The BBS may have written it as CHAIN.TXT; DOS never minded the case.
  return read_dropfile(find_file("chain.txt").data(), dropfile.session) == 0;
}

// What the game takes of the caller, from whichever kind of dropfile was read.
Caller caller_of(const DoorSession& session) {
  return {.name = session.alias};
}

void abnormal_end(Console& console) {
  console.flush();  // the two messages go first, if anyone is still there
  static constexpr char kMessage[] = "Abnormal program termination\r\n";
  platform::write_standard_error(kMessage, sizeof kMessage - 1);
}

void show_title(Console& console) {
  console.clear_screen();
  console.put(
      "\n\n\n"
      "\t             As you pull down your zipper, you enter....\n\n"
      "\t\t          \tThe Trickleton!\n"
      "\t\t\t\t   Version 2.0\n\n"
      "\t\t\tBy: The Trickleton Door Crew <sysop@trickleton.invalid>\n\n\n"_screen);
  press_a_key(console);
}

void show_closing(Console& console) {
  console.clear_screen();
  console.put(
      "\n\n"
      "Thanks for Playing the Trickleton!\n\n"_screen);
}

// The call from the dropfile to the closing; `end` says how it ended.
int play_call(NamedDropfile& dropfile, Game& game, CallEnd& end) {
  Console& console = game.console;
  if (!find_dropfile(dropfile, console)) {
    abnormal_end(console);
    end = CallEnd::no_dropfile;
    return kExitNoDropfile;
  }
  game.caller = caller_of(dropfile.session);
  // Set before show_title(), whose first step is to clear the screen.
  console.use_ansi_clear(caller_has_ansi(dropfile.session));
  show_title(console);
  const bool played = play_game(game);
  show_closing(console);
  console.flush();
  // Asked after the last flush, so a caller lost as late as the closing counts as gone. This
  // outranks `played`: a finished game whose caller has left is logged as hung-up or idle.
  if (console.ended()) {
    end = console.idled_out() ? CallEnd::idle : CallEnd::hung_up;
    return kExitCallerGone;
  }
  end = played ? CallEnd::played : CallEnd::quit;
  return kExitNormal;
}

}  // namespace

NamedDropfile read_named_dropfile(const DoorOptions& options) {
  NamedDropfile dropfile;
  // Without a dropfile option the && stops before the read, and the session keeps its defaults.
  dropfile.read =
      options.dropfile != nullptr && read_dropfile(options.dropfile, dropfile.session) == 0;
  return dropfile;
}

int caller_socket(const NamedDropfile& dropfile, const DoorOptions& options) {
  return dropfile.read ? handed_over_socket(dropfile.session, options.socket_named) : -1;
}

int run_door(NamedDropfile& dropfile, Console& console, const Clock& clock,
             const DoorOptions& options) {
  // Read for the log alone: a call without a log reads the clock only for its
  // attempts.
  const std::time_t started = options.log_path != nullptr ? clock.now() : 0;
  Game game{console, clock};
  CallEnd end = CallEnd::hung_up;
  // play_call() sets `end` on each way out, and the log has to follow it because the entry takes
  // the name and records the call left in `game`. A call without a dropfile gets its log line too,
  // and a log failure leaves `status` alone.
  const int status = play_call(dropfile, game, end);
  if (options.log_path != nullptr) {
    const RecordBook& book = game.records;
    log_call(options.log_path, {.started = started,
                                .name = record_name(game.caller),
                                .end = end,
                                .best_distance = book.best_distance,
                                .claim_stored = book.claim_stored});
  }
  return status;
}

int bulletin_not_written(const char* name) {
  char line[80];
  // The returned length bounds the write, so `line` needs no zero byte.
  platform::write_standard_error(
      line, format_text(line, sizeof line, "trickleton: cannot write the %s\n"_text, name));
  return kExitCallerGone;
}

int run_bulletin(Console& console) {
  return write_bulletin(console, "bulletin", show_bulletin);
}

int run_door(int argc, const char* const* argv, Console& console, const Clock& clock) {
  const OptionsScan scan = scan_options(argc, argv);
  // Only `play` leaves the switch; the other verdicts return before a dropfile is read or a call
  // is logged.
  switch (scan.verdict) {
    case OptionsVerdict::invalid: return kExitBadOption;
    case OptionsVerdict::help:
    case OptionsVerdict::version: return kExitNormal;
    case OptionsVerdict::bulletin: return run_bulletin(console);
    case OptionsVerdict::league_sync: return run_league_sync(clock);
    case OptionsVerdict::league_bulletin: return run_league_bulletin(console);
    case OptionsVerdict::play: break;
  }
  NamedDropfile dropfile = read_named_dropfile(scan.options);
  return run_door(dropfile, console, clock, scan.options);
}

}  // namespace trickleton
