// --bulletin through the real door: the record for a board's own screens,
// written as the next caller's first attempt shows it, with best.trk read as
// the game reads it and nothing created or changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door_screens.h"
#include "pipe_door.h"
#include "pty.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::string_literals;

// The record step's text from its first line to the end of the comment's.
std::string record_text(int score, const std::string& holder, const std::string& comment) {
  return crlf("Current High Score : \n" + holder + " pissing in at " + std::to_string(score) +
              " meters!\n\nHe had This to say about his victory:\n" + comment + "\n");
}

const std::string kDefaultText = record_text(10, "Zanthor", kDefaultComment);

HighScoreRecord record(int score, const std::string& comment, const std::string& holder) {
  return record_of(image(score, comment, holder));
}

std::string sample_dropfile() {
  return source_dir() + "/samples/CHAIN.TXT";
}

// What the door shows after its first attempt: a call that plays one attempt
// with an unspent build, arc 0, and hangs up at the pause after it.
std::string first_attempt_shows(const std::string& dir) {
  const RunResult call =
      run_binary({.args = {sample_dropfile()}, .input = " p0\r", .cwd = dir, .timeout_seconds = 5});
  const std::size_t from = call.out.find("Current High Score : ");
  const std::size_t to = call.out.find("[Press a Key]", from);
  if (from == std::string::npos || to == std::string::npos) return "(no record shown)";
  return call.out.substr(from, to - from);
}

TEST(Bulletin, ShowsTheRecordAsTheNextCallerSeesIt) {
  struct Case {
    const char* name;
    const char* file_name;  // nullptr: no file
    std::string bytes;
    std::string expected;
    // The score is out of an unspent build's reach, so the door's first
    // attempt shows the record too, and must show the same.
    bool as_the_game_shows;
  };
  const std::string odd = "a\rb\nc\fd";
  const std::string full_comment(160, 'c');  // no terminator in either text
  const std::string full_holder(40, 'h');
  const Case cases[] = {
      {"no file", nullptr, "", kDefaultText, false},
      {"the default record", "best.trk", file_form(record(10, kDefaultComment, "Zanthor")),
       kDefaultText, false},
      {"a comment with CR, LF and a form feed", "best.trk",
       file_form(record(500, odd, "Night Owl")), record_text(500, "Night Owl", odd), true},
      {"an old install's BEST.TRK", "BEST.TRK", file_form(record(321, "Old", "Sysop")),
       record_text(321, "Sysop", "Old"), true},
      {"a short file: what it lacks is zero", "best.trk", "\xc8", record_text(200, "", ""), true},
      {"texts that fill their fields, and bytes behind the record", "best.trk",
       image(30000, full_comment, full_holder) + "behind",
       record_text(30000, full_holder, full_comment), true},
      {"a lone CR is itself, CR LF a line feed", "best.trk",
       image(-2, "", "x").substr(0, 2) + "one\r\rtwo\r\nthree",
       record_text(-2, "", "one\r\rtwo\nthree"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.file_name != nullptr) write_file(dir.file(c.file_name), c.bytes);
    const RunResult run = run_binary({.args = {"--bulletin"}, .timeout_seconds = 5});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.expected) << printable(run.out);
    if (c.file_name == nullptr) {
      EXPECT_TRUE(directory_entries(dir.path()).empty()) << "the bulletin created a file";
    } else {
      EXPECT_EQ(read_file(dir.file(c.file_name)), c.bytes) << "the bulletin changed the file";
      EXPECT_EQ(directory_entries(dir.path()).size(), 1u);
    }
    if (c.as_the_game_shows) {
      EXPECT_EQ(first_attempt_shows(dir.path()), run.out);
    }
  }
}

// A bulletin needs no dropfile and takes none: every other argument, a
// dropfile's path or an option, even one the door would refuse, leaves it as
// it is.
TEST(Bulletin, OtherArgumentsChangeNothing) {
  ScratchDir dir;
  write_file(dir.file("best.trk"), file_form(record(77, "Hi", "Night Owl")));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bulletin"},
        {sample_dropfile(), "--bulletin", "--bogus"},
        {"--idle=5", "--log=calls.log", "--bulletin", "more"},
        {"--bogus", "--idle=x", "--log=", "--bulletin"},
        // Only before it do these answer first.
        {"--bulletin", "--help"},
        {"--bulletin", "--version"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const RunResult run = run_binary({.args = args, .input = "q", .timeout_seconds = 5});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, record_text(77, "Night Owl", "Hi")) << printable(run.out);
  }
  EXPECT_EQ(directory_entries(dir.path()), (std::set<std::string>{"best.trk"}));
}

// A best.trk that is there but cannot be read: the default record, and the
// sysop is told why.
TEST(Bulletin, UnreadableFileGivesTheDefaultAndALineToTheSysop) {
  struct Case {
    const char* name;
    bool directory;  // else a file nobody may read, read by nobody
    std::string err;
  };
  const Case cases[] = {
      {"a directory named best.trk", true, "trickleton: cannot read best.trk: Is a directory\n"},
      {"a file without read permission", false,
       "trickleton: cannot read best.trk: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.directory) {
      ASSERT_EQ(::mkdir(dir.file("best.trk").c_str(), 0755), 0);
    } else {
      write_file(dir.file("best.trk"), file_form(record(500, "Hidden", "Nobody")));
      ASSERT_EQ(::chmod(dir.file("best.trk").c_str(), 0), 0);
    }
    const RunResult run =
        run_binary({.args = {"--bulletin"}, .timeout_seconds = 5, .drop_privileges = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, kDefaultText) << printable(run.out);
  }
}

// Another node storing a record holds the exclusive lock for a moment: the
// bulletin waits for it, as an attempt does, and never shows a half-written
// record.
TEST(Bulletin, WaitsForTheLockOfANodeStoringARecord) {
  ScratchDir dir;
  write_file(dir.file("best.trk"), file_form(record(12, "Old one", "Zanthor")));
  const int fd = ::open(dir.file("best.trk").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  PipeDoor door({.args = {"--bulletin"}, .cwd = dir.path()});
  EXPECT_FALSE(door.read_available(500)) << printable(door.output());
  EXPECT_TRUE(door.running());
  write_file(dir.file("best.trk"), file_form(record(99, "New one", "Night Owl")));
  ::close(fd);  // drops the lock
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(door.output(), record_text(99, "Night Owl", "New one")) << printable(door.output());
}

// Run from a board's menu on the caller's own terminal, the bulletin leaves
// the terminal in its mode: the line's own output processing still turns each
// LF into CR LF.
TEST(Bulletin, LeavesTheTerminalAsItIs) {
  ScratchDir dir;
  PtyDoor pty({.args = {"--bulletin"}, .cwd = dir.path()});
  ASSERT_TRUE((pty.initial_settings().c_oflag & (OPOST | ONLCR)) == (OPOST | ONLCR));
  EXPECT_EQ(pty.wait_exit(5000), 0);
  std::string expected;
  for (const char c : kDefaultText) expected += c == '\n' ? "\r\n"s : std::string(1, c);
  EXPECT_EQ(pty.output(), expected) << printable(pty.output());
}

}  // namespace
}  // namespace trickleton::test
