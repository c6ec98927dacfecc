// The main menu where the 50 points are spent, the amount entry behind its
// four attributes, and the instructions screen, all driven in-process.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "game/game.h"
#include "game/player_build.h"
#include "support.h"

namespace trickleton::test {

namespace {

using namespace std::string_literals;

// One full menu pass; the attribute texts are given already padded to two
// places, as the caller sees them.
std::string menu_screen(const std::string& points, const std::string& dick, const std::string& arm,
                        const std::string& will, const std::string& beers) {
  // The text ends without a line end, so a test appends the echoed key and its "\r\n" straight
  // after it. The points are passed unpadded ("6") but the attributes with their trailing blank
  // ("5 "): leaving that blank out moves the closing bracket and fails the comparison.
  return crlf(
      "\f\n\n\t\tTrickleton - Main Menu\n\n"
      "                  Points Left : " +
      points +
      "\n\n"
      "     D)ick Size      (Currently " +
      dick +
      ")\n"
      "     A)rm Strength   (Currently " +
      arm +
      ")\n"
      "     W)ill Power     (Currently " +
      will +
      ")\n"
      "     B)eers          (Currently " +
      beers +
      ")\n"
      "     P)iss\n"
      "     I)nstructions\n"
      "     Q)uit to the BBS\n\n"
      "Your Command : ");
}

const std::string kPause = "[Press a Key]";
// Each "\b \b" steps back onto a character, blanks it and steps back again. "[Press a Key]" is 13
// characters long, so 13 rounds bring the cursor back to where the pause began; the count must
// follow any change to kPause.
const std::string kPauseWiped = [] {
  std::string erase;
  for (int i = 0; i < 13; ++i) erase += "\b \b";
  return erase;
}();

const std::string kInstructionsPage1 = crlf(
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
    "\n");

// Compared byte for byte, so odd spellings and spacing such as "Drunkeness" and "try , of" must
// stay in step with the game's own text.
const std::string kInstructionsPage2 = crlf(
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
    "\n\n\n");

const std::string kInstructions =
    kInstructionsPage1 + kPause + kPauseWiped + kInstructionsPage2 + kPause + kPauseWiped;

// The second parameter exists for Beers, whose prompt writes "Negative" with a capital. The
// "[Enter #]: " that follows on screen is not included, because amount_entry writes it itself.
std::string attribute_prompt(const std::string& name, const std::string& negative = "negative") {
  return crlf("\n\nInput Integer to Add to " + name + ". (" + negative + " to subtract)\n");
}

// A game whose menu runs on scripted keys.
struct MenuRun {
  explicit MenuRun(std::string keys) : console(std::move(keys)) {}
  ScriptConsole console;
  // A fixed time gives the same seed, and so the same random conditions, on every run.
  FixedClock clock{time_for_seed(1)};
  // Members are initialised in the order they are declared, so console and clock must stay above
  // the game that is built from them.
  Game game{console, clock};
};

// An accepted entry moves points between points_left and one attribute, so this sum stays at
// kBuildPoints. chosen_arc is left out because choosing an arc costs no points.
int build_total(const PlayerBuild& build) {
  return build.points_left + build.dick_size + build.arm_strength + build.will_power + build.beers;
}

}  // namespace

// An amount may not exceed the points left, and a negative one must leave the attribute at 1 or
// more. With 20 in the attribute and 30 points left, -19 leaves 1 and returns 19 points, making
// 49, while -20 would leave 0 and is refused.
TEST(AmountEntry, TakesWhatThePointsAllowAndGivesBackAboveZero) {
  struct Case {
    const char* name;
    std::int16_t current_value;
    std::int16_t points_left;
    std::string keys;
    // The return value is 0 both for a refusal and for an accepted 0, so only the output tells
    // them apart: a refusal adds one more "\r\n".
    std::int16_t amount;
    std::int16_t points_after;
    std::string output;
  };
  const std::string refused = "\r\n\r\n";  // the echo's line end, then the refusal
  const Case cases[] = {
      {"taking back all of a raised attribute is refused", 20, 30, "-20\r", 0, 30,
       "[Enter #]: -20" + refused},
      {"taking back all but one is allowed", 20, 30, "-19\r", -19, 49, "[Enter #]: -19\r\n"},
      {"more than the points left is refused", 0, 30, "31\r", 0, 30, "[Enter #]: 31" + refused},
      {"exactly the points left is allowed", 0, 30, "30\r", 30, 0, "[Enter #]: 30\r\n"},
      {"an empty entry adds nothing and writes no refusal", 0, 50, "\r", 0, 50, "[Enter #]: \r\n"},
      {"a plus sign reads as positive", 0, 50, "+5\r", 5, 45, "[Enter #]: +5\r\n"},
      {"a leading blank is skipped", 0, 50, " 5\r", 5, 45, "[Enter #]:  5\r\n"},
      {"a blank before a minus sign is skipped", 10, 40, " -5\r", -5, 45, "[Enter #]:  -5\r\n"},
      {"a lone minus reads as 0 and is accepted", 0, 50, "-\r", 0, 50, "[Enter #]: -\r\n"},
      {"a letter reads as 0, echoed upper-cased", 0, 50, "x\r", 0, 50, "[Enter #]: X\r\n"},
      {"0 is accepted with no points left", 10, 0, "0\r", 0, 0, "[Enter #]: 0\r\n"},
      {"a negative against an attribute at 0 is refused", 0, 50, "-1\r", 0, 50,
       "[Enter #]: -1" + refused},
      {"999 against 50 points is refused", 0, 50, "999\r", 0, 50, "[Enter #]: 999" + refused},
      {"a fourth key is dropped silently", 0, 50, "1234\r", 0, 50, "[Enter #]: 123" + refused},
      {"the amount is read from the three kept keys only", 0, 50, "0159\r", 15, 35,
       "[Enter #]: 015\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console(c.keys);
    PlayerBuild build;
    // Any attribute would do here: the entry gets the current value as an argument of its own, and
    // the field is set only to show afterwards that it was not changed.
    build.dick_size = c.current_value;
    build.points_left = c.points_left;
    EXPECT_EQ(amount_entry(console, build, c.current_value), c.amount);
    EXPECT_EQ(build.points_left, c.points_after);
    EXPECT_EQ(build.dick_size, c.current_value) << "the caller adds the amount, not the entry";
    console.flush();
    EXPECT_EQ(console.output(), c.output);
    // Keys that were dropped must still have been read: in "1234\r" the 4 is not echoed, yet
    // neither it nor the Enter may be left for the next prompt.
    EXPECT_EQ(console.keys_left(), 0u);
  }
}

// The s suffix on the script keeps the keys after the embedded \0, where a plain literal would be
// cut short. The literal is also split after \x1b, since the hex escape would otherwise take in
// the following b and 19. Points left run 50, 30, 25, 6, 0 as 20, 5, 19 and 6 are spent.
TEST(MainMenu, ScreensCommandsAndPromptsByteForByte) {
  // Invalid keys x, 1, Z and Escape are ignored silently; lower case selects;
  // key code 0 (not right after an Enter) is accepted, does nothing and the
  // menu comes again.
  MenuRun run(
      "x1d20\rx\0a5\rZ\x1b"
      "b19\rw6\r"
      "iIJq"s);
  play_game(run.game);

  std::string expected = menu_screen("50", "0 ", "0 ", "0 ", "0 ") + "D\r\n" +
                         attribute_prompt("Dick Size") + "[Enter #]: 20\r\n";
  // Key code 0 is echoed as a real zero byte, so this literal needs its s suffix too. The points
  // stay at 30.
  expected += menu_screen("30", "20", "0 ", "0 ", "0 ") + "\0\r\n"s;
  expected += menu_screen("30", "20", "0 ", "0 ", "0 ") + "A\r\n" +
              attribute_prompt("Arm Strength") + "[Enter #]: 5\r\n";
  expected += menu_screen("25", "20", "5 ", "0 ", "0 ") + "B\r\n" +
              attribute_prompt("Beers", "Negative") + "[Enter #]: 19\r\n";
  expected += menu_screen("6", "20", "5 ", "0 ", "19") + "W\r\n" + attribute_prompt("Will Power") +
              "[Enter #]: 6\r\n";
  expected += menu_screen("0", "20", "5 ", "6 ", "19") + "I\r\n" + kInstructions;
  expected += menu_screen("0", "20", "5 ", "6 ", "19") + "Q\r\n";

  run.console.flush();
  EXPECT_EQ(run.console.output(), expected);
  EXPECT_EQ(run.console.keys_left(), 0u);
  EXPECT_EQ(run.game.build.dick_size, 20);
  EXPECT_EQ(run.game.build.arm_strength, 5);
  EXPECT_EQ(run.game.build.will_power, 6);
  EXPECT_EQ(run.game.build.beers, 19);
  EXPECT_EQ(run.game.build.points_left, 0);
}

// Only the final build is checked, but a refusal that failed would show in it: had "d-1" been
// accepted, dick_size would end at 0 instead of 1.
TEST(MainMenu, PointsAlwaysAddUpToFiftyAndARaisedAttributeNeverReturnsToZero) {
  MenuRun run(
      "d30\r"   // dick 30, 20 left
      "a30\r"   // refused: only 20 left
      "d-30\r"  // refused: would bring it to 0
      "d-29\r"  // dick 1, 49 left
      "d-1\r"   // refused: would bring it to 0
      "b999\r"  // refused
      "w-1\r"   // refused: will power is still 0
      "a49\r"   // arm 49, 0 left
      "w0\r"    // accepted, nothing changes
      "a-48\r"  // arm 1, 48 left
      "B48\r"   // beers 48, 0 left
      "q");
  play_game(run.game);
  const PlayerBuild& build = run.game.build;
  EXPECT_EQ(build.dick_size, 1);
  EXPECT_EQ(build.arm_strength, 1);
  EXPECT_EQ(build.will_power, 0);
  EXPECT_EQ(build.beers, 48);
  EXPECT_EQ(build.points_left, 0);
  // 1 + 1 + 0 + 48 with 0 left makes 50.
  EXPECT_EQ(build_total(build), kBuildPoints);
  EXPECT_EQ(run.console.keys_left(), 0u);
}

// Values are planted before play_game, which must discard them before it draws the first menu.
TEST(MainMenu, GamePhaseStartsFromAFreshBuild) {
  MenuRun run("q");
  run.game.build.dick_size = 7;
  run.game.build.points_left = 43;
  run.game.build.chosen_arc = 12;
  play_game(run.game);
  run.console.flush();
  EXPECT_EQ(run.console.output(), menu_screen("50", "0 ", "0 ", "0 ", "0 ") + "Q\r\n");
  EXPECT_EQ(run.game.build.dick_size, 0);
  // The menu does not show the arc, so its reset has to be checked on the build itself.
  EXPECT_EQ(run.game.build.chosen_arc, 0);
}

// Each "\r " pair plays one attempt: Enter leaves the arc entry empty, and the blank answers the
// pause after the result.
TEST(MainMenu, PissWithTheBuildUntouchedPlaysThreeAttemptsAndEndsTheMenu) {
  ScratchDir dir;
  // Seed 1 and no attributes: max arc 0, distance 1 each time, no record won.
  MenuRun run("p" + "\r "s + "\r "s + "\r "s);
  play_game(run.game);
  run.console.flush();
  const std::string& out = run.console.output();

  // Only the opening is compared whole; the attempts after it are checked by searching for
  // fragments.
  const std::string first_menu = menu_screen("50", "0 ", "0 ", "0 ", "0 ") + "P\r\n";
  EXPECT_EQ(out.substr(0, first_menu.size()), first_menu);
  for (const char* attempt : {"#1", "#2", "#3"}) {
    EXPECT_NE(out.find(std::string("Status Screen For Attempt ") + attempt), std::string::npos)
        << attempt;
  }
  EXPECT_EQ(out.find("Status Screen For Attempt #4"), std::string::npos);
  EXPECT_NE(out.find("Dick Size     : 0      "
                     "               Arm Strength   : 0 \r\n"),
            std::string::npos);
  EXPECT_NE(out.find("Enter Arc [0-90] (Max Arc = 0) : \r\n"), std::string::npos);
  EXPECT_NE(out.find("You Have Pissed 1 meter(s). "), std::string::npos);
  // No menu comes back after playing.
  EXPECT_EQ(out.find('\f', first_menu.size()), std::string::npos);
  const std::string ending = kPause + kPauseWiped;
  // On a shorter output the unsigned subtraction below would wrap and substr would throw, so the
  // test stops here first.
  ASSERT_GE(out.size(), ending.size());
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
  EXPECT_EQ(run.console.keys_left(), 0u);
}

// Running out of keys freezes the screen at a pause, which shows that the wipe is sent only after
// a key has arrived.
TEST(Instructions, TwoPagesEachEndingInAPause) {
  struct Case {
    const char* name;
    std::string keys;
    std::string output;  // everything sent when the keys ran out or the screen ended
    bool finished;
  };
  const Case cases[] = {
      {"the first pause waits after page one", "", kInstructionsPage1 + kPause, false},
      {"the second pause waits after page two", "a",
       kInstructionsPage1 + kPause + kPauseWiped + kInstructionsPage2 + kPause, false},
      {"two keys read both pages", "ab", kInstructions, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console(c.keys);
    show_instructions(console);
    console.flush();
    // The console counts as ended once a key is wanted and none is left, not when the last one is
    // taken: "ab" uses up both keys and still finishes.
    EXPECT_EQ(!console.ended(), c.finished);
    EXPECT_EQ(console.output(), c.output);
  }
}

}  // namespace trickleton::test
