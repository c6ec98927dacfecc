// The caller's build and the main menu where the 50 points are spent.
#pragma once

#include <cstdint>

namespace trickleton {

class Console;
struct Game;

constexpr std::int16_t kBuildPoints = 50;

// points_left plus the four attributes is always kBuildPoints, and none of
// them goes below 0.
struct PlayerBuild {
  std::int16_t dick_size = 0;
  std::int16_t arm_strength = 0;
  std::int16_t will_power = 0;
  std::int16_t beers = 0;
  std::int16_t points_left = kBuildPoints;
  std::int16_t chosen_arc = 0;  // the arc of the last attempt
};

void reset_build(PlayerBuild& build);
// Runs until the caller has played the three attempts (true), quit or gone.
bool run_main_menu(Game& game);
// The signed amount to add to an attribute now at current_value; 0 when the
// entry is refused. points_left moves with it.
std::int16_t amount_entry(Console& console, PlayerBuild& build, std::int16_t current_value);
void show_instructions(Console& console);

}  // namespace trickleton
