// The league: boards that share their records over the mail network they
// already run. A sync, run by the board's timed event and never by a call,
// sends this board's record as a packet into the outbound directory, takes the
// other boards' packets from the inbound directory into the league's table,
// and the league's bulletin shows that table. best.trk is only ever read.
#pragma once

#include <cstddef>

namespace trickleton {

class Clock;
class Console;

constexpr const char* kLeagueSettingsFile = "league.cfg";
constexpr const char* kLeagueTableFile = "league.tbl";
constexpr const char* kLeagueLockFile = "league.lck";

// The sync's and the league bulletin's exit statuses beside the door's.
constexpr int kExitLeagueSetAside = 4;  // synced, but a packet was set aside or left
constexpr int kExitLeagueFailed = 5;    // no settings, or a file could not be read or written

constexpr std::size_t kMaxLeagueOutbounds = 8;
constexpr std::size_t kMaxLeaguePathBytes = 400;

// league.cfg, in the game directory: "key = value" lines.
struct LeagueSettings {
  char league[40] = {};
  char board[40] = {};
  char address[40] = {};
  char outbound[kMaxLeagueOutbounds][kMaxLeaguePathBytes + 1] = {};
  std::size_t outbounds = 0;
  char inbound[kMaxLeaguePathBytes + 1] = {};
};

// Reads league.cfg from `bytes`: false when a setting is bad or missing,
// with the line for the sysop (without line end) in `problem`.
bool parse_league_settings(const char* bytes, std::size_t count, LeagueSettings& settings,
                           char (&problem)[200]);

// --league-sync: one sync in the current directory, the game directory;
// returns kExitNormal, kExitLeagueSetAside or kExitLeagueFailed. The sysop's
// lines go to standard error, the summary to standard output.
int run_league_sync(const Clock& clock);

// --league-bulletin: the boards' records, best first, on `console`;
// kExitNormal, kExitCallerGone when it could not be written, or
// kExitLeagueFailed without league settings.
int run_league_bulletin(Console& console);

}  // namespace trickleton
