// The door's entry through a pipe: finding the dropfile, the abnormal end,
// the title screen and its pause, the closing, and a caller who is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "door_process.h"
#include "door_screens.h"
#include "support.h"

namespace trickleton::test {

namespace {

const std::string kDropfile = "1\r\nNight Owl\r\nSample Caller\r\n";

std::string sample_dropfile() {
  return source_dir() + "/samples/CHAIN.TXT";
}

std::string quit_at_once(const std::string& clear) {
  return pause_wiped() + menu_screen(clear, 50) + crlf("Q\n") + closing_screen(clear);
}

}  // namespace

TEST(DoorEntry, FindsTheDropfileOrEndsAbnormally) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // each holds a short dropfile
    std::vector<std::string> dirs;
    std::vector<std::string> args;
    bool messages;  // the first try failed and "chain.txt" was tried
    int status;
  };
  const Case cases[] = {
      {"NoArgumentFindsChainTxt", {"chain.txt"}, {}, {}, true, 0},
      {"NoArgumentFindsTheBbsUpperCaseName", {"CHAIN.TXT"}, {}, {}, true, 0},
      {"NoArgumentFindsAMixedCaseName", {"Chain.Txt"}, {}, {}, true, 0},
      {"MissingFileFallsBackToChainTxt", {"chain.txt"}, {}, {"node7/CHAIN.TXT"}, true, 0},
      {"DirectoryArgumentCountsAsUnopenable", {"chain.txt"}, {"node7"}, {"node7"}, true, 0},
      {"ArgumentIsReadWithoutMessages", {"door.sys"}, {}, {"door.sys"}, false, 0},
      {"FurtherArgumentsAreIgnored", {"door.sys"}, {}, {"door.sys", "nothing"}, false, 0},
      {"NothingToFindEndsAbnormally", {}, {}, {}, true, 3},
      {"MissingFileAndNoChainTxtEndsAbnormally", {}, {}, {"node7/CHAIN.TXT"}, true, 3},
      {"ChainTxtThatIsADirectoryEndsAbnormally", {}, {"chain.txt"}, {}, true, 3},
      {"OnlyTheWholeNameMatches", {"chain.txt.old", "xchain.txt", "chain.tx"}, {}, {}, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const auto& name : c.files) write_file(dir.file(name), kDropfile);
    for (const auto& name : c.dirs) ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
    const RunResult run = run_binary({.args = c.args, .input = "xQ"});
    const std::string before_title = c.messages ? not_found_messages() : "";
    EXPECT_EQ(run.status, c.status);
    if (c.status == 3) {
      // The title is never shown and nothing follows the two messages.
      EXPECT_EQ(run.out, before_title);
      EXPECT_EQ(run.err, "Abnormal program termination\r\n");
    } else {
      const std::string screen = run.out.substr(std::min(before_title.size(), run.out.size()));
      EXPECT_EQ(run.out,
                before_title + title_screen(kFormFeed, credit_in(screen)) + quit_at_once(kFormFeed))
          << printable(run.out);
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(DoorEntry, EmptyDropfileBringsUpTheTitleAtOnce) {
  ScratchDir dir;
  write_file(dir.file("empty.txt"), "");
  const RunResult run = run_binary({.args = {"empty.txt"}, .input = "xq"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, title_screen(kFormFeed, credit_in(run.out)) + quit_at_once(kFormFeed))
      << printable(run.out);
}

// The byline is three tabs, "By: ", the door's own credit words, three line
// ends; the rest of the title is fixed to the byte.
TEST(DoorEntry, TitleScreenIsExactAndItsPauseEndsWithInput) {
  ScratchDir dir;
  const RunResult run = run_binary({.args = {sample_dropfile()}, .timeout_seconds = 5});
  // Input ends at the pause: nothing more is written, and the door does not
  // wait on for a key that cannot come.
  EXPECT_EQ(run.status, 1);
  const std::string credit = credit_in(run.out);
  EXPECT_EQ(run.out, title_screen(kAnsiClear, credit)) << printable(run.out);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(credit.empty());
  for (const char c : credit) {
    EXPECT_TRUE(c >= 32 && c < 127) << "credit " << printable(credit);
  }
}

TEST(DoorEntry, KeysFromAPipeArriveUnchanged) {
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string after_title;
  };
  const std::string entry = pause_wiped() + menu_screen(kAnsiClear, 50) + dick_size_entry();
  const Case cases[] = {
      {"CtrlCIsJustThePauseKey", "\x03q", 0, quit_at_once(kAnsiClear)},
      {"DelErasesLikeBackspace", "xd12\x7f\rq", 0,
       entry + "12\b \b\r\n" + menu_screen(kAnsiClear, 49, 1) + crlf("Q\n") +
           closing_screen(kAnsiClear)},
      {"BackspaceErases", "xd12\b\rq", 0,
       entry + "12\b \b\r\n" + menu_screen(kAnsiClear, 49, 1) + crlf("Q\n") +
           closing_screen(kAnsiClear)},
      {"EndOfInputAtTheMenuWritesNothingMore", "x", 1, pause_wiped() + menu_screen(kAnsiClear, 50)},
      {"EndOfInputInTheLineEditorWritesNothingMore", "xd1", 1, entry + "1"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run =
        run_binary({.args = {sample_dropfile()}, .input = c.input, .timeout_seconds = 5});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, title_screen(kAnsiClear, credit_in(run.out)) + c.after_title)
        << printable(run.out);
  }
}

// The caller's side of standard output is gone while the input stays open:
// the failed write ends the run as a hang-up, not SIGPIPE, and the door does
// not go on to wait for a key.
TEST(DoorEntry, WriteToACallerWhoIsGoneEndsTheRun) {
  ScratchDir dir;
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::close(out[0]);
  const pid_t pid = spawn_door({.args = {sample_dropfile()}, .in = in[0], .out = out[1], .err = 2});
  ::close(in[0]);
  ::close(out[1]);
  int status = 0;
  pid_t done = 0;
  for (int tries = 0; tries < 1000 && done == 0; ++tries) {
    done = reap_door(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    kill_door_group(pid);
    reap_door(pid, &status);
    ADD_FAILURE() << "the door still waits after its write failed";
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
  ::close(in[1]);
}

}  // namespace trickleton::test
