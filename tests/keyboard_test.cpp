// Callers' keyboards through the real door: Backspace sent as DEL, Enter as
// CR NUL or CR LF (a board that passes a telnet client's bytes through), and
// cursor and function keys as ANSI sequences, on a pipe and on a terminal
// whose erase character is disabled, as some boards leave it. The socket's
// side is in socket_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "door_clock.h"
#include "door_screens.h"
#include "pty.h"
#include "session_model.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::literals;

const char* const kSampleAlias = "Night Owl";

std::string sample_dropfile() {
  return source_dir() + "/samples/CHAIN.TXT";
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// Up to the record's comment under the seed-1 clock (arc 40 beats the default
// record), each Enter as a telnet client sends it through a board that
// passes it on: CR NUL or CR LF. Arrow and function keys are pressed where a
// letter of theirs would pick a command.
const std::string kUpToTheComment =
    "\x1b[D"  // Left arrow at the title: D must not follow
    "d10\r\0"
    "a20\r\n"
    "\x1b[B"  // Down arrow at the menu: selects nothing
    "w10\r\0"
    "\x1bOP"  // F1
    "b10\r\n"
    "p40\r\n"s;
// Typed with typos taken back by DEL, and cursor keys that move nothing.
const std::string kCommentKeys = "Nite\x7f\x7fght\x1b[D\x1b[1;5C owl\x7f\x7f\x7fOwl!";
const std::string kCommentShown = "Nite\b \b\b \bght owl\b \b\b \b\b \bOwl!";
const char* const kCommentStored = "Night Owl!";

class Keyboard : public ::testing::Test {
 protected:
  RunResult call(const std::string& keys) {
    return clock_.run({.args = {sample_dropfile()}, .input = keys, .timeout_seconds = 5});
  }
  // The model's outcome of the last call, which played `keys`.
  model::Outcome expected(const std::string& keys, const RunResult& run) const {
    return clock_.play({.keys = keys, .alias = kSampleAlias, .ansi = true}, run.out);
  }
  std::string best_trk() const { return dir_.file("best.trk"); }

  ScratchDir dir_;
  DoorClock clock_;
};

// A whole call on a pipe: every Enter one key, every pause held until a key
// of the caller's own, no command the caller did not choose, and the comment
// stored as it was shown.
TEST_F(Keyboard, WholeCallOnAPipe) {
  const std::string keys = kUpToTheComment + kCommentKeys +
                           "\r\n"          // the comment's Enter; its LF is not the pause's key
                           "\x1b[A"        // the pause after attempt 1
                           "30\r\0"        // attempt 2
                           "\x1b[15~"      // F5 at its pause
                           "45\r\n"        // attempt 3
                           "\x1b\x1b[C"s;  // a lone ESC ends the last pause; the arrow is left
  const RunResult run = call(keys);
  const model::Outcome want = expected(keys, run);
  EXPECT_EQ(run.status, want.status);
  EXPECT_EQ(run.out, want.out) << printable(run.out);
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(file_exists(best_trk()));
  EXPECT_EQ(read_file(best_trk()), want.best_trk);
  if (!clock_.frozen()) return;  // what follows is the seed-1 call's
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(model::comment_of(model::decode(read_file(best_trk()))), kCommentStored);

  // The menu comes once per command, and each attempt's pause is shown.
  EXPECT_EQ(count_of(run.out, "Trickleton - Main Menu"), 5u) << printable(run.out);
  EXPECT_EQ(count_of(run.out, "Input Integer"), 4u);
  EXPECT_EQ(count_of(run.out, "[Press a Key]" + pause_wiped()), 4u);
  EXPECT_NE(run.out.find("Please Enter A Comment:\r\n" + kCommentShown + "\r\n"),
            std::string::npos);
}

// Before, the NUL or LF of an Enter was a key: at the menu it drew the menu
// again, at a pause it took the pause before the caller could read it.
TEST_F(Keyboard, EnterFromAPassingBoardIsOneKey) {
  struct Case {
    const char* name;
    std::string enter;
  };
  const Case cases[] = {{"CR NUL", "\r\0"s}, {"CR LF", "\r\n"}, {"bare CR", "\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string keys = " d10" + c.enter + "i" + c.enter + " q";
    const RunResult run = call(keys);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected(keys, run).out) << printable(run.out);
    // The menu before and after the entry and after the instructions, whose
    // two pages each wait for a key of the caller's own; then q.
    EXPECT_EQ(count_of(run.out, "Trickleton - Main Menu"), 3u) << printable(run.out);
    EXPECT_EQ(count_of(run.out, "[Press a Key]" + pause_wiped()), 3u) << printable(run.out);
  }
}

// The caller hangs up in the middle of the comment: what is stored is what
// the caller saw on the screen, not the DELs and the sequences' letters.
TEST_F(Keyboard, HangUpInTheCommentStoresWhatTheCallerSaw) {
  const std::string keys = kUpToTheComment + kCommentKeys + "\x1b[";
  const RunResult run = call(keys);
  const model::Outcome want = expected(keys, run);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, want.out) << printable(run.out);
  ASSERT_TRUE(file_exists(best_trk()));
  EXPECT_EQ(read_file(best_trk()), want.best_trk);
  if (!clock_.frozen()) return;  // what follows is the seed-1 call's
  EXPECT_NE(run.out.find("Please Enter A Comment:\r\n" + kCommentShown), std::string::npos)
      << printable(run.out);
  const model::Record record = model::decode(read_file(best_trk()));
  EXPECT_EQ(model::comment_of(record), kCommentStored);
  EXPECT_EQ(model::holder_of(record), kSampleAlias);
  EXPECT_EQ(model::score_of(record), 11);
}

// A terminal with no erase character (stty erase undef), as some boards
// leave the door's: DEL still erases, CR LF is one Enter, and a lone ESC
// ends a pause on its own, without waiting for another key.
TEST(KeyboardOnTerminal, NoEraseCharacterSet) {
  ScratchDir dir;
  PtyDoor door({.args = {sample_dropfile()}, .erase_key = _POSIX_VDISABLE});
  door.read_until("[Press a Key]");
  std::size_t mark = door.output().size();

  const auto started = std::chrono::steady_clock::now();
  door.send("\x1b");
  std::string out = door.read_until("Your Command : ", 3000, mark);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "a lone ESC ends the pause";
  EXPECT_EQ(out.substr(mark), pause_wiped() + menu_screen(kAnsiClear, 50))
      << printable(out.substr(mark));

  // The Down arrow at the menu picks nothing; then an entry with a DEL, ended
  // with CR LF, and the menu comes once.
  mark = door.output().size();
  door.send("\x1b[B");
  door.send("d");
  door.read_until("[Enter #]: ", 3000, mark);
  door.send("12\x7f\r\n");
  door.send("q");
  EXPECT_EQ(door.wait_exit(), 0);
  EXPECT_EQ(door.output().substr(mark), dick_size_entry() + "12\b \b\r\n" +
                                            menu_screen(kAnsiClear, 49, 1) + "Q\r\n" +
                                            closing_screen(kAnsiClear))
      << printable(door.output().substr(mark));
}

// The attempt's result stays on the screen until the caller presses a key:
// the NUL or LF that follows the arc's Enter is not that key.
TEST(KeyboardOnTerminal, PauseAfterAnArcEnteredWithCrLfWaits) {
  struct Case {
    const char* name;
    std::string enter;
  };
  const Case cases[] = {{"CR LF", "\r\n"}, {"CR NUL", "\r\0"s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // A running clock (a static door) could draw a claim: a record no
    // attempt beats keeps the pause there.
    if (!door_takes_preloads())
      write_file(dir.file("best.trk"), model::file_form(model::make_record(30000, "Top", "Top")));
    PtyDoor door({.args = {sample_dropfile()}, .prefix = DoorClock().prefix()});
    door.read_until("[Press a Key]");
    door.send(" p");
    const std::size_t mark = door.output().size();
    door.send("0" + c.enter);
    door.read_until("meter(s)", 3000, mark);
    const std::string out = door.read_for(300);
    EXPECT_TRUE(out.ends_with("[Press a Key]")) << printable(out.substr(mark));
  }
}

}  // namespace
}  // namespace trickleton::test
