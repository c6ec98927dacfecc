// The real door on a pseudo-terminal that starts in cooked mode with echo on,
// as a BBS hands it over: the door must take the line raw, read its own keys,
// and give the terminal back as it found it on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "door_screens.h"
#include "probe.h"
#include "pty.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {

namespace {

std::string sample_dropfile() {
  return source_dir() + "/samples/CHAIN.TXT";
}

// Waits for the title's pause prompt and checks that the whole title came
// first, byte for byte: nothing typed yet, and no CR CR LF from the terminal.
void expect_title(PtyDoor& door) {
  const std::string out = door.read_until("[Press a Key]", 3000);
  EXPECT_EQ(out, title_screen(kAnsiClear, credit_in(out))) << printable(out);
}

void quit(PtyDoor& door) {
  const std::size_t mark = door.output().size();
  door.send("q");
  door.read_until(closing_screen(kAnsiClear), 3000, mark);
  EXPECT_EQ(door.wait_exit(), 0);
}

void expect_same_settings(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_iflag, before.c_iflag) << "c_iflag";
  EXPECT_EQ(after.c_oflag, before.c_oflag) << "c_oflag";
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "c_lflag";
  EXPECT_EQ(after.c_cflag, before.c_cflag) << "c_cflag";
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], before.c_cc[i]) << "c_cc[" << i << "]";
}

// A record that whatever the first attempt pisses beats.
const std::string kBeatable = image(-1, "Anyone beats minus one", "Nobody Yet");

// Title pause, menu, play, arc 0: the door asks for the claim's comment.
void reach_the_comment(PtyDoor& door) {
  expect_title(door);
  door.send("xp");
  door.read_until("(Max Arc = 0) : ", 3000);
  const std::size_t mark = door.output().size();
  door.send("0\r");
  door.read_until("Please Enter A Comment:\r\n", 3000, mark);
}

}  // namespace

// Every one of these would be swallowed, echoed, held for a line end or turned
// into a signal by the cooked terminal; the door must see each as its key.
TEST(DoorOnTerminal, PauseTakesAnyKeyUnechoed) {
  struct Case {
    const char* name;
    std::string key;
  };
  const Case cases[] = {
      {"LetterNeedsNoEnterAndIsNotEchoed", "x"},
      {"CtrlCIsAKeyNotAnInterrupt", "\x03"},
      {"CtrlBackslashIsAKeyNotAQuit", "\x1c"},
      {"CtrlZIsAKeyNotASuspend", "\x1a"},
      {"CtrlSIsAKeyNotAnOutputStop", "\x13"},
      {"CtrlDIsAKeyNotEndOfFile", "\x04"},
      {"EnterIsAKey", "\r"},
      {"EraseKeyIsAKey", "\x7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PtyDoor door({.args = {sample_dropfile()}});
    expect_title(door);
    const std::size_t mark = door.output().size();
    door.send(c.key);
    const std::string out = door.read_until("Your Command : ", 3000, mark);
    EXPECT_EQ(out.substr(mark), pause_wiped() + menu_screen(kAnsiClear, 50))
        << printable(out.substr(mark));
    quit(door);
  }
}

// The amount entry of the menu, edited on the terminal: the terminal's erase
// key backspaces, whatever byte the sysop set it to (stty erase '#'), every
// other byte arrives as typed, and Enter arrives as 13.
TEST(DoorOnTerminal, LineEditorGetsTheKeysAsTyped) {
  struct Case {
    const char* name;
    int erase_key;  // the terminal's VERASE
    std::string typed;
    std::string echo;
    int dick_size;
  };
  const Case cases[] = {
      {"BackspaceKeyErases", 127, "12\x7f\r", "12\b \b\r\n", 1},
      {"ControlHErasesToo", 127, "12\b\r", "12\b \b\r\n", 1},
      {"ControlHErasesWhereItIsTheEraseKey", 8, "12\b\r", "12\b \b\r\n", 1},
      {"DelErasesWhereTheEraseKeyIsControlH", 8, "12\x7f\r", "12\b \b\r\n", 1},
      {"DelErasesWhereTheTerminalHasNoEraseKey", _POSIX_VDISABLE, "12\x7f\r", "12\b \b\r\n", 1},
      {"AnEraseKeyOtherThanDelErases", '#', "12#\r", "12\b \b\r\n", 1},
      {"LineKillIsNoKeyOfTheEditor", 127, "12\x15\r", "12\r\n", 12},
      {"LineFeedStaysALineFeed", 127, "1\n2\r", "12\r\n", 12},
      {"HighBytesArriveWhole", 127, "\xe9\r", "\xe9\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PtyDoor door({.args = {sample_dropfile()}, .erase_key = c.erase_key});
    expect_title(door);
    const std::size_t start = door.output().size();
    door.send("x");
    door.read_until("Your Command : ", 3000, start);
    door.send("d");
    door.read_until("[Enter #]: ", 3000, start);
    const std::size_t mark = door.output().size();
    door.send(c.typed);
    const std::string out = door.read_until("Your Command : ", 3000, mark);
    EXPECT_EQ(out.substr(start), pause_wiped() + menu_screen(kAnsiClear, 50) + dick_size_entry() +
                                     c.echo +
                                     menu_screen(kAnsiClear, 50 - c.dick_size, c.dick_size))
        << printable(out.substr(start));
    quit(door);
  }
}

TEST(DoorOnTerminal, TerminalIsGivenBackAsItWas) {
  enum class End { kQuit, kNoDropfile, kSignalAtPause, kSignalInLineEditor };
  struct Case {
    const char* name;
    End end;
    int sig;
    int status;
  };
  const Case cases[] = {
      {"AfterQuitting", End::kQuit, 0, 0},
      {"AfterTheAbnormalEnd", End::kNoDropfile, 0, 3},
      {"AfterSigtermAtThePause", End::kSignalAtPause, SIGTERM, 1},
      {"AfterSighupAtThePause", End::kSignalAtPause, SIGHUP, 1},
      {"AfterSighupInTheLineEditor", End::kSignalInLineEditor, SIGHUP, 1},
      {"AfterSigtermInTheLineEditor", End::kSignalInLineEditor, SIGTERM, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args;
    if (c.end != End::kNoDropfile) args.push_back(sample_dropfile());
    PtyDoor door({.args = args});
    if (c.end == End::kNoDropfile) {
      door.read_until("termination", 3000);
      EXPECT_EQ(door.wait_exit(), c.status);
      EXPECT_EQ(door.output(), not_found_messages() + "Abnormal program termination\r\n")
          << printable(door.output());
      expect_same_settings(door.initial_settings(), door.slave_settings());
      continue;
    }
    expect_title(door);
    // While the door runs the line is raw, so the comparison below means
    // something.
    EXPECT_EQ(door.slave_settings().c_lflag & (ECHO | ICANON | ISIG), 0u);
    if (c.end == End::kQuit) {
      door.send("x");
      door.read_until("Your Command : ", 3000);
      quit(door);
    } else {
      if (c.end == End::kSignalInLineEditor) {
        door.send("xd1");
        door.read_until("[Enter #]: 1", 3000);
      }
      const std::size_t mark = door.output().size();
      door.signal(c.sig);
      EXPECT_EQ(door.wait_exit(), c.status);
      EXPECT_EQ(door.output().substr(mark), "") << "written after the signal";
    }
    expect_same_settings(door.initial_settings(), door.slave_settings());
  }
}

// The caller drops the line: the pty's master side closes. The door ends
// instead of waiting on, or spinning on, a line that gives no more keys.
TEST(DoorOnTerminal, HangUpEndsTheRun) {
  struct Case {
    const char* name;
    std::string keys;
    std::string wait_for;
  };
  const Case cases[] = {
      {"AtThePause", "", "[Press a Key]"},
      {"AtTheMenu", "x", "Your Command : "},
      {"InTheLineEditor", "xd1", "[Enter #]: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PtyDoor door({.args = {sample_dropfile()}});
    expect_title(door);
    door.send(c.keys);
    door.read_until(c.wait_for, 3000);
    door.hang_up();
    EXPECT_EQ(door.wait_exit(), 1);
  }
}

// The BBS's last resort is SIGKILL, which no code of the door outlives: here it
// comes while the door, after the hang-up signal, waits for a lock that another
// program holds on best.trk. The terminal must be given back by the signal's
// handler itself, or the line stays raw.
TEST(DoorOnTerminal, KilledAfterTheHangUpSignalLeavesTheLineAsItWas) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  for (const int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig == SIGHUP ? "killed after SIGHUP" : "killed after SIGTERM");
    ScratchDir dir;
    write_file(dir.file("best.trk"), kBeatable);
    const Probe probe;
    PtyDoor door({.args = {sample_dropfile()}, .prefix = probe.env()});
    reach_the_comment(door);
    const int holder = ::open(dir.file("best.trk").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    door.send("Mine\r");
    ASSERT_TRUE(probe.wait_for(" best.trk ex")) << "the door never asked to store the claim";
    door.signal(sig);
    ASSERT_TRUE(probe.wait_for("signal " + std::to_string(sig) + " handled"));
    door.signal(SIGKILL);
    EXPECT_EQ(door.wait_exit(), 128 + SIGKILL) << "the door ended before the kill";
    expect_same_settings(door.initial_settings(), door.slave_settings());
    ::close(holder);
    EXPECT_EQ(read_file(dir.file("best.trk")), kBeatable);
  }
}

// The hang-up signal lands after the door's last look at its hang-up flag and
// just before it starts to wait for the next key, on a line that will never
// bring one: the door must end at once all the same, with the terminal given
// back and a claim in progress stored.
TEST(DoorOnTerminal, HangUpJustBeforeAKeyWaitEndsTheRun) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  struct Case {
    const char* name;
    std::string keys;
    long hangup_at;       // the key read the signal lands before
    const char* comment;  // the claim stored, if one was in progress
  };
  const Case cases[] = {
      {"AtTheTitlePause", "", 1, nullptr},
      {"AtTheMenu", "x", 2, nullptr},
      {"InTheLineEditor", "xd1", 4, nullptr},
      {"InTheComment", "xp0\rMi", 7, "Mi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("best.trk"), kBeatable);
    const Probe probe({.hangup_at = c.hangup_at});
    PtyDoor door({.args = {sample_dropfile()}, .prefix = probe.env()});
    if (!c.keys.empty()) {
      door.read_until("[Press a Key]", 3000);
      door.send(c.keys);
    }
    EXPECT_EQ(door.wait_exit(3000), 1) << "the door waits on the dead line";
    expect_same_settings(door.initial_settings(), door.slave_settings());
    const HighScoreRecord stored = read_record(read_file(dir.file("best.trk")));
    if (c.comment != nullptr) {
      EXPECT_EQ(text_of(stored.holder), "Night Owl");
      EXPECT_EQ(text_of(stored.comment), c.comment);
    } else {
      EXPECT_EQ(stored.score, -1);
    }
  }
}

}  // namespace trickleton::test
