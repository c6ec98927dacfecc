// How the door clears the caller's screen, through the real binary: a form
// feed, or, when the dropfile it read says the caller has ANSI, ESC [2J ESC [H,
// which every ANSI terminal clears on (most take a form feed as a line feed).
// Each kind of dropfile keeps that flag on a line of its own. The socket's side
// is in socket_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door_screens.h"
#include "pty.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

// A dropfile of `count` CR LF lines, "0" but for the caller's name and the
// line given.
std::string dropfile(int count, int name_line, int line, const std::string& text) {
  std::string bytes;
  for (int n = 1; n <= count; ++n)
    bytes += (n == line ? text : n == name_line ? "Night Owl" : "0") + "\r\n";
  return bytes;
}

std::string chain_txt(const std::string& line_14) {
  return dropfile(21, 2, 14, line_14);
}
std::string door32_sys(const std::string& line_10) {
  return dropfile(11, 7, 10, line_10);
}
std::string door_sys(const std::string& line_20) {
  return dropfile(31, 10, 20, line_20);
}
std::string dorinfo_def(const std::string& line_10) {
  return dropfile(13, 7, 10, line_10);
}

std::string fixture(const std::string& board_and_name) {
  return read_file(source_dir() + "/tests/fixtures/dropfiles/" + board_and_name);
}

// The title, one menu pass, Q and the closing: three clears, no clock.
std::string quick_call(const std::string& clear, const std::string& credit) {
  return title_screen(clear, credit) + pause_wiped() + menu_screen(clear, 50) + crlf("Q\n") +
         closing_screen(clear);
}

TEST(ScreenClear, TheDropfileSaysWhetherTheCallerHasAnsi) {
  struct Case {
    const char* name;
    const char* file;  // its name says its kind
    std::string bytes;
    bool ansi;
  };
  const Case cases[] = {
      {"CHAIN.TXT line 14 1", "CHAIN.TXT", chain_txt("1"), true},
      {"CHAIN.TXT line 14 blank then 1", "CHAIN.TXT", chain_txt(" 1"), true},
      {"CHAIN.TXT line 14 01", "CHAIN.TXT", chain_txt("01"), true},
      {"CHAIN.TXT line 14 1x: the number ends at the x", "CHAIN.TXT", chain_txt("1x"), true},
      {"CHAIN.TXT line 14 65537: 1 in 16 bits", "CHAIN.TXT", chain_txt("65537"), true},
      {"CHAIN.TXT line 14 0", "CHAIN.TXT", chain_txt("0"), false},
      {"CHAIN.TXT line 14 2", "CHAIN.TXT", chain_txt("2"), false},
      {"CHAIN.TXT line 14 empty", "CHAIN.TXT", chain_txt(""), false},
      {"CHAIN.TXT of 13 lines", "CHAIN.TXT", dropfile(13, 2, 0, ""), false},
      {"DOOR32.SYS emulation 0, ASCII", "DOOR32.SYS", door32_sys("0"), false},
      {"DOOR32.SYS emulation 1, ANSI", "DOOR32.SYS", door32_sys("1"), true},
      {"DOOR32.SYS emulation 2, Avatar", "DOOR32.SYS", door32_sys("2"), false},
      {"DOOR32.SYS emulation 3, RIP", "DOOR32.SYS", door32_sys("3"), true},
      {"DOOR32.SYS emulation 4, Max Graphics", "DOOR32.SYS", door32_sys("4"), true},
      {"DOOR32.SYS emulation 5", "door32.sys", door32_sys("5"), false},
      {"DOOR32.SYS of 9 lines", "door32.sys", dropfile(9, 7, 0, ""), false},
      {"DOOR.SYS GR", "DOOR.SYS", door_sys("GR"), true},
      {"DOOR.SYS gr", "DOOR.SYS", door_sys("gr"), true},
      {"DOOR.SYS Gr with blanks around", "door.sys", door_sys(" \tGr  "), true},
      {"DOOR.SYS NG", "DOOR.SYS", door_sys("NG"), false},
      {"DOOR.SYS 7E", "DOOR.SYS", door_sys("7E"), false},
      {"DOOR.SYS GRX", "DOOR.SYS", door_sys("GRX"), false},
      {"DOOR.SYS G R", "DOOR.SYS", door_sys("G R"), false},
      {"DOOR.SYS of 19 lines", "DOOR.SYS", dropfile(19, 10, 0, ""), false},
      {"DORINFO1.DEF graphics 0", "DORINFO1.DEF", dorinfo_def("0"), false},
      {"DORINFO1.DEF graphics 1", "DORINFO1.DEF", dorinfo_def("1"), true},
      {"DORINFO1.DEF graphics 2", "DORINFO1.DEF", dorinfo_def("2"), true},
      {"DORINFO1.DEF graphics 3", "DORINFO1.DEF", dorinfo_def("3"), false},
      {"DORINFO3.DEF of 9 lines", "DORINFO3.DEF", dropfile(9, 7, 0, ""), false},
      // Every board's own file, as it wrote it for an ANSI caller.
      {"Synchronet CHAIN.TXT", "CHAIN.TXT", fixture("synchronet/CHAIN.TXT"), true},
      {"Synchronet DOOR32.SYS", "DOOR32.SYS", fixture("synchronet/DOOR32.SYS"), true},
      {"Synchronet DOOR.SYS", "DOOR.SYS", fixture("synchronet/DOOR.SYS"), true},
      {"Synchronet DORINFO1.DEF", "DORINFO1.DEF", fixture("synchronet/DORINFO1.DEF"), true},
      {"ENiGMA door32.sys", "door32.sys", fixture("enigma/door32.sys"), true},
      {"ENiGMA DOOR.SYS", "DOOR.SYS", fixture("enigma/DOOR.SYS"), true},
      {"ENiGMA DORINFO1.DEF", "DORINFO1.DEF", fixture("enigma/DORINFO1.DEF"), true},
      {"WWIV chain.txt", "chain.txt", fixture("wwiv/chain.txt"), true},
      {"WWIV door32.sys", "door32.sys", fixture("wwiv/door32.sys"), true},
      {"Magicka door32.sys", "door32.sys", fixture("magicka/door32.sys"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file(c.file), c.bytes);
    const RunResult run = run_binary({.args = {c.file}, .input = "xq", .timeout_seconds = 5});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, quick_call(c.ansi ? kAnsiClear : kFormFeed, credit_in(run.out)))
        << printable(run.out);
  }
}

// The flag comes from the file the door read: here the chain.txt it falls back
// to when the one named is not there.
TEST(ScreenClear, TheFallbackChainTxtSaysToo) {
  for (const bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI" : "no ANSI");
    ScratchDir dir;
    write_file(dir.file("chain.txt"), chain_txt(ansi ? "1" : "0"));
    const RunResult run =
        run_binary({.args = {"node7/DOOR32.SYS"}, .input = "xq", .timeout_seconds = 5});
    EXPECT_EQ(run.status, 0);
    const std::string screens =
        run.out.substr(std::min(run.out.size(), not_found_messages().size()));
    EXPECT_EQ(run.out,
              not_found_messages() + quick_call(ansi ? kAnsiClear : kFormFeed, credit_in(screens)))
        << printable(run.out);
  }
}

// A byte 12 in the stored record is the holder's and the comment's own text,
// not a clear: an ANSI caller gets it as it is, each time the record is shown.
TEST(ScreenClear, AFormFeedInTheStoredRecordGoesOutAsItIs) {
  ScratchDir dir;
  // No attempt comes near this score, whatever the clock draws.
  write_file(dir.file("best.trk"), image(30000, "Page\fbreak", "Form\fFeeder"));
  // Title, P, then arc 0 (an empty entry) and the pause, three times.
  const RunResult run = run_binary({.args = {source_dir() + "/samples/CHAIN.TXT"},
                                    .input = "xp\r \r \r ",
                                    .timeout_seconds = 5});
  EXPECT_EQ(run.status, 0);
  const std::string shown = crlf(
      "\n\nCurrent High Score : \n"
      "Form\fFeeder pissing in at 30000 meters!\n\n"
      "He had This to say about his victory:\nPage\fbreak\n");
  std::size_t records = 0;
  for (std::size_t at = run.out.find(shown); at != std::string::npos;
       at = run.out.find(shown, at + 1))
    ++records;
  EXPECT_EQ(records, 3u) << printable(run.out);
  // The record's two bytes 12, three times, and no other: the title, the one
  // menu pass and the closing cleared with ANSI's sequence.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\f'), 6) << printable(run.out);
  EXPECT_TRUE(run.out.starts_with(kAnsiClear + "\r\n\r\n\r\n"));
  EXPECT_TRUE(run.out.ends_with(closing_screen(kAnsiClear)));
}

// On a terminal, as a BBS starts a native door, the same bytes as on a pipe.
TEST(ScreenClear, OnATerminalToo) {
  for (const bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI" : "no ANSI");
    ScratchDir dir;
    write_file(dir.file("door32.sys"), door32_sys(ansi ? "1" : "0"));
    PtyDoor door({.args = {"door32.sys"}, .cwd = dir.path()});
    door.read_until("[Press a Key]", 3000);
    door.send("x");
    door.read_until("Your Command : ", 3000);
    door.send("q");
    EXPECT_EQ(door.wait_exit(), 0);
    const std::string& out = door.output();
    EXPECT_EQ(out, quick_call(ansi ? kAnsiClear : kFormFeed, credit_in(out))) << printable(out);
  }
}

}  // namespace
}  // namespace trickleton::test
