/*
 * Plays the caller's three attempts, each from a fresh seed: conditions are drawn and shown, the
 * caller enters an arc, and the distance is worked out, printed and handed to the record step. The
 * build and conditions live in Game and are passed along by reference, with the chosen arc stored
 * in the build. One generator serves both the conditions and the later distance rolls, so the
 * order of draws decides what a seed produces.
 */
#include "game/attempt.h"

#include "console/console.h"
#include "console/text.h"
#include "game/game.h"

namespace trickleton {

namespace {

constexpr int kAttempts = 3;

enum Wind : std::int16_t { kNorth = 1, kSouth = 2, kEast = 3, kWest = 4 };

std::int16_t roll(RandomSource& random, int sides) {
  return static_cast<std::int16_t>(random.draw() % sides);
}

}  // namespace

// Returns the highest arc allowed, which can be negative: strength 10 and size 12 give 18,
// strength 3 and size 20 give -11. Moving any roll changes the conditions a given seed yields.
std::int16_t draw_conditions(RandomSource& random, const PlayerBuild& build,
                             Conditions& conditions) {
  conditions.moon_phase = static_cast<std::int16_t>(roll(random, 4) + 1);
  conditions.wind_direction = static_cast<std::int16_t>(roll(random, 4) + 1);
  conditions.wind_speed = static_cast<std::int16_t>(roll(random, 4) + 1);
  conditions.temperature = static_cast<std::int16_t>(roll(random, 100) + 1);
  conditions.bladder_size = static_cast<std::int16_t>(roll(random, 4) + 1);
  const auto max_arc = static_cast<std::int16_t>(3 * build.arm_strength - build.dick_size);
  conditions.concentration = static_cast<std::int16_t>(roll(random, 100) + 1);
  conditions.playboy_factor = roll(random, 2);
  return max_arc;
}

void show_status(Console& console, int attempt, const PlayerBuild& build,
                 const Conditions& conditions) {
  console.print("\n\n\t\tStatus Screen For Attempt #%i\n\n"_screen, attempt);
  console.print("Dick Size     : %-7i               Arm Strength   : %-2i\n"_screen,
                build.dick_size, build.arm_strength);
  console.print("Will Power    : %-7i\t              Beers          : %-2i\n"_screen,
                build.will_power, build.beers);
  // The drawn numbers, 1 to 4, index the word tables directly without subtracting 1.
  console.print("Phase Of Moon : %-7s               Wind Direction : %-5s\n"_screen,
                kMoonPhases[conditions.moon_phase], kWindDirections[conditions.wind_direction]);
  console.print("Temperature   : %-7i               Wind Speed     : %-7s\n"_screen,
                conditions.temperature, kWindSpeeds[conditions.wind_speed]);
  console.print("Concentration : %-7i               Bladder Size   : %-15s\n"_screen,
                conditions.concentration, kBladderSizes[conditions.bladder_size]);
}

// Needs a `max_arc` of at least 0, since no entry could satisfy both bounds otherwise. Asking
// stops when the console has ended, perhaps with an arc out of range, so the caller must check
// ended() before using it.
void arc_entry(Console& console, PlayerBuild& build, std::int16_t max_arc) {
  // The prompt says 90, but only max_arc and the two-key entry limit the arc.
  do {
    console.print("\n\nEnter Arc [0-90] (Max Arc = %i) : "_screen, max_arc);
    char entry[2 + 1];
    read_line(console, entry, 2, false);
    build.chosen_arc = parse_number(entry);
  } while (!console.ended() && (build.chosen_arc > max_arc || build.chosen_arc < 0));
}

// Example: 10 beers, will power 20, arc 40 with roll 5, moon phase 3 with roll 8 make 20 + 5 + 30
// - 8 = 47. A North wind cuts that to 9; temperature 50, bladder 2 and concentration 73 add 25, 4
// and 7, giving 45.
std::int16_t attempt_distance(Console& console, RandomSource& random, const PlayerBuild& build,
                              const Conditions& conditions) {
  // Attributes are at most 50, so every step stays far inside 16 bits and int
  // gives the 16-bit results. Division truncates toward zero, as the rules
  // want: a North wind turns -7 into -1.
  int distance = 2 * build.beers;
  // Rolled before the arc is judged, so a good and a bad arc use up the same single draw.
  const int window_roll = roll(random, 20);
  distance += (build.chosen_arc >= 31 && build.chosen_arc <= 49) ? window_roll : -window_roll;
  distance += build.will_power + build.beers;
  const int moon_roll = roll(random, 20);
  distance += (conditions.moon_phase == 3 || conditions.moon_phase == 4) ? -moon_roll : moon_roll;
  // North divides only what has been summed so far; the terms added below keep their full weight,
  // so they must stay after this switch.
  switch (conditions.wind_direction) {
    case kNorth: distance /= 5; break;
    case kSouth: distance += 5 * conditions.wind_speed; break;
    case kEast:
    case kWest: distance -= 3 * conditions.wind_speed; break;
    default: break;
  }
  // Warmth helps up to a sharp edge: 60 adds 30, 61 adds nothing.
  if (conditions.temperature <= 60) distance += conditions.temperature / 2;
  distance += 2 * conditions.bladder_size;
  distance += conditions.concentration / 10;
  distance = static_cast<std::int16_t>(distance);

  if (conditions.playboy_factor == 1) {
    console.put(
        "\n\nSomeone threw a Playboy out on the field."
        "\nYou get a stiffy. -30 your distance.\n\n"_screen);
    distance -= 30;
  }
  // True from 20 beers on, and it adds to the loss above, for 60 in all.
  if (2 * build.beers >= 40) {
    console.put(
        "\n\nYou are really drunk, and it has affected your aim."
        "\n -30 your distance.\n\n"_screen);
    distance -= 30;
  }
  // A miss below the line still counts as one meter; exactly 0 stays 0.
  if (distance < 0) distance = 1;
  return static_cast<std::int16_t>(distance);
}

void play_attempts(Game& game) {
  RandomSource random;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Attempts begun within the same second draw the same conditions.
    random.seed(static_cast<std::uint16_t>(game.clock.now()));
    std::int16_t max_arc = draw_conditions(random, game.build, game.conditions);
    show_status(game.console, attempt + 1, game.build, game.conditions);
    // Raised to 0 so that arc_entry() has one answer it can accept.
    if (max_arc < 0) max_arc = 0;
    arc_entry(game.console, game.build, max_arc);
    // A caller gone before the arc was in makes no attempt, so no record.
    if (game.console.ended()) return;
    const std::int16_t distance =
        attempt_distance(game.console, random, game.build, game.conditions);
    game.console.print("\n\nYou Have Pissed %i meter(s). \n\n"_screen, distance);
    // Comes before the pause, so a caller who hangs up there has already had this distance passed
    // on.
    record_step(game.console, game.caller, game.records, distance);
    press_a_key(game.console);
  }
}

}  // namespace trickleton
