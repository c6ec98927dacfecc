// The contest itself: three attempts under random conditions.
#pragma once

#include <cstdint>

#include "console/format.h"

namespace trickleton {

class Console;
struct Game;
struct PlayerBuild;

// The door's own random source, kept exactly so that a seed always gives the
// same conditions: seeded with 1 it draws 346, 130, 10982, 1090, 11656.
class RandomSource {
 public:
  void seed(std::uint16_t value) { state_ = value; }
  std::int16_t draw() {
    state_ = state_ * 22695477u + 1u;
    return static_cast<std::int16_t>((state_ >> 16) & 0x7fff);
  }

 private:
  std::uint32_t state_ = 0;
};

// Drawn anew at the start of every attempt.
struct Conditions {
  std::int16_t moon_phase = 0;      // 1-4
  std::int16_t wind_direction = 0;  // 1-4
  std::int16_t wind_speed = 0;      // 1-4
  std::int16_t temperature = 0;     // 1-100
  std::int16_t bladder_size = 0;    // 1-4
  std::int16_t concentration = 0;   // 1-100
  std::int16_t playboy_factor = 0;  // 1 sets off the first penalty event
};

// The names the status screen shows: screen texts like the rest of it, so
// that each goes out as one copy.
inline constexpr ScreenBytes kMoonPhases[] = {""_screen, "New"_screen, "Quarter"_screen,
                                              "Half"_screen, "Full"_screen};
inline constexpr ScreenBytes kWindDirections[] = {""_screen, "North"_screen, "South"_screen,
                                                  "East"_screen, "West"_screen};
inline constexpr ScreenBytes kWindSpeeds[] = {""_screen, "Breeze"_screen, "Gust"_screen,
                                              "Gale"_screen, "Tsunami"_screen};
inline constexpr ScreenBytes kBladderSizes[] = {""_screen, "Thimble"_screen,
                                                "2-Liter Bottle"_screen, "Gallon Milk-Jug"_screen,
                                                "55-Gallon Drum"_screen};

// The draws of one attempt before the arc entry, in their fixed order;
// returns max_arc as drawn (it may be below 0).
std::int16_t draw_conditions(RandomSource& random, const PlayerBuild& build,
                             Conditions& conditions);
void show_status(Console& console, int attempt, const PlayerBuild& build,
                 const Conditions& conditions);
// Asks until an arc from 0 to max_arc is entered, and stores it in the build;
// stops asking once the caller is gone.
void arc_entry(Console& console, PlayerBuild& build, std::int16_t max_arc);
// The distance rules from the two later draws on, penalty events included:
// what the result line shows.
std::int16_t attempt_distance(Console& console, RandomSource& random, const PlayerBuild& build,
                              const Conditions& conditions);
void play_attempts(Game& game);

}  // namespace trickleton
