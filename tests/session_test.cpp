// Whole calls through the real door binary, from the title to the closing,
// with the clock frozen by libfaketime so that every attempt draws the same
// conditions (on a static door, at the seconds the call saw: door_clock.h).
// What the caller must receive comes from session_model.h.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door_clock.h"
#include "door_screens.h"
#include "pipe_door.h"
#include "probe.h"
#include "pty.h"
#include "session_model.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::literals;

std::string sample_dropfile() {
  return source_dir() + "/samples/CHAIN.TXT";
}
const char* const kSampleAlias = "Night Owl";

// The CPU time, user and system, that a running process has used so far.
double cpu_seconds(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // Past the command's name in parentheses: the state (field 3) on to utime
  // and stime (fields 14 and 15), in clock ticks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A key that the console reports as two codes: 0, then the scan code.
std::string two_code(char scan) {
  return std::string(1, '\0') + scan;
}
constexpr char kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kF1 = 59, kF10 = 68, kAltQ = 16;

// Ctrl-X wipes "Hi mom"; the doubled d is taken back with Backspace.
const std::string kComment = std::string("Hi mom\x18") + "Wet & wildd\b!";

// One whole call: a build bought with a few corrections, both instruction
// pages, then three attempts under the seed-1 conditions (max arc 50): arc 60
// is refused, arc 30 lies outside the window and reaches 1 meter, arc 40
// reaches 11 and beats a record of 10, arc 45 reaches 11 again and only
// equals it.
std::string full_game() {
  return std::string(" ")             // title pause
         + "d15\r"                    // Dick Size 15, 35 left
         + "d-5\r"                    // back to 10, 40 left
         + "a20\r"                    // Arm Strength 20, 20 left
         + "w15\b0\r"                 // Will Power 10 after a typo, 10 left
         + "b11\r"                    // refused: only 10 left
         + "x"                        // not a command
         + "B10\r"                    // Beers 10, none left
         + "i  "                      // the instructions' two pages
         + "p"                        // play
         + "60\r30\r "                // attempt 1
         + "40\r" + kComment + "\r "  // attempt 2, with the record claim
         + "45\r ";                   // attempt 3
}

class WholeSession : public ::testing::Test {
 protected:
  RunResult call(const std::string& keys, const std::string& dropfile = sample_dropfile()) {
    // A door left waiting on a dead line shows up as a timeout (status -2).
    return clock_.run({.args = {dropfile}, .input = keys, .timeout_seconds = 5});
  }
  // The model's outcome of the last call, which played `keys` for `alias`
  // (by default the sample's caller, who has ANSI).
  model::Outcome expected(const std::string& keys, const RunResult& run,
                          const std::optional<std::string>& best_trk = std::nullopt,
                          const std::string& alias = kSampleAlias, bool ansi = true) const {
    return clock_.play({.keys = keys, .alias = alias, .ansi = ansi, .best_trk = best_trk}, run.out);
  }
  std::string best_trk() const { return dir_.file("best.trk"); }

  ScratchDir dir_;
  DoorClock clock_;
};

// The worked example, in the model and in the door alike: Dick Size 10, Arm
// Strength 20, Will Power 10, Beers 10, arc 40 under the seed-1 clock pisses
// 11 meters, which beats the default record; the line drops at the comment.
TEST(SessionModel, FollowsTheWorkedExample) {
  model::Random random(1);
  for (const int draw : {346, 130, 10982, 1090, 11656}) EXPECT_EQ(random.draw(), draw);

  const std::string keys = " d10\ra20\rw10\rb10\rp40\r";
  const model::Outcome outcome =
      model::play({.keys = keys, .alias = kSampleAlias, .ansi = true, .best_trk = std::nullopt});
  EXPECT_NE(outcome.out.find("Phase Of Moon : Half                  Wind Direction : East \r\n"
                             "Temperature   : 91                    Wind Speed     : Gale   \r\n"
                             "Concentration : 18                    Bladder Size   : Thimble"),
            std::string::npos);
  EXPECT_NE(outcome.out.find("You get a stiffy. -30 your distance.\r\n\r\n\r\n\r\n"
                             "You Have Pissed 11 meter(s). \r\n"),
            std::string::npos);
  EXPECT_EQ(outcome.status, 1);

  ScratchDir dir;
  DoorClock clock;
  const RunResult run =
      clock.run({.args = {sample_dropfile()}, .input = keys, .timeout_seconds = 5});
  const model::Outcome door =
      clock.play({.keys = keys, .alias = kSampleAlias, .ansi = true}, run.out);
  EXPECT_EQ(run.status, door.status);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, door.out);
  ASSERT_TRUE(door.best_trk.has_value());
  EXPECT_EQ(read_file(dir.file("best.trk")), *door.best_trk);
}

TEST_F(WholeSession, FullGameClaimsTheRecordAndTheNextCallerSeesIt) {
  const RunResult run = call(full_game());
  const model::Outcome first = expected(full_game(), run);
  EXPECT_EQ(run.status, first.status);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, first.out);
  const std::string stored = read_file(best_trk());
  EXPECT_EQ(stored, *first.best_trk);
  if (clock_.frozen()) {
    ASSERT_EQ(first.status, 0);
    // The claim went in place over the default record: the comment's tail and
    // the padding after the holder stay as the default left them.
    // The default went in first with score 10 stored as 13, 10, 0: 203 bytes,
    // and the file never gets shorter.
    ASSERT_EQ(stored.size(), 203u);
    EXPECT_EQ(stored[202], '\0');
    EXPECT_EQ(stored.substr(0, 2), std::string("\x0b\x00", 2));
    EXPECT_EQ(stored.substr(2, 36), std::string("Wet & wild!\0at the high score yet.\0\0", 36));
    EXPECT_EQ(stored.substr(162, 11), std::string("Night Owl\0\0", 11));
  }

  // The next caller, with a build left untouched, reaches 1 meter three times
  // and is shown the stored record each time; the file is written back as it
  // was.
  write_file(dir_.file("second.txt"), "2\r\nSecond Caller\r\n");
  const std::string keys = " p\r \r \r ";
  const RunResult next = call(keys, dir_.file("second.txt"));
  const model::Outcome second = expected(keys, next, stored, "Second Caller", false);
  EXPECT_EQ(next.status, second.status);
  EXPECT_EQ(next.out, second.out);
  EXPECT_EQ(read_file(best_trk()), *second.best_trk);
  if (clock_.frozen()) {
    EXPECT_EQ(next.status, 0);
    EXPECT_NE(
        next.out.find("\r\n\r\nCurrent High Score : \r\nNight Owl pissing in at 11 meters!\r\n"
                      "\r\nHe had This to say about his victory:\r\nWet & wild!\r\n"),
        std::string::npos);
    EXPECT_EQ(next.out.find("You Got The High Score!"), std::string::npos);
    EXPECT_EQ(read_file(best_trk()), stored);
  }
}

// The caller hangs up after k keys, for every k of one whole call: the door
// ends at once with status 1 and has sent exactly what the whole call sends
// before it awaits key k + 1. best.trk holds the last completed write-back,
// or, when the line dropped during the comment, the claim with the comment as
// typed so far.
TEST_F(WholeSession, HangUpAtEveryKeyEndsAtOnceAndKeepsTheRecord) {
  const std::string keys = full_game();
  const std::string earlier = model::file_form(
      model::make_record(5, "Anyone can beat five meters, surely someone will.", "Old Timer"));
  model::Call whole_call{.keys = keys, .alias = kSampleAlias, .ansi = true, .best_trk = earlier};
  if (clock_.frozen()) {
    const model::Outcome whole = model::play(whole_call);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.reads.size(), keys.size());
  }
  const std::size_t comment_from = keys.find(kComment);

  for (std::size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE("hang-up after " + std::to_string(k) + " keys");
    write_file(best_trk(), earlier);
    const std::string typed = keys.substr(0, k);
    const RunResult run = call(typed);
    model::Call cut_call{.keys = typed, .alias = kSampleAlias, .ansi = true, .best_trk = earlier};
    cut_call.seeds = whole_call.seeds = clock_.seeds_for(cut_call, run.out);
    const model::Outcome cut = model::play(cut_call);
    const model::Outcome whole = model::play(whole_call);

    // Under some seconds of a running clock the whole call takes fewer keys.
    EXPECT_EQ(run.status, cut.status);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, whole.reads.size() > k ? whole.out.substr(0, whole.reads[k]) : whole.out);
    const std::string stored = read_file(best_trk());
    EXPECT_EQ(stored, *cut.best_trk);
    if (!clock_.frozen()) continue;
    EXPECT_EQ(run.status, 1);

    const model::Record record = model::decode(stored);
    const bool in_comment = k >= comment_from && k <= comment_from + kComment.size();
    if (in_comment) {
      EXPECT_EQ(model::score_of(record), 11);
      EXPECT_EQ(model::holder_of(record), kSampleAlias);
    }
    if (k == comment_from + 6) {
      EXPECT_EQ(model::comment_of(record), "Hi mom");
    }
    if (k == comment_from + 7) {
      EXPECT_EQ(model::comment_of(record), "");  // Ctrl-X set the count back
    }
    if (k == comment_from + kComment.size()) {
      EXPECT_EQ(model::comment_of(record), "Wet & wild!");  // all typed but Enter
    }
  }
}

// Some BBSes hand the door its standard input with O_NONBLOCK set. A key read
// that finds nothing there yet must wait for the key, not end the call: each
// key goes in only once the door has looked for it and found none.
TEST_F(WholeSession, NonBlockingInputStillWaitsForEveryKey) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  const std::string keys = full_game();
  const model::Outcome expected =
      model::play({.keys = keys, .alias = kSampleAlias, .ansi = true, .best_trk = std::nullopt});
  const Probe probe;
  PipeDoor door(
      {.args = {sample_dropfile()}, .prefix = probe.env(kSeedOneClock), .nonblocking_input = true});
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const bool waits = probe.wait_for("key " + std::to_string(k + 1) + " waits", 5000, [&] {
      door.read_available(0);
      return door.running();
    });
    ASSERT_TRUE(waits) << "the door ended, or never waited for key " << k + 1
                       << "; the screen so far: " << printable(door.output());
    door.send(keys.substr(k, 1));
  }
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(door.output(), expected.out);
  EXPECT_EQ(read_file(best_trk()), *expected.best_trk);
}

// A key wait on a line the board left non-blocking sleeps until the key
// comes: a caller reading the screen must not cost the board a whole CPU.
TEST_F(WholeSession, AKeyWaitOnANonBlockingLineTakesNoCpu) {
  const std::string keys = " q";
  const model::Outcome expected =
      model::play({.keys = keys, .alias = kSampleAlias, .ansi = true, .best_trk = std::nullopt});
  PipeDoor door({.args = {sample_dropfile()}, .nonblocking_input = true});
  ASSERT_TRUE(door.skip_to("[Press a Key]"));
  const double before = cpu_seconds(door.pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_seconds(door.pid()) - before, 0.1) << "the door spun through a one-second wait";
  door.send(keys);
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(door.output(), expected.out);
}

// On a line the board left non-blocking, a full buffer means the board is slow
// to read, not that the caller has gone: the door waits for room, and the
// caller gets every byte of the call.
TEST_F(WholeSession, AFullNonBlockingOutputIsWaitedOut) {
  const std::string keys = " i  i  i  q";  // the instructions three times: pages of output
  const model::Outcome expected =
      model::play({.keys = keys, .alias = kSampleAlias, .ansi = true, .best_trk = std::nullopt});
  ASSERT_EQ(expected.status, 0);
  PipeDoor door({.args = {sample_dropfile()}, .nonblocking_output = true});
  door.send(keys);
  // The reader comes back only once the door has written nothing more for a
  // while: it has filled the pipe and waits, or it has given up.
  std::size_t held = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (int still = 0; still < 5 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    const std::size_t now = door.unread();
    still = now > 0 && now == held ? still + 1 : 0;
    held = now;
  }
  ASSERT_LT(held, expected.out.size()) << "the whole call fitted in the pipe";
  EXPECT_TRUE(door.running()) << "the door gave up on the full line after " << held << " bytes";
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(door.output(), expected.out);
}

// A key read may find nothing even once the door was woken for it (EAGAIN: a
// descriptor the board left non-blocking, woken with no byte there). That is
// no hang-up: the door tries again and the call plays to its end as ever.
TEST_F(WholeSession, AKeyReadThatFindsNothingIsTriedAgain) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  const std::string keys = full_game();
  const model::Outcome expected =
      model::play({.keys = keys, .alias = kSampleAlias, .ansi = true, .best_trk = std::nullopt});
  ASSERT_EQ(expected.status, 0);
  struct Case {
    const char* name;
    std::size_t key;  // from 1
  };
  const Case cases[] = {
      {"at the title pause", 1},
      {"at the menu", 2},
      {"in the amount entry", 3},
      {"in the arc entry", keys.find("60\r") + 1},
      {"in the record's comment", keys.find(kComment) + 1},
      {"at the last pause", keys.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(best_trk().c_str());
    const Probe probe({.eagain_at = static_cast<long>(c.key)});
    const RunResult run = run_binary({.args = {sample_dropfile()},
                                      .input = keys,
                                      .prefix = probe.env(kSeedOneClock),
                                      .timeout_seconds = 5});
    ASSERT_TRUE(probe.wait_for("key " + std::to_string(c.key) + " finds nothing", 0))
        << "the door read key " << c.key << " some other way";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected.out) << printable(run.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(best_trk()), *expected.best_trk);
  }
}

// Arrow and function keys arrive as 0 and then their scan code. The menu
// takes the 0 (its echo, a line feed and a fresh menu) and then the scan code
// as an ordinary key; the line editors drop the 0 and store the scan code
// like a typed character.
TEST_F(WholeSession, TwoCodeKeysReachTheMenuAndEditorsAsTwoKeys) {
  const std::string build = " d10\ra20\rw10\rb10\r";
  struct Case {
    const char* name;
    std::string keys;
  };
  const Case cases[] = {
      {"Down arrow at the menu: the 0 redraws, its scan code P plays",
       " " + two_code(kDown) + "\r \r \r "},
      {"Up arrow at the menu: the 0 redraws, H is refused", " " + two_code(kUp) + "q"},
      {"Alt-Q at the menu: the 0 redraws, code 16 is refused", " " + two_code(kAltQ) + "q"},
      {"F10 at the menu: its scan code D opens the Dick Size entry", " " + two_code(kF10) + "5\rq"},
      {"arrow at the title pause: the 0 ends the pause, P reaches the menu",
       two_code(kDown) + "\r \r \r "},
      {"arrows in the amount entry: 2M adds 2, a lone H adds nothing",
       " d2" + two_code(kRight) + "\ra" + two_code(kUp) + "\rq"},
      {"Alt-Q in the amount entry leaves no trace", " d3" + two_code(kAltQ) + "\rq"},
      {"arc entry: Left stores K (arc 0), 1 and F1 read as 1, 2 and Down fill the field",
       " a10\rp" + two_code(kLeft) + "\r 1" + two_code(kF1) + "\r 2" + two_code(kDown) + "5\r "},
      {"Left arrow inside the comment is typed as K, case kept",
       build + "p40\rok" + two_code(kLeft) + "go\r 40\r 40\r "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(best_trk().c_str());
    const RunResult run = call(c.keys);
    const model::Outcome want = expected(c.keys, run);
    if (clock_.frozen()) {
      ASSERT_EQ(want.status, 0);
    }
    EXPECT_EQ(run.status, want.status);
    EXPECT_EQ(run.out, want.out);
    EXPECT_EQ(file_exists(best_trk()), want.best_trk.has_value());
    if (want.best_trk) {
      EXPECT_EQ(read_file(best_trk()), *want.best_trk);
    }
  }
}

// The same whole call on a pseudo-terminal, as a BBS starts a native door:
// cooked mode with echo on until the door takes the line raw, which it does
// before its first byte, so the keys go in once the title's pause is up. The
// caller's Backspace key sends the terminal's erase character, 127. The
// caller receives exactly what the pipe carries: no echo and no added CRs.
TEST_F(WholeSession, FullGameInAPseudoTerminal) {
  std::string typed = full_game();
  for (char& key : typed) {
    if (key == '\b') key = '\x7f';
  }

  clock_.start();
  PtyDoor door({.args = {sample_dropfile()}, .cwd = dir_.path(), .prefix = clock_.prefix()});
  door.read_until("[Press a Key]");
  door.send(typed);
  // The whole call, or on a running clock as much of it as those seconds
  // take before the keys run out; the line stays up, so the door then waits.
  const std::optional<model::Outcome> expected = clock_.await(
      {.keys = full_game(), .alias = kSampleAlias, .ansi = true},
      [&]() -> const std::string& {
        door.read_for(50);
        return door.output();
      },
      [](const model::Outcome& outcome, const std::string& got) { return outcome.out == got; });
  ASSERT_TRUE(expected.has_value()) << printable(door.output());
  if (expected->status != 0) door.hang_up();
  EXPECT_EQ(door.wait_exit(), expected->status);
  EXPECT_EQ(door.output(), expected->out);
  EXPECT_EQ(read_file(best_trk()), *expected->best_trk);
  if (clock_.frozen()) {
    EXPECT_EQ(expected->status, 0);  // the seed-1 call plays to its closing
  }
}

}  // namespace
}  // namespace trickleton::test
