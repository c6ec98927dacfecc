// Everything one caller's game works on, owned by the run.
#pragma once

#include "game/attempt.h"
#include "game/caller.h"
#include "game/clock.h"
#include "game/high_score.h"
#include "game/player_build.h"

namespace trickleton {

class Console;

struct Game {
  Console& console;
  const Clock& clock;
  Caller caller{};
  PlayerBuild build{};
  Conditions conditions{};
  RecordBook records{};
};

// The game phase between title and closing: true when the caller played the
// three attempts, false when they quit from the menu. A caller who goes
// ends it at once (the console has ended()).
bool play_game(Game& game);

}  // namespace trickleton
