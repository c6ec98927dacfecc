// The contest: the random source, the conditions it draws, the arc entry, the
// distance rules, and three attempts end to end through the door.
#include "game/attempt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "door/door.h"
#include "game/game.h"
#include "support.h"

namespace trickleton::test {

namespace {

using namespace std::string_literals;

// The prompt is 13 characters long, so 13 rounds of backspace, space, backspace rub it out and
// leave the cursor where the prompt began. If the prompt's wording changes, the count has to
// change with it.
const std::string kPauseAndWipe = [] {
  std::string text = "[Press a Key]";
  for (int i = 0; i < 13; ++i) text += "\b \b";
  return text;
}();

// Expected output of one request for an arc, without the echo of the keys. Callers pass the limit
// as it is shown, so a negative max arc is looked up as 0.
std::string arc_prompt(int max_arc) {
  return crlf("\n\nEnter Arc [0-90] (Max Arc = " + std::to_string(max_arc) + ") : ");
}

// Both penalty texts are matched byte for byte, blank lines included. Each goes with 30 off the
// distance, and when both apply this one is printed first.
const std::string kPlayboyText =
    crlf("\n\nSomeone threw a Playboy out on the field.\nYou get a stiffy. -30 your distance.\n\n");
const std::string kDrunkText =
    crlf("\n\nYou are really drunk, and it has affected your aim.\n -30 your distance.\n\n");

// A record no attempt can beat, so no comment is ever asked for.
void write_unbeatable_record() {
  // score 1000 (0x03e8, low byte first), then empty comment and holder
  write_file("best.trk", "\xe8\x03"s + std::string(200, '\0'));
}

// Each status screen of a run, from its heading up to the arc prompt.
std::vector<std::string> status_screens(const std::string& out) {
  std::vector<std::string> screens;
  const std::string heading = "Status Screen For Attempt #";
  // Each search restarts one character past the last heading, so the screens come back in the
  // order they were printed.
  for (std::size_t at = out.find(heading); at != std::string::npos;
       at = out.find(heading, at + 1)) {
    // Exactly one digit is skipped. Dropping the number lets screens of different attempts compare
    // equal when their conditions match; a two-digit number would leave its last digit in the text
    // and make them differ.
    const std::size_t body = at + heading.size() + 1;  // past the attempt number
    screens.push_back(out.substr(body, out.find("Enter Arc", body) - body));
  }
  return screens;
}

// Seconds that advance at every reading.
class TickingClock final : public Clock {
 public:
  // The first reading gives `first` itself and each later one a second more, so two readings never
  // share a seed.
  explicit TickingClock(std::time_t first) : next_(first) {}
  std::time_t now() const override { return next_++; }

 private:
  // Mutable because `now()` is const in the Clock interface, yet each reading has to move the time
  // on.
  mutable std::time_t next_;
};

}  // namespace

TEST(RandomSource, SeedOneGivesTheKnownDraws) {
  RandomSource random;
  random.seed(1);
  // The raw values matter because expected results further down rest on them: in the distance
  // rules, 346 % 20 = 6 and 130 % 20 = 10. A generator that is merely as random would break those
  // tests.
  for (const int expected : {346, 130, 10982, 1090, 11656}) EXPECT_EQ(random.draw(), expected);
  random.seed(1);
  EXPECT_EQ(random.draw(), 346) << "seeding again starts the sequence over";
}

// All conditions come from one sequence, so the order of the draws is part of the rule: moving,
// adding or dropping one changes the values that follow. The last two checks catch a change in the
// number of draws.
TEST(Conditions, SeedOneDrawsTheWorkedExampleInOrder) {
  RandomSource random;
  random.seed(1);
  PlayerBuild build;
  build.dick_size = 10;
  build.arm_strength = 20;
  Conditions conditions;
  EXPECT_EQ(draw_conditions(random, build, conditions), 50);
  EXPECT_EQ(conditions.moon_phase, 3);
  EXPECT_EQ(conditions.wind_direction, 3);
  EXPECT_EQ(conditions.wind_speed, 3);
  EXPECT_EQ(conditions.temperature, 91);
  EXPECT_EQ(conditions.bladder_size, 1);
  EXPECT_EQ(conditions.concentration, 18);
  EXPECT_EQ(conditions.playboy_factor, 1);
  // Seven draws taken: the two distance draws that follow give 15 and 8.
  EXPECT_EQ(random.draw() % 20, 15);
  EXPECT_EQ(random.draw() % 20, 8);

  // Seeding again repeats the same seven draws with a weaker build. The negative result shows that
  // nothing is clamped here; raising it to 0 is left to the later steps, as
  // NegativeMaxArcIsShownAsZero checks.
  random.seed(1);
  build.dick_size = 5;
  build.arm_strength = 0;
  EXPECT_EQ(draw_conditions(random, build, conditions), -5) << "max arc is returned as drawn";
}

TEST(Attempts, WorkedExampleThroughTheWholeDoor) {
  ScratchDir dir;
  const std::string chain = source_dir() + "/samples/CHAIN.TXT";  // caller Night Owl
  const char* argv[] = {"trickleton", chain.c_str(), nullptr};
  ScriptConsole console(
      " "                      // title
      "d10\ra20\rw10\rb10\rp"  // the build, then play
      "40\rYes\r "             // attempt 1 wins the default record of 10
      "40\r "                  // attempt 2 only equals it
      "40\r ");                // attempt 3 too
  // The clock stands still, so all three attempts are seeded with 1 and draw the same conditions.
  // That is why one expected screen serves for each, and why attempts 2 and 3 can only equal the
  // 11 meters of the first.
  FixedClock clock(time_for_seed(1));
  EXPECT_EQ(run_door(2, argv, console, clock), kExitNormal);
  // A key left over would mean that a prompt was skipped, for instance a comment or a pause that
  // the script had counted on.
  EXPECT_EQ(console.keys_left(), 0u);
  const std::string& out = console.output();

  EXPECT_NE(out.find(crlf("                  Points Left : 0\n\n"
                          "     D)ick Size      (Currently 10)\n"
                          "     A)rm Strength   (Currently 20)\n"
                          "     W)ill Power     (Currently 10)\n"
                          "     B)eers          (Currently 10)\n")),
            std::string::npos);

  // Only the number differs between attempts. The 11 meters follow from the terms in
  // DistanceRules: 20 + 15 (arc window) + 20 - 8 (moon) - 9 (East, speed 3) + 2 (Thimble) + 1
  // (concentration 18) - 30 (Playboy) = 11.
  auto attempt = [](int number) {
    return crlf("\n\n\t\tStatus Screen For Attempt #" + std::to_string(number) +
                "\n\n"
                "Dick Size     : 10     "
                "               Arm Strength   : 20\n"
                "Will Power    : 10     "
                "\t              Beers          : 10\n"
                "Phase Of Moon : Half   "
                "               Wind Direction : East \n"
                "Temperature   : 91     "
                "               Wind Speed     : Gale   \n"
                "Concentration : 18     "
                "               Bladder Size   : Thimble        \n") +
           arc_prompt(50) + "40\r\n" + kPlayboyText + crlf("\n\nYou Have Pissed 11 meter(s). \n\n");
  };
  // The sample says the caller has ANSI: the closing clears with ESC [2J ESC [H.
  const std::string kAnsiClear = "\x1b[2J\x1b[H";
  // Shown after every attempt, whether or not it won. The two that only equal the record leave the
  // holder and the comment as they were.
  const std::string record_shown = crlf(
      "\n\nCurrent High Score : \n"
      "Night Owl pissing in at 11 meters!\n\n"
      "He had This to say about his victory:\nYes\n");
  const std::string expected_tail =
      "Your Command : P\r\n" + attempt(1) +
      crlf("\n\nYou Got The High Score!\n\nPlease Enter A Comment:\n") + "Yes\r\n" + record_shown +
      kPauseAndWipe + attempt(2) + record_shown + kPauseAndWipe + attempt(3) + record_shown +
      kPauseAndWipe + kAnsiClear + crlf("\n\nThanks for Playing the Trickleton!\n\n");
  // The comparison runs from the play command to the very end of the output, so any extra or
  // missing byte after it fails the test, the closing text included.
  const std::size_t play = out.rfind("Your Command : P\r\n");
  ASSERT_NE(play, std::string::npos);
  EXPECT_EQ(out.substr(play), expected_tail);
}

TEST(Attempts, DistanceRules) {
  // Seeded with 1, the two distance draws are 346 % 20 = 6 (the arc window)
  // and 130 % 20 = 10 (the moon). Unless a row says otherwise: no attributes,
  // arc 40, a New moon (adds), a South Breeze (+5), 61 degrees (adds nothing),
  // a Thimble (+2), concentration 1 (+0), no Playboy.
  struct Case {
    // A row names only what differs from the defaults below. Designated initializers must follow
    // the order of these members, so moving one here means reordering the rows that use it.
    const char* name;
    std::int16_t beers = 0;
    std::int16_t will_power = 0;
    std::int16_t arc = 40;
    std::int16_t moon = 1;
    std::int16_t wind = 2;
    std::int16_t speed = 1;
    std::int16_t temperature = 61;
    std::int16_t bladder = 1;
    std::int16_t concentration = 1;
    std::int16_t playboy = 0;
    // No default, so each row states its own result. A negative total is expected as 1 while an
    // exact 0 stays 0, and the penalties are taken off before that rule applies: 21 - 30 = -9
    // gives 1.
    std::int16_t distance;
    std::string output = "";
  };
  const Case cases[] = {
      // 0 - 6 + 10 + 10 + 5 + 2
      {.name = "arc 30 lies below the window", .will_power = 10, .arc = 30, .distance = 21},
      // 0 + 6 + 10 + 10 + 5 + 2
      {.name = "arc 31 opens the window", .will_power = 10, .arc = 31, .distance = 33},
      {.name = "arc 49 closes the window", .will_power = 10, .arc = 49, .distance = 33},
      {.name = "arc 50 lies above the window", .will_power = 10, .arc = 50, .distance = 21},
      // 6 + 10 - 10 + 5 + 2
      {.name = "a Full moon subtracts", .will_power = 10, .moon = 4, .distance = 13},
      {.name = "a Quarter moon adds", .will_power = 10, .moon = 2, .distance = 33},
      // -6 + 9 - 10 = -7, / 5 = -1 (not -2), + 8
      {.name = "North truncates a negative distance toward zero",
       .will_power = 9,
       .arc = 30,
       .moon = 4,
       .wind = 1,
       .bladder = 4,
       .distance = 7},
      // 6 + 10 + 10 = 26, / 5 = 5, + 2
      {.name = "North divides by five", .will_power = 10, .wind = 1, .distance = 7},
      // 26 + 15 + 2
      {.name = "South adds five per speed", .will_power = 10, .speed = 3, .distance = 43},
      // 26 - 6 + 2
      {.name = "East subtracts three per speed",
       .will_power = 10,
       .wind = 3,
       .speed = 2,
       .distance = 22},
      // 26 - 12 + 2
      {.name = "West subtracts three per speed",
       .will_power = 10,
       .wind = 4,
       .speed = 4,
       .distance = 16},
      // 31 + 30 + 2
      {.name = "60 degrees adds half", .will_power = 10, .temperature = 60, .distance = 63},
      // 31 + 3 + 2
      {.name = "half the temperature truncates",
       .will_power = 10,
       .temperature = 7,
       .distance = 36},
      // 31 + 6
      {.name = "bladder adds two per size", .will_power = 10, .bladder = 3, .distance = 37},
      // 33 + 10, 33 + 1
      {.name = "concentration 100 adds 10", .will_power = 10, .concentration = 100, .distance = 43},
      {.name = "concentration 19 adds 1", .will_power = 10, .concentration = 19, .distance = 34},
      // 38 + 6 + 19 + 10 + 5 + 2
      {.name = "19 beers are no penalty", .beers = 19, .distance = 80},
      // 40 + 6 + 20 + 10 + 5 + 2 - 30
      {.name = "20 beers cost 30", .beers = 20, .distance = 53, .output = kDrunkText},
      {.name = "the Playboy costs 30",
       .will_power = 10,
       .playboy = 1,
       .distance = 3,
       .output = kPlayboyText},
      {.name = "both penalties, Playboy first",
       .beers = 20,
       .playboy = 1,
       .distance = 23,
       .output = kPlayboyText + kDrunkText},
      // -6 - 10 + 5 + 8 = -3
      {.name = "a final -3 is shown as 1", .arc = 30, .moon = 4, .bladder = 4, .distance = 1},
      // -3 + 3 = 0
      {.name = "a final 0 stays 0",
       .arc = 30,
       .moon = 4,
       .bladder = 4,
       .concentration = 30,
       .distance = 0},
      // 21 - 30 = -9
      {.name = "a penalty below 0 is shown as 1",
       .will_power = 10,
       .arc = 30,
       .playboy = 1,
       .distance = 1,
       .output = kPlayboyText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerBuild build;
    build.beers = c.beers;
    build.will_power = c.will_power;
    build.chosen_arc = c.arc;
    Conditions conditions;
    conditions.moon_phase = c.moon;
    conditions.wind_direction = c.wind;
    conditions.wind_speed = c.speed;
    conditions.temperature = c.temperature;
    conditions.bladder_size = c.bladder;
    conditions.concentration = c.concentration;
    conditions.playboy_factor = c.playboy;
    RandomSource random;
    // Seeded anew for each row, so that every row gets the same 6 and 10 whatever rows ran before
    // it.
    random.seed(1);
    ScriptConsole console;
    EXPECT_EQ(attempt_distance(console, random, build, conditions), c.distance);
    // Output is held back until it is flushed; without this the penalty texts could be missing
    // from the comparison.
    console.flush();
    EXPECT_EQ(console.output(), c.output);
    // 10982 is the third value of the sequence for seed 1, so one draw more or fewer gives another
    // number here.
    EXPECT_EQ(random.draw(), 10982) << "exactly two draws are taken";
  }
}

TEST(Attempts, ArcEntryRepeatsUntilAnArcUpToMaxArc) {
  struct Case {
    const char* name;
    std::int16_t max_arc;
    std::string keys;
    std::vector<std::string> echoes;  // one prompt for each
    std::int16_t arc;
  };
  // An entry holds at most two characters, is echoed in upper case, and counts as 0 when it has no
  // digits. "999" therefore becomes 99 and passes a limit of 100, while "-1" is read as a negative
  // number and asked for again.
  const Case cases[] = {
      {"a negative arc is refused", 50, "-1\r40\r", {"-1", "40"}, 40},
      {"above max arc is refused, max arc itself is taken", 50, "51\r50\r", {"51", "50"}, 50},
      {"a letter after the digits ends the number", 50, "7x\r", {"7X"}, 7},
      {"a third key is dropped", 100, "999\r", {"99"}, 99},
      {"max arc 0 takes 0", 0, "0\r", {"0"}, 0},
      {"max arc 0 takes 00", 0, "00\r", {"00"}, 0},
      {"max arc 0 takes an empty entry", 0, "\r", {""}, 0},
      {"max arc 0 takes a letter", 0, "x\r", {"X"}, 0},
      {"max arc 0 takes a lone sign", 0, "-\r", {"-"}, 0},
      {"max arc 0 refuses 1", 0, "1\r0\r", {"1", "0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console(c.keys);
    PlayerBuild build;
    // A stale value that no row expects, so an entry that is accepted but never stored shows up as
    // 33.
    build.chosen_arc = 33;
    // An empty entry, a letter or a lone sign has no number to convert; each has to come out as 0
    // and not as an exception.
    ASSERT_NO_THROW(arc_entry(console, build, c.max_arc));
    std::string expected;
    // A refusal prints no message of its own: the prompt simply comes again, once for each echo.
    for (const std::string& echo : c.echoes) expected += arc_prompt(c.max_arc) + echo + "\r\n";
    console.flush();
    EXPECT_EQ(console.output(), expected);
    EXPECT_EQ(build.chosen_arc, c.arc);
    EXPECT_EQ(console.keys_left(), 0u);
  }
}

TEST(Attempts, NegativeMaxArcIsShownAsZero) {
  ScratchDir dir;
  write_unbeatable_record();
  ScriptConsole console(
      "1\r0\r "
      "\r "
      "x\r ");
  FixedClock clock(time_for_seed(1));
  Game game{console, clock};
  // With seed 1, a size of 5 and no arm strength give a max arc of -5. Were that used as it is,
  // even 0 would be above the limit and no entry in the script could end the prompt.
  game.build.dick_size = 5;
  game.build.points_left = 45;
  play_attempts(game);
  console.flush();
  const std::string& out = console.output();
  EXPECT_NE(out.find(arc_prompt(0) + "1\r\n" + arc_prompt(0) + "0\r\n"), std::string::npos);
  EXPECT_EQ(out.find("Max Arc = -"), std::string::npos);
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_EQ(game.build.chosen_arc, 0);
}

TEST(Attempts, EachAttemptSeedsFromTheClock) {
  struct Case {
    const char* name;
    bool same_second;
  };
  const Case cases[] = {
      {"attempts in the same second draw the same conditions", true},
      {"attempts in later seconds draw anew", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_unbeatable_record();
    // Each attempt takes two keys: Enter for an empty arc, which counts as 0, and a space for the
    // pause. The unbeatable record keeps a comment prompt from taking any of them.
    ScriptConsole console("\r \r \r ");
    FixedClock fixed(time_for_seed(1));
    TickingClock ticking(time_for_seed(1));
    // The cast gives both branches the type `const Clock&`; the two clock classes have no
    // conversion to each other. The reference is bound to the chosen clock itself, so the ticking
    // one keeps advancing.
    const Clock& clock = c.same_second ? static_cast<const Clock&>(fixed) : ticking;
    Game game{console, clock};
    play_attempts(game);
    console.flush();
    EXPECT_EQ(console.keys_left(), 0u);
    const std::vector<std::string> screens = status_screens(console.output());
    // An assertion that stops the test, because the checks below index the second and third
    // screens.
    ASSERT_EQ(screens.size(), 3u) << "exactly three attempts";
    // Holds for both clocks: the ticking one also starts at seed 1, so the first attempt must be
    // seeded from the very first reading. An earlier reading elsewhere in the run would shift it.
    EXPECT_NE(screens[0].find("Phase Of Moon : Half   "), std::string::npos);
    EXPECT_EQ(screens[1] == screens[0], c.same_second);
    EXPECT_EQ(screens[2] == screens[0], c.same_second);
  }
}

}  // namespace trickleton::test
