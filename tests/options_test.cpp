// The door's command line as sysops write it in their BBS's door setup, and
// the idle limit that ends a call nobody is typing in.
#include "door/options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "door_screens.h"
#if !defined(_WIN32)
#include "door_clock.h"
#include "pipe_door.h"
#include "pty.h"
#endif
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

#if !defined(_WIN32)  // the real door as a process
std::string sample_dropfile() {
  return source_dir() + "/samples/CHAIN.TXT";
}

std::string quit_at_once() {
  return pause_wiped() + menu_screen(kAnsiClear, 50) + crlf("Q\n") + closing_screen(kAnsiClear);
}

const std::string kIdleLine = crlf("\n\nNo key for too long: back to the BBS.\n");

#endif

TEST(DoorOptions, ScanFindsTheDropfileAmongTheOptions) {
  struct Case {
    std::vector<const char*> args;
    const char* dropfile;  // nullptr: none
    int idle_seconds;
    SocketMode socket;
  };
  const Case cases[] = {
      {{"CHAIN.TXT"}, "CHAIN.TXT", 300, SocketMode::telnet},
      {{}, nullptr, 300, SocketMode::telnet},
      {{"--idle=600", "door32.sys"}, "door32.sys", 600, SocketMode::telnet},
      {{"door32.sys", "--idle=0", "--socket=raw"}, "door32.sys", 0, SocketMode::raw},
      {{"--socket=raw", "--socket=telnet", "a", "b"}, "a", 300, SocketMode::telnet},
      {{"first", "--idle=5", "second"}, "first", 5, SocketMode::telnet},
      {{"-x", "a"}, "-x", 300, SocketMode::telnet},
      {{"--", "--odd-name"}, "--odd-name", 300, SocketMode::telnet},
      {{"--idle=007"}, nullptr, 7, SocketMode::telnet},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"trickleton"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const OptionsScan scan = scan_options(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    EXPECT_EQ(scan.verdict, OptionsVerdict::play);
    if (c.dropfile == nullptr) {
      EXPECT_EQ(scan.options.dropfile, nullptr);
    } else {
      EXPECT_STREQ(scan.options.dropfile, c.dropfile);
    }
    EXPECT_EQ(scan.options.idle_seconds, c.idle_seconds);
    EXPECT_EQ(scan.options.socket, c.socket);
  }
}

#if !defined(_WIN32)  // the real door as a process
TEST(DoorOptions, AnswersOrRefusesThroughTheDoor) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out_starts;  // the whole of stdout when `exact`
    bool exact;
    std::string err;
  };
  const std::string sample = sample_dropfile();
  const Case cases[] = {
      {"help", {"--help"}, 0, "Usage: trickleton [OPTION]... DROPFILE\n", false, ""},
      {"help after the dropfile", {sample, "--help"}, 0, "Usage: trickleton", false, ""},
      {"version", {"--version"}, 0, "trickleton 2.0\n", true, ""},
      {"version before the dropfile", {"--version", sample}, 0, "trickleton 2.0\n", true, ""},
      // Help and version answer first, whatever comes after them.
      {"help before the bulletin", {"--help", "--bulletin"}, 0, usage_text(), true, ""},
      {"version before the bulletin", {"--version", "--bulletin"}, 0, "trickleton 2.0\n", true, ""},
      // After "--" every argument is a dropfile's name, and no such file is
      // there: the door's usual end for a missing dropfile.
      {"a dropfile named --bulletin",
       {"--", "--bulletin"},
       3,
       not_found_messages(),
       true,
       "Abnormal program termination\r\n"},
      {"a dropfile named --help",
       {"--", "--help"},
       3,
       not_found_messages(),
       true,
       "Abnormal program termination\r\n"},
      {"unknown option",
       {"--bogus", sample},
       2,
       "",
       true,
       "trickleton: unknown option --bogus (see trickleton --help)\n"},
      {"options are matched whole",
       {sample, "--IDLE=5"},
       2,
       "",
       true,
       "trickleton: unknown option --IDLE=5 (see trickleton --help)\n"},
      {"help is matched whole",
       {"--helpme", sample},
       2,
       "",
       true,
       "trickleton: unknown option --helpme (see trickleton --help)\n"},
      {"help takes no value",
       {"--help=1", sample},
       2,
       "",
       true,
       "trickleton: unknown option --help=1 (see trickleton --help)\n"},
      {"version is matched whole",
       {sample, "--versions"},
       2,
       "",
       true,
       "trickleton: unknown option --versions (see trickleton --help)\n"},
      {"idle limit that is not a number",
       {"--idle=five", sample},
       2,
       "",
       true,
       "trickleton: --idle=five: the idle limit is whole seconds, as in --idle=600\n"},
      {"idle limit with a unit",
       {"--idle=5s", sample},
       2,
       "",
       true,
       "trickleton: --idle=5s: the idle limit is whole seconds, as in --idle=600\n"},
      {"negative idle limit",
       {"--idle=-1", sample},
       2,
       "",
       true,
       "trickleton: --idle=-1: the idle limit is whole seconds, as in --idle=600\n"},
      {"empty idle limit",
       {"--idle=", sample},
       2,
       "",
       true,
       "trickleton: --idle=: the idle limit is whole seconds, as in --idle=600\n"},
      {"idle limit too large",
       {"--idle=99999999999", sample},
       2,
       "",
       true,
       "trickleton: --idle=99999999999: the idle limit is whole seconds, as in --idle=600\n"},
      {"idle without its value",
       {"--idle", "600", sample},
       2,
       "",
       true,
       "trickleton: --idle needs a value after '=' (see trickleton --help)\n"},
      {"idle alone, last",
       {sample, "--idle"},
       2,
       "",
       true,
       "trickleton: --idle needs a value after '=' (see trickleton --help)\n"},
      {"socket without its value",
       {"--socket", sample},
       2,
       "",
       true,
       "trickleton: --socket needs a value after '=' (see trickleton --help)\n"},
      {"unknown socket mode",
       {"--socket=ssh", sample},
       2,
       "",
       true,
       "trickleton: --socket=ssh: the socket mode is telnet or raw\n"},
      {"log without its path",
       {"--log=", sample},
       2,
       "",
       true,
       "trickleton: --log=: the log is a file's path, as in --log=calls.log\n"},
      {"log without its value",
       {sample, "--log"},
       2,
       "",
       true,
       "trickleton: --log needs a value after '=' (see trickleton --help)\n"},
      {"bulletin takes no value",
       {"--bulletin=yes"},
       2,
       "",
       true,
       "trickleton: unknown option --bulletin=yes (see trickleton --help)\n"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_binary({.args = c.args, .input = "xq", .timeout_seconds = 5});
    EXPECT_EQ(run.status, c.status);
    if (c.exact) {
      EXPECT_EQ(run.out, c.out_starts);
    } else {
      EXPECT_EQ(run.out.rfind(c.out_starts, 0), 0u) << printable(run.out);
      EXPECT_NE(run.out.find("--idle=SECONDS"), std::string::npos);
      EXPECT_NE(run.out.find("--socket=MODE"), std::string::npos);
      EXPECT_NE(run.out.find("--log=PATH"), std::string::npos);
      EXPECT_NE(run.out.find("--bulletin"), std::string::npos);
    }
    EXPECT_EQ(run.err, c.err);
    // Nothing is opened or created for a call that is not played.
    EXPECT_TRUE(directory_entries(dir.path()).empty());
  }
}

// Options anywhere on the line leave the call exactly as it is without them;
// after "--" even a name like an option's is the dropfile's.
TEST(DoorOptions, OptionsBeforeOrAfterTheDropfileLeaveTheCallAsItIs) {
  const std::string sample = sample_dropfile();
  const std::vector<std::vector<std::string>> lines = {
      {sample},
      {"--idle=600", sample},
      {sample, "--idle=600"},
      {"--socket=raw", sample, "--idle=0", "ignored"},
      {"--", sample},
      {"--", "--bulletin"},
      {"--", "--help"},
  };
  ScratchDir dir;
  for (const char* name : {"--bulletin", "--help"}) write_file(dir.file(name), read_file(sample));
  for (const auto& args : lines) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const RunResult run = run_binary({.args = args, .input = "xq", .timeout_seconds = 5});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, title_screen(kAnsiClear, credit_in(run.out)) + quit_at_once())
        << printable(run.out);
    EXPECT_EQ(run.err, "");
  }
  // A single dash does not make an option: it is the dropfile's path.
  const RunResult dashed = run_binary({.args = {"-idle=600"}, .input = "xq", .timeout_seconds = 5});
  EXPECT_EQ(dashed.status, 3);
  EXPECT_EQ(dashed.out, not_found_messages());
}

// A caller who stops typing, on a terminal that stays up, with the clock
// frozen: the idle limit runs on a clock of its own and ends the call like a
// hang-up, after one line that says why.
class IdleLimit : public ::testing::Test {
 protected:
  PtyOptions door(std::vector<std::string> args) const {
    return {.args = std::move(args), .cwd = dir_.path(), .prefix = DoorClock().prefix()};
  }
  ScratchDir dir_;
};

TEST_F(IdleLimit, NoKeyAtThePauseEndsTheCall) {
  PtyDoor pty(door({sample_dropfile(), "--idle=1"}));
  const std::string screen = pty.read_until(kIdleLine);
  EXPECT_EQ(pty.wait_exit(5000), 1);
  EXPECT_EQ(pty.output(), title_screen(kAnsiClear, credit_in(screen)) + kIdleLine)
      << printable(pty.output());
  const termios now = pty.slave_settings();
  EXPECT_EQ(now.c_lflag, pty.initial_settings().c_lflag) << "terminal left raw";
}

TEST_F(IdleLimit, ClaimInProgressIsStoredWithWhatWasTyped) {
  // A static door's clock runs: its call starts from a record that any
  // distance beats, and the claim is for the distance shown.
  const bool frozen = door_takes_preloads();
  if (!frozen) write_file(dir_.file("best.trk"), image(-1, "Beat me", "Nobody"));
  PtyDoor pty(door({"--idle=1", sample_dropfile()}));
  pty.read_until("[Press a Key]");
  pty.send(" d10\ra20\rw10\rb10\rp40\rWet");
  const std::string screen = pty.read_until("Comment:\r\nWet");
  const std::size_t pissed = screen.find("You Have Pissed ");
  ASSERT_NE(pissed, std::string::npos);
  const int distance = std::stoi(screen.substr(pissed + 16));
  pty.read_until(kIdleLine, 5000, screen.size());
  EXPECT_EQ(pty.wait_exit(5000), 1);
  EXPECT_TRUE(pty.output().ends_with("Comment:\r\nWet" + kIdleLine)) << printable(pty.output());
  const HighScoreRecord stored = read_record(read_file(dir_.file("best.trk")));
  EXPECT_EQ(stored.score, distance);
  if (frozen) {
    EXPECT_EQ(stored.score, 11);
  }
  EXPECT_EQ(text_of(stored.comment), "Wet");
  EXPECT_EQ(text_of(stored.holder), "Night Owl");
}

// The call ends within a second of the limit, on every line a board may hand
// over: a terminal, a pipe, and a pipe left non-blocking, where the door waits
// for its key in poll rather than in the read. The clock the game sees stays
// frozen all the while.
TEST_F(IdleLimit, EndsWithinASecondOfTheLimit) {
  using std::chrono::steady_clock;
  struct Case {
    const char* name;
    bool nonblocking;
    bool alarm_blocked;  // as a board may start its doors
  };
  const Case cases[] = {{"a pipe", false, false},
                        {"a non-blocking pipe", true, false},
                        {"a pipe, the door started with SIGALRM blocked", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(c.alarm_blocked ? SIG_BLOCK : SIG_UNBLOCK, &alarm, &before);
    PipeDoor pipe({.args = {"--idle=1", sample_dropfile()},
                   .cwd = dir_.path(),
                   .prefix = DoorClock().prefix(),
                   .nonblocking_input = c.nonblocking});
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(pipe.skip_to("[Press a Key]"));
    const auto waiting = steady_clock::now();
    ASSERT_TRUE(pipe.skip_to(kIdleLine));
    const auto ended = steady_clock::now();
    EXPECT_GE(ended - waiting, std::chrono::milliseconds(900)) << "ended before its limit";
    EXPECT_LT(ended - waiting, std::chrono::seconds(2));
    EXPECT_EQ(pipe.finish(), 1);
  }
  {
    SCOPED_TRACE("a terminal");
    PtyDoor pty(door({"--idle=1", sample_dropfile()}));
    pty.read_until("[Press a Key]");
    const auto waiting = steady_clock::now();
    pty.read_until(kIdleLine);
    EXPECT_LT(steady_clock::now() - waiting, std::chrono::seconds(2));
    EXPECT_EQ(pty.wait_exit(5000), 1);
  }
}

// The limit is for one wait: a caller who keeps typing, slowly, plays on.
TEST_F(IdleLimit, EachKeyStartsTheWaitAfresh) {
  PtyDoor pty(door({sample_dropfile(), "--idle=1"}));
  pty.read_until("[Press a Key]");
  // Each key once the door has answered the one before: the pause, the
  // menu's D, a digit, Enter.
  struct Step {
    const char* key;
    const char* answer;
  };
  for (const Step step : {Step{" ", "Your Command : "}, Step{"d", "[Enter #]: "}, Step{"1", "1"},
                          Step{"\r", "Your Command : "}}) {
    SCOPED_TRACE(printable(step.key));
    // Well inside the limit, three times over in all: nothing comes meanwhile.
    const std::size_t seen = pty.output().size();
    EXPECT_EQ(pty.read_for(600).size(), seen) << printable(pty.output().substr(seen));
    pty.send(step.key);
    pty.read_until(step.answer, 5000, seen);
  }
  EXPECT_NE(pty.output().find("(Currently 1 )"), std::string::npos) << printable(pty.output());
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(5000), 0);
  EXPECT_EQ(pty.output().find(kIdleLine), std::string::npos);
}

#endif

}  // namespace
}  // namespace trickleton::test
