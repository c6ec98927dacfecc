// The league through the real door: --league-sync between game directories,
// with packets carried from one board's outbound to another's inbound by
// hand, as the boards' mailer carries them; --league-bulletin on the table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "door_screens.h"
#include "pipe_door.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kFirstSync = 1798761600;  // 2027-01-01 00:00:00 UTC

// A game directory with its league.cfg, and its outbound and inbound
// directories inside it.
struct Board {
  std::string dir;
  std::string name;

  Board(const std::string& root, const std::string& board_name,
        const std::string& league = "Test League")
      : dir(root + "/" + board_name), name(board_name) {
    fs::create_directories(dir + "/out");
    fs::create_directories(dir + "/in");
    write_file(dir + "/league.cfg", "# the league\nleague = " + league + "\nboard = " + board_name +
                                        "\noutbound = out\ninbound = in\n");
  }
  std::string file(const std::string& name_in_dir) const { return dir + "/" + name_in_dir; }
  void set_record(int score, const std::string& comment, const std::string& holder) const {
    write_file(file("best.trk"), image(score, comment, holder));
  }
  // With `kill_at` above 0, the probe kills the door before that change.
  RunResult sync(std::time_t at = kFirstSync, int kill_at = 0) const {
    std::vector<std::string> prefix = kill_at > 0
                                          ? frozen_clock_env(clock_at(at), {TRICKLETON_PROBE})
                                          : frozen_clock_env(clock_at(at));
    if (kill_at > 0)
      prefix.insert(prefix.begin() + 1, "TRICKLETON_PROBE_KILL_AT=" + std::to_string(kill_at));
    return run_binary(
        {.args = {"--league-sync"}, .cwd = dir, .prefix = prefix, .timeout_seconds = 10});
  }
  RunResult bulletin() const {
    return run_binary({.args = {"--league-bulletin"}, .cwd = dir, .timeout_seconds = 10});
  }
  std::set<std::string> outbound() const { return directory_entries(file("out")); }
  std::set<std::string> inbound() const { return directory_entries(file("in")); }
  std::string table() const { return read_file(file("league.tbl")); }
};

// What the mailer does: every file of `from`'s outbound moved to `to`'s inbound.
void carry(const Board& from, const Board& to) {
  for (const std::string& name : from.outbound())
    fs::rename(from.file("out/" + name), to.file("in/" + name));
}

std::string packet(const std::string& board, std::time_t sent, int distance,
                   const std::string& holder, const std::string& comment,
                   const std::string& league = "Test League") {
  return "TRICKLETON LEAGUE PACKET 1\nleague: " + league + "\nboard: " + board +
         "\naddress:\nsent: " + std::to_string(sent) + "\ndistance: " + std::to_string(distance) +
         "\nholder: " + holder + "\ncomment: " + comment + "\n";
}

// `text` with the value of each "sent:" line left out.
std::string without_sent_times(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    out += line.starts_with("sent: ") ? "sent: *\n" : line;
    at = end;
  }
  return out;
}

// A packet's or a table's text as the sync should have written it. A door
// that takes no preloads (the static one) runs on the real clock, so that
// its "sent:" times are the run's own and are left out of the comparison.
void expect_league_text(const std::string& actual, const std::string& expected) {
  if (door_takes_preloads())
    EXPECT_EQ(actual, expected);
  else
    EXPECT_EQ(without_sent_times(actual), without_sent_times(expected));
}

// The "sent:" time of a packet.
long long sent_time(const std::string& packet_text) {
  const std::size_t at = packet_text.find("\nsent: ");
  return at == std::string::npos ? -1 : std::stoll(packet_text.substr(at + 7));
}

std::string summary(int sent, int taken, int older, int other, int set_aside, int boards,
                    const std::string& league = "Test League") {
  return "trickleton: league " + league + ": " + std::to_string(sent) + " sent, " +
         std::to_string(taken) + " taken, " + std::to_string(older) + " older, " +
         std::to_string(other) + " of another league, " + std::to_string(set_aside) +
         " set aside; boards in the table: " + std::to_string(boards) + "\n";
}

TEST(League, ANewRecordIsSentOnceAndOnlyOnce) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  // The default record, or none, is nobody's: nothing goes out.
  EXPECT_EQ(alpha.sync().out, summary(0, 0, 0, 0, 0, 0));
  alpha.set_record(10, kDefaultComment, "Zanthor");
  EXPECT_EQ(alpha.sync().out, summary(0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(alpha.outbound().empty());

  const std::string best = image(42, "Right \\ over\nthe fence\x01", "Night Owl");
  write_file(alpha.file("best.trk"), best);
  const RunResult first = alpha.sync();
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, summary(1, 0, 0, 0, 0, 1));
  const std::set<std::string> sent = alpha.outbound();
  ASSERT_EQ(sent.size(), 1u);
  const std::string name = *sent.begin();
  EXPECT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(8), ".tlp");
  const std::string first_packet = read_file(alpha.file("out/" + name));
  expect_league_text(first_packet, packet("Alpha", kFirstSync, 42, "Night Owl",
                                          "Right \\\\ over\\x0athe fence\\x01"));
  EXPECT_EQ(read_file(alpha.file("best.trk")), best) << "the sync changed best.trk";

  // The mailer took it; the record has not changed since: nothing more.
  fs::remove(alpha.file("out/" + name));
  EXPECT_EQ(alpha.sync(kFirstSync + 60).out, summary(0, 0, 0, 0, 0, 1));
  EXPECT_TRUE(alpha.outbound().empty());

  // A new record, even one found in the same second, goes out later than the
  // last: the newest wins everywhere.
  alpha.set_record(50, "Better", "Night Owl");
  EXPECT_EQ(alpha.sync(kFirstSync).out, summary(1, 0, 0, 0, 0, 1));
  const std::string second_packet = read_file(alpha.file("out/" + name));
  expect_league_text(second_packet, packet("Alpha", kFirstSync + 1, 50, "Night Owl", "Better"));
  EXPECT_GT(sent_time(second_packet), sent_time(first_packet));
}

TEST(League, EachBoardShowsTheOthersRecordBestFirst) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  const Board beta(root.path(), "Beta");
  alpha.set_record(42, "Over the fence", "Night Owl");
  beta.set_record(77, "", "Bob");
  EXPECT_EQ(alpha.sync().status, 0);
  EXPECT_EQ(beta.sync().status, 0);
  carry(alpha, beta);
  carry(beta, alpha);
  for (const Board* board : {&alpha, &beta}) {
    const RunResult run = board->sync(kFirstSync + 10);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, summary(0, 1, 0, 0, 0, 2));
    EXPECT_TRUE(board->inbound().empty()) << "a packet taken stays to be read again";
    const RunResult shown = board->bulletin();
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out, crlf("League High Scores : Test League\n\n"
                              " 1. Beta\n    Bob pissing in at 77 meters!\n    \n\n"
                              " 2. Alpha\n    Night Owl pissing in at 42 meters!\n"
                              "    Over the fence\n\n"))
        << printable(shown.out);
  }
  expect_league_text(alpha.table(),
                     "TRICKLETON LEAGUE TABLE 1\nleague: Test League\n"
                     "\nboard: Alpha\naddress:\nsent: 1798761600\ndistance: 42\n"
                     "holder: Night Owl\ncomment: Over the fence\n"
                     "\nboard: Beta\naddress:\nsent: 1798761600\ndistance: 77\n"
                     "holder: Bob\ncomment:\n");
}

TEST(League, ABulletinBeforeAnySyncShowsNoBoard) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  const RunResult shown = alpha.bulletin();
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out,
            crlf("League High Scores : Test League\n\nNo board has a record in the league yet.\n"));
  EXPECT_EQ(directory_entries(alpha.dir), (std::set<std::string>{"in", "league.cfg", "out"}));
}

// Either bulletin onto a full disk: a line to the sysop naming it, and 1.
TEST(League, ABulletinThatCannotBeWrittenSaysSo) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  alpha.set_record(42, "Far", "Night Owl");
  ASSERT_EQ(alpha.sync().status, 0);
  const std::vector<std::string> onto_full_disk = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  for (const char* name : {"bulletin", "league bulletin"}) {
    SCOPED_TRACE(name);
    const std::string option = std::string(name) == "bulletin" ? "--bulletin" : "--league-bulletin";
    const RunResult run = run_binary(
        {.args = {option}, .cwd = alpha.dir, .prefix = onto_full_disk, .timeout_seconds = 10});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "trickleton: cannot write the " + std::string(name) + "\n");
  }
}

// Packets in the inbound, taken in one sync: what each does to the table,
// and what becomes of its file.
TEST(League, InboundPacketsAreCheckedOneByOne) {
  const std::string good = packet("Gamma", 2000, 30, "Gus", "Hi");
  struct Case {
    const char* name;
    std::string bytes;
    const char* fate;  // "taken", "left", or the reason it was set aside
  };
  const Case cases[] = {
      {"a well-formed packet", good, "taken"},
      {"CR LF line ends, no last line end",
       "TRICKLETON LEAGUE PACKET 1\r\nleague: test league\r\nboard: Delta\r\naddress: 2:1/3\r\n"
       "sent: 5\r\ndistance: -3\r\nholder: \\x80\\xff\r\ncomment: a\\\\b",
       "taken"},
      {"another league's", packet("Gamma", 2000, 30, "Gus", "Hi", "Other League"), "left"},
      {"this board's own name, in another case", packet("ALPHA", 3000, 99, "Me", "Mine"),
       "it names this board"},
      {"another version", "TRICKLETON LEAGUE PACKET 2\n" + good.substr(27),
       "not a league packet of version 1"},
      {"empty", "", "not a league packet of version 1"},
      {"no league", "TRICKLETON LEAGUE PACKET 1\nleague:\n" + good.substr(47), "no league's name"},
      {"a board's name with a control byte", packet("Gam\\x01ma", 2000, 30, "Gus", "Hi"),
       "no board's name"},
      {"a board's name of 40", packet(std::string(40, 'b'), 2000, 30, "Gus", "Hi"),
       "no board's name"},
      {"a distance out of range", packet("Gamma", 2000, 32768, "Gus", "Hi"), "a bad distance"},
      {"a time with a sign",
       "TRICKLETON LEAGUE PACKET 1\nleague: Test League\nboard: Gamma\n"
       "address:\nsent: +2000\ndistance: 30\nholder: Gus\ncomment: Hi\n",
       "a bad time sent"},
      {"a holder of 40", packet("Gamma", 2000, 30, std::string(40, 'h'), "Hi"), "a bad holder"},
      {"a 0 in the holder", packet("Gamma", 2000, 30, "G\\x00s", "Hi"), "a bad holder"},
      {"a raw control byte in the comment", packet("Gamma", 2000, 30, "Gus", "H\ti"),
       "a bad comment"},
      {"an unknown escape", packet("Gamma", 2000, 30, "Gus", "\\n"), "a bad comment"},
      {"a comment of 160", packet("Gamma", 2000, 30, "Gus", std::string(160, 'c')),
       "a bad comment"},
      {"a line more", good + "extra: 1\n", "more after the comment"},
      {"fields out of order", "TRICKLETON LEAGUE PACKET 1\nboard: Gamma\nleague: Test League\n",
       "no league's name"},
      {"too long", good + std::string(2049 - good.size(), '\n'), "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir root;
    const Board alpha(root.path(), "Alpha");
    write_file(alpha.file("in/0001abcd.TLP"), c.bytes);
    // Files that are not packets are never touched.
    write_file(alpha.file("in/0001abcd.hr"), "partial");
    write_file(alpha.file("in/.hidden.tlp"), good);
    write_file(alpha.file("in/mail.pkt"), good);
    const RunResult run = alpha.sync();
    const std::string fate = c.fate;
    std::set<std::string> inbound{"0001abcd.hr", ".hidden.tlp", "mail.pkt"};
    if (fate == "taken") {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, summary(0, 1, 0, 0, 0, 1));
      EXPECT_NE(alpha.table().find("\n\nboard: "), std::string::npos);
    } else if (fate == "left") {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, summary(0, 0, 0, 1, 0, 0));
      inbound.insert("0001abcd.TLP");
      EXPECT_FALSE(file_exists(alpha.file("league.tbl")));
    } else {
      EXPECT_EQ(run.status, 4);
      EXPECT_EQ(run.err,
                "trickleton: league: set aside 0001abcd.TLP as 0001abcd.TLP.bad: " + fate + "\n");
      EXPECT_EQ(run.out, summary(0, 0, 0, 0, 1, 0));
      inbound.insert("0001abcd.TLP.bad");
      EXPECT_EQ(read_file(alpha.file("in/0001abcd.TLP.bad")), c.bytes);
      EXPECT_FALSE(file_exists(alpha.file("league.tbl")));
    }
    EXPECT_EQ(alpha.inbound(), inbound);
    EXPECT_EQ(read_file(alpha.file("in/mail.pkt")), good);
  }
}

TEST(League, TheNewestPacketOfABoardWins) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  write_file(alpha.file("in/a.tlp"), packet("Gamma", 2000, 30, "Gus", "Newer"));
  write_file(alpha.file("in/b.tlp"), packet("gamma", 1000, 90, "Old", "Older"));
  write_file(alpha.file("in/c.tlp"), packet("Delta", 1500, 20, "Dee", "Only"));
  const RunResult run = alpha.sync();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, summary(0, 2, 1, 0, 0, 2));
  const std::string table = alpha.table();
  EXPECT_NE(table.find("comment: Newer\n"), std::string::npos) << table;
  EXPECT_EQ(table.find("Older"), std::string::npos) << table;
  EXPECT_TRUE(alpha.inbound().empty());

  // Later, an older packet of Gamma, and one as old as the one kept: nothing
  // changes, not a byte of the table, and both are gone.
  write_file(alpha.file("in/d.tlp"), packet("Gamma", 1999, 99, "Late", "Late"));
  write_file(alpha.file("in/e.tlp"), packet("Gamma", 2000, 98, "Same", "Same"));
  EXPECT_EQ(alpha.sync().out, summary(0, 0, 2, 0, 0, 2));
  EXPECT_EQ(alpha.table(), table);
  EXPECT_TRUE(alpha.inbound().empty());
}

// More packets than one round of a sync takes, other leagues' among them:
// every packet of this league is taken once, in order, and the others stay.
TEST(League, AnInboundOfManyRoundsIsTakenWhole) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  std::set<std::string> others;
  std::map<std::string, int> newest;  // board: the index of its last packet
  int ours = 0;
  for (int i = 0; i < 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%04d.tlp", i);
    const std::string index = std::to_string(i);
    if (i % 3 == 0) {
      others.insert(name);
      write_file(alpha.file("in/") + name, packet("Other", 1000 + i, 1, "O", index, "Far Away"));
      continue;
    }
    const std::string board = "B" + std::to_string(ours++ % 150);
    newest[board] = i;
    write_file(alpha.file("in/") + name, packet(board, 1000 + i, i % 100, "H", index));
  }
  const RunResult run = alpha.sync();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, summary(0, 400, 0, 200, 0, 150));
  EXPECT_EQ(alpha.inbound(), others);
  const std::string table = alpha.table();
  for (const auto& [board, i] : newest) {
    const std::string entry = "\nboard: " + board +
                              "\naddress:\nsent: " + std::to_string(1000 + i) +
                              "\ndistance: " + std::to_string(i % 100) +
                              "\nholder: H\ncomment: " + std::to_string(i) + "\n";
    EXPECT_NE(table.find(entry), std::string::npos) << board;
  }
}

TEST(League, BadSettingsFailWithALine) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no league.cfg
    std::string err;
  };
  const Case cases[] = {
      {"no settings", nullptr,
       "trickleton: league: cannot read league.cfg: No such file or directory\n"},
      {"no inbound", "league = L\nboard = B\noutbound = out\n",
       "trickleton: league.cfg sets no inbound\n"},
      {"an unknown key", "league = L\nboard = B\nbord = C\n",
       "trickleton: league.cfg line 3: unknown setting\n"},
      {"a board twice", "board = B\nboard = C\n", "trickleton: league.cfg line 2: set twice\n"},
      {"a line without =", "league L\n",
       "trickleton: league.cfg line 1: not of the form key = value\n"},
      {"a league's name too long", "league = 0123456789012345678901234567890123456789\n",
       "trickleton: league.cfg line 1: a name is 1 to 39 printable ASCII characters (the address "
       "0 to 39)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.settings != nullptr) write_file(dir.file("league.cfg"), c.settings);
    for (const char* option : {"--league-sync", "--league-bulletin"}) {
      const RunResult run = run_binary({.args = {option}, .timeout_seconds = 10});
      EXPECT_EQ(run.status, 5);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(run.out, "");
    }
  }
}

// A sync waits while another holds the league's lock, then goes on with
// what the other left: two at once lose nothing.
TEST(League, ASyncWaitsForAnother) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  write_file(alpha.file("league.lck"), "");
  const int fd = ::open(alpha.file("league.lck").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  PipeDoor door({.args = {"--league-sync"}, .cwd = alpha.dir});
  EXPECT_FALSE(door.read_available(500)) << printable(door.output());
  EXPECT_TRUE(door.running());
  write_file(alpha.file("in/a.tlp"), packet("Gamma", 2000, 30, "Gus", "Hi"));
  ::close(fd);
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(door.output(), summary(0, 1, 0, 0, 0, 1));
}

// The league's options, as --bulletin, take no dropfile and ignore every other
// argument; only --help or --version before them, or "--", come first.
TEST(League, TheLeagueOptionsIgnoreOtherArguments) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  write_file(alpha.file("in/a.tlp"), packet("Gamma", 2000, 30, "Gus", "Hi"));
  const std::string sample = source_dir() + "/samples/CHAIN.TXT";
  const RunResult sync =
      run_binary({.args = {sample, "--idle=x", "--league-sync", "--bogus"}, .cwd = alpha.dir});
  EXPECT_EQ(sync.status, 0);
  EXPECT_EQ(sync.out, summary(0, 1, 0, 0, 0, 1));
  const RunResult shown =
      run_binary({.args = {"--bogus", "--league-bulletin", "--league-sync"}, .cwd = alpha.dir});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out.substr(0, 34), crlf("League High Scores : Test League\n"));
  EXPECT_EQ(run_binary({.args = {"--help", "--league-sync"}, .cwd = alpha.dir}).out.substr(0, 17),
            "Usage: trickleton");
  EXPECT_EQ(run_binary({.args = {"--", "--league-sync"}, .cwd = alpha.dir}).status, 3);
}

// A call is the same, byte for byte, in a game directory that is in a league:
// it never reads the league's files, nor writes them.
TEST(League, ACallIsAsItIsWithoutALeague) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  write_file(alpha.file("in/a.tlp"), packet("Gamma", 2000, 30, "Gus", "Hi"));
  ASSERT_EQ(alpha.sync().status, 0);
  const std::string plain = root.path() + "/plain";
  fs::create_directory(plain);
  const std::string sample = source_dir() + "/samples/CHAIN.TXT";
  const std::string table = alpha.table();
  // A record out of any attempt's reach, so that whatever the conditions the
  // call plays its three attempts, each through the record step, and ends.
  const std::string record = image(30000, "Beat this", "Old Champ");
  const auto call = [&](const std::string& dir) {
    write_file(dir + "/best.trk", record);
    return run_binary({.args = {sample},
                       .input = " p0\r 0\r 0\r ",
                       .cwd = dir,
                       .prefix = frozen_clock_env(kSeedOneClock),
                       .timeout_seconds = 10});
  };
  // A door on the real clock (the static one) may see the two calls in
  // different seconds, and so other conditions: those are played again.
  RunResult in_league = call(alpha.dir);
  RunResult alone = call(plain);
  for (int tries = 1; !door_takes_preloads() && in_league.out != alone.out && tries < 5; ++tries) {
    in_league = call(alpha.dir);
    alone = call(plain);
  }
  EXPECT_EQ(in_league.status, 0);
  EXPECT_EQ(alone.status, 0);
  EXPECT_NE(alone.out.find("Old Champ pissing in at 30000 meters!"), std::string::npos)
      << printable(alone.out);
  EXPECT_TRUE(alone.out.ends_with("Thanks for Playing the Trickleton!\r\n\r\n"))
      << printable(alone.out);
  EXPECT_EQ(in_league.out, alone.out);
  EXPECT_EQ(in_league.err, alone.err);
  EXPECT_EQ(read_file(alpha.file("best.trk")), record);
  EXPECT_EQ(read_file(plain + "/best.trk"), record);
  EXPECT_EQ(alpha.table(), table);
  EXPECT_EQ(directory_entries(plain), (std::set<std::string>{"best.trk"}));
}

// A packet the sync may not read is set aside as a bad one is; the others
// are taken.
TEST(League, AnUnreadablePacketIsSetAside) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the sync as another user";
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  for (const std::string& dir : {root.path(), alpha.dir, alpha.file("in"), alpha.file("out")})
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  write_file(alpha.file("in/a.tlp"), packet("Gamma", 2000, 30, "Gus", "Hi"));
  write_file(alpha.file("in/b.tlp"), packet("Delta", 2000, 30, "Dee", "Hi"));
  ASSERT_EQ(::chmod(alpha.file("in/a.tlp").c_str(), 0), 0);
  const RunResult run = run_binary({.args = {"--league-sync"},
                                    .cwd = alpha.dir,
                                    .timeout_seconds = 10,
                                    .drop_privileges = true});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err,
            "trickleton: league: set aside a.tlp as a.tlp.bad: unreadable: Permission denied\n");
  EXPECT_EQ(run.out, summary(0, 1, 0, 0, 1, 1));
  EXPECT_EQ(alpha.inbound(), (std::set<std::string>{"a.tlp.bad"}));
}

// A sync killed before its packet's move leaves the private file in the
// outbound. The next packet sent there removes those over a minute older than
// itself, by the filesystem's clock, and only those.
TEST(League, APacketSentSweepsOnlyItsOwnLeftoversOverAMinuteOld) {
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  alpha.set_record(42, "First", "Night Owl");
  ASSERT_EQ(alpha.sync().status, 0);
  ASSERT_EQ(alpha.outbound().size(), 1u);
  const std::string name = *alpha.outbound().begin();
  struct Leftover {
    std::string name;
    int age_seconds;
    bool kept;
  };
  const Leftover leftovers[] = {
      {"." + name + ".OTHERBOX.2.70.new", 70, false},
      {"." + name + ".OTHERBOX.2.30.new", 30, true},
      // Other programs' files.
      {"." + name + ".new", 70, true},
      {".binkd.lock", 70, true},
      {".0badf00d.tlp.OTHERBOX.2.70.new", 70, true},
  };
  std::set<std::string> expected{name};
  for (const Leftover& leftover : leftovers) {
    const std::string path = alpha.file("out/" + leftover.name);
    write_file(path, "left behind");
    const timespec at{std::time(nullptr) - leftover.age_seconds, 0};
    const timespec times[2] = {at, at};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    if (leftover.kept) expected.insert(leftover.name);
  }
  // Nothing to send: nothing is swept.
  EXPECT_EQ(alpha.sync(kFirstSync + 60).out, summary(0, 0, 0, 0, 0, 1));
  EXPECT_EQ(alpha.outbound().size(), std::size(leftovers) + 1);
  alpha.set_record(50, "Second", "Night Owl");
  const RunResult run = alpha.sync(kFirstSync + 60);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, summary(1, 0, 0, 0, 0, 1));
  EXPECT_EQ(alpha.outbound(), expected);
}

void copy_tree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// Killed before each of its changes to a file, a sync leaves the table it
// found or the one it was making, whole; the next sync ends as one that was
// never stopped.
TEST(League, ASyncKilledAtEachStepLeavesAWholeTable) {
  if (!door_takes_preloads()) GTEST_SKIP() << "a static door takes no preload";
  ScratchDir root;
  const Board alpha(root.path(), "Alpha");
  alpha.set_record(42, "First", "Night Owl");
  write_file(alpha.file("in/g.tlp"), packet("Gamma", 2000, 30, "Gus", "Hi"));
  ASSERT_EQ(alpha.sync().status, 0);
  const std::string old_table = alpha.table();
  alpha.set_record(60, "Second", "Night Owl");
  write_file(alpha.file("in/g.tlp"), packet("Gamma", 3000, 35, "Gus", "Again"));
  write_file(alpha.file("in/d.tlp"), packet("Delta", 2500, 20, "Dee", "New"));
  write_file(alpha.file("in/x.tlp"), "not a packet");
  const std::string start = root.path() + "/start";
  copy_tree(alpha.dir, start);
  const RunResult whole = alpha.sync(kFirstSync + 100);
  ASSERT_EQ(whole.status, 4);
  const std::string new_table = alpha.table();
  ASSERT_NE(new_table, old_table);
  const std::set<std::string> outbound = alpha.outbound();
  const std::string packet_sent = read_file(alpha.file("out/" + *outbound.begin()));

  int kills = 0;
  for (int n = 1; n < 50; ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n));
    copy_tree(start, alpha.dir);
    const RunResult run = alpha.sync(kFirstSync + 100, n);
    if (run.status != 128 + SIGKILL) {
      EXPECT_EQ(run.status, 4);
      break;
    }
    ++kills;
    const std::string table = alpha.table();
    EXPECT_TRUE(table == old_table || table == new_table) << table;
    const RunResult again = alpha.sync(kFirstSync + 100);
    EXPECT_TRUE(again.status == 0 || again.status == 4) << again.err;
    EXPECT_EQ(alpha.table(), new_table);
    // A packet killed before its move leaves its private file, which no
    // inbound takes for a packet.
    std::set<std::string> sent = alpha.outbound();
    std::erase_if(sent, [](const std::string& name) { return name[0] == '.'; });
    EXPECT_EQ(sent, outbound);
    EXPECT_EQ(read_file(alpha.file("out/" + *outbound.begin())), packet_sent);
    EXPECT_EQ(alpha.inbound(), (std::set<std::string>{"x.tlp.bad"}));
  }
  // The packet's write and move, the set-aside, the table's write and move,
  // two removals.
  EXPECT_GE(kills, 7);
}

}  // namespace
}  // namespace trickleton::test
