/*
 * Runs the menu where a caller spreads 50 points over four attributes before playing. play_game
 * starts from a fresh build and hands over to run_main_menu, which redraws the menu and acts on
 * one key at a time until the attempts are played, the caller quits or the console has ended. A
 * change passes through change_attribute to amount_entry: one moves the attribute, the other moves
 * points_left the opposite way, so the total holds only when both steps run.
 */
#include "console/console.h"
#include "console/text.h"
#include "game/game.h"

namespace trickleton {

// The member defaults are the starting state: attributes and arc at 0, all 50 points unspent.
void reset_build(PlayerBuild& build) {
  build = PlayerBuild{};
}

bool play_game(Game& game) {
  reset_build(game.build);
  return run_main_menu(game);
}

namespace {

void show_menu(Console& console, const PlayerBuild& build) {
  console.clear_screen();
  console.put(
      "\n\n"
      "\t\tTrickleton - Main Menu\n\n"_screen);
  console.print("                  Points Left : %i\n\n"_screen, build.points_left);
  // The width pads on the right to two columns, so the closing brackets line up for 5 as for 50.
  console.print("     D)ick Size      (Currently %-2i)\n"_screen, build.dick_size);
  console.print("     A)rm Strength   (Currently %-2i)\n"_screen, build.arm_strength);
  console.print("     W)ill Power     (Currently %-2i)\n"_screen, build.will_power);
  console.print("     B)eers          (Currently %-2i)\n"_screen, build.beers);
  console.put(
      "     P)iss\n"
      "     I)nstructions\n"
      "     Q)uit to the BBS\n\n"
      "Your Command : "_screen);
}

void change_attribute(Console& console, PlayerBuild& build, std::int16_t& attribute,
                      ScreenBytes prompt) {
  console.put(prompt);
  // amount_entry has already adjusted points_left when it returns, so its result must be added
  // exactly once; a refused entry adds 0.
  attribute = static_cast<std::int16_t>(attribute + amount_entry(console, build, attribute));
}

}  // namespace

bool run_main_menu(Game& game) {
  Console& console = game.console;
  PlayerBuild& build = game.build;
  for (;;) {
    show_menu(console, build);
    const unsigned char choice = choose_key(console, "QIPBWAD");
    // Tested before the switch so that no key is acted on once the caller has gone. The attribute
    // and instruction cases do not test it themselves; they come back round to this line.
    if (console.ended()) return false;
    switch (choice) {
      case 'D':
        change_attribute(console, build, build.dick_size,
                         "\n\nInput Integer to Add to Dick Size. (negative to subtract)\n"_screen);
        break;
      case 'A':
        change_attribute(
            console, build, build.arm_strength,
            "\n\nInput Integer to Add to Arm Strength. (negative to subtract)\n"_screen);
        break;
      case 'W':
        change_attribute(console, build, build.will_power,
                         "\n\nInput Integer to Add to Will Power. (negative to subtract)\n"_screen);
        break;
      case 'B':
        change_attribute(console, build, build.beers,
                         "\n\nInput Integer to Add to Beers. (Negative to subtract)\n"_screen);
        break;
      case 'I': show_instructions(console); break;
      // Unspent points do not hold the caller back.
      case 'P': play_attempts(game); return true;
      case 'Q': return false;
      default: break;  // key code 0, the first half of an arrow or function key
    }
  }
}

std::int16_t amount_entry(Console& console, PlayerBuild& build, std::int16_t current_value) {
  console.put("[Enter #]: "_screen);
  // Three characters and the terminator: "-49", the most that can be taken back, just fits.
  char entry[3 + 1];
  read_line(console, entry, 3, false);
  const std::int16_t amount = parse_number(entry);
  // With 40 points left, 40 is accepted and 41 refused. An amount of 0 passes here and changes
  // nothing.
  if (amount >= 0 && amount <= build.points_left) {
    build.points_left = static_cast<std::int16_t>(build.points_left - amount);
    return amount;
  }
  // Taking points back never brings a raised attribute down to 0.
  if (amount < 0 && -amount < current_value) {
    // Subtracting a negative amount gives points back: with 40 left and the attribute at 10, -9
    // makes them 49 and 1, while -10 is refused.
    build.points_left = static_cast<std::int16_t>(build.points_left - amount);
    return amount;
  }
  console.put("\n"_screen);
  return 0;
}

void show_instructions(Console& console) {
  console.put(
      "\n\n Instructions for Trickleton"
      "\n\n"
      " Ok, in this game, the object is to piss as far as you can. There are\n"
      " several factors which can alter your performance. Four of them are\n"
      " configurable by you. They are:\n"
      "\n"
      " Dick Size    -   The heavier the meat, the more punch it packs.\n"
      " Arm Strength -   If less than dick size, you won't get a good arc.\n"
      " Will Power   -   How bad you need/want to go.\n"
      " Beers        -   The more you drink, the more you gotta go. Be careful,\n"
      "\t           it can affect your aim.\n"
      " Arc          -   The Arc you choose to piss at.\n"
      "\n"_screen);
  press_a_key(console);
  console.put(
      "\n"
      " Now, there are several features which are random on every try , of\n"
      " which you get three per run. They are:\n"
      "\n"
      " Phase of the moon - The tidal effects on your urination.\n"
      " Wind Direction    - Hope you aren't pissing in the wind.\n"
      " Wind Speed        - If you are, hope it isn't blowing hard.\n"
      " Temperature       - The colder it is, the worse you have to go.\n"
      " Bladder Size      - Bigger Bladder = More Pressure.\n"
      " Concentration     - Is your mind on this, or how badly you have to go #2?\n"
      " Playboy Factor    - A Random event causing a physiological disorder.\n"
      " Drunkeness        - Depends on the Beers variable, and can affect aim.\n"
      "\n"
      "\n"
      " You start out with 50 points, so use them wisely.\n"
      "\n\n\n"_screen);
  // Holds the second page until a key, since the menu clears the screen next.
  press_a_key(console);
}

}  // namespace trickleton
