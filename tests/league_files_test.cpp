// The league's sync in-process, on every system the door ships for: its files
// in a scratch game directory, as the system's own calls list, write, move
// and remove them (on Windows, under Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "door/door.h"
#include "door/league.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

// Builds a packet with the fields in the order the sync expects. Address, holder and comment are
// fixed, so tests vary only what decides a packet's fate: the league, the board, the time sent and
// the distance.
std::string packet(const std::string& board, int sent, int distance, const std::string& league) {
  return "TRICKLETON LEAGUE PACKET 1\nleague: " + league + "\nboard: " + board +
         "\naddress: 2:1/9\nsent: " + std::to_string(sent) +
         "\ndistance: " + std::to_string(distance) + "\nholder: Gus\ncomment: Hi\n";
}

TEST(LeagueFiles, ASyncSendsTakesSetsAsideAndReplacesItsTable) {
  ScratchDir dir;
  // CR LF line ends and the slash after out2 are deliberate: both must be read as if plain. A
  // repeated outbound adds a directory rather than replacing the first.
  write_file(dir.file("league.cfg"),
             "league = Files\r\nboard = Alpha\r\noutbound = out\r\noutbound = out2/\r\n"
             "inbound = in\r\n");
  for (const char* sub : {"out", "out2", "in"}) std::filesystem::create_directory(dir.file(sub));
  write_file(dir.file("best.trk"), image(42, "Far", "Night Owl"));
  // One packet for each fate: a.tlp is of this league and is taken, b.tlp names another league and
  // stays, and c.tlp is no packet, so it gains .bad and alone makes the sync return
  // kExitLeagueSetAside.
  write_file(dir.file("in/a.tlp"), packet("Gamma", 100, 30, "Files"));
  write_file(dir.file("in/b.tlp"), packet("Delta", 100, 30, "Other"));
  write_file(dir.file("in/c.tlp"), "junk");
  const FixedClock clock(1798761600);
  EXPECT_EQ(run_league_sync(clock), kExitLeagueSetAside);
  EXPECT_EQ(directory_entries(dir.file("in")), (std::set<std::string>{"b.tlp", "c.tlp.bad"}));
  const std::set<std::string> sent = directory_entries(dir.file("out"));
  ASSERT_EQ(sent.size(), 1u);
  // Both outbounds must hold the packet under the same name.
  EXPECT_EQ(directory_entries(dir.file("out2")), sent);
  const std::string name = *sent.begin();
  EXPECT_EQ(read_file(dir.file("out/" + name)),
            "TRICKLETON LEAGUE PACKET 1\nleague: Files\nboard: Alpha\naddress:\n"
            "sent: 1798761600\ndistance: 42\nholder: Night Owl\ncomment: Far\n");
  const std::string table = read_file(dir.file("league.tbl"));
  EXPECT_NE(table.find("board: Gamma\n"), std::string::npos) << table;

  // A newer packet of Gamma: the table is replaced, whole, by the new one.
  write_file(dir.file("in/a.tlp"), packet("Gamma", 200, 35, "Files"));
  // The status is normal this time because c.tlp.bad is not picked up again, and b.tlp, still
  // there, is no error. Gamma's 200 is later than the 100 in the table, so distance 35 replaces
  // 30.
  EXPECT_EQ(run_league_sync(clock), kExitNormal);
  const std::string newer = read_file(dir.file("league.tbl"));
  EXPECT_NE(newer.find("distance: 35\n"), std::string::npos) << newer;
  // The exact listing also shows that no private file is left beside the table, while the lock
  // file stays.
  EXPECT_EQ(directory_entries(dir.path()),
            (std::set<std::string>{"best.trk", "in", "league.cfg", "league.lck", "league.tbl",
                                   "out", "out2"}));
  EXPECT_EQ(read_file(dir.file("best.trk")), image(42, "Far", "Night Owl"));
}

// A packet written sweeps the private files of its name that killed syncs
// left in that outbound, once over a minute older than it; nothing else.
TEST(LeagueFiles, APacketSweepsItsOldLeftoversBesideIt) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  ScratchDir dir;
  write_file(dir.file("league.cfg"),
             "league = Files\nboard = Alpha\noutbound = out\noutbound = out2/\ninbound = in\n");
  for (const char* sub : {"out", "out2", "in"}) fs::create_directory(dir.file(sub));
  write_file(dir.file("best.trk"), image(42, "Far", "Night Owl"));
  const FixedClock clock(1798761600);
  // This first sync is run to learn the packet's name, which the leftovers below must carry. The
  // later packet reuses that name.
  ASSERT_EQ(run_league_sync(clock), kExitNormal);
  const std::set<std::string> sent = directory_entries(dir.file("out"));
  ASSERT_EQ(sent.size(), 1u);
  const std::string name = *sent.begin();
  const std::string old_one = "." + name + ".OTHERBOX.2.70.new";
  const std::string young_one = "." + name + ".OTHERBOX.2.30.new";
  for (const char* sub : {"out", "out2"}) {
    // The ages fall on either side of the one-minute limit: 70s is swept, 30s is kept. The third
    // file is old enough but carries another name, so only its name saves it.
    for (const auto& [leftover, age] : {std::pair{old_one, 70s}, std::pair{young_one, 30s},
                                        std::pair{std::string(".other.new"), 70s}}) {
      const std::string path = dir.file(std::string(sub) + "/" + leftover);
      write_file(path, "left behind");
      // Ages are taken back from the file's own write time, since the fixed clock given to the
      // sync does not set the filesystem's times.
      fs::last_write_time(path, fs::last_write_time(path) - age);
    }
  }
  // Without a changed record the second sync would send nothing, and so sweep nothing.
  write_file(dir.file("best.trk"), image(50, "Farther", "Night Owl"));
  EXPECT_EQ(run_league_sync(clock), kExitNormal);
  for (const char* sub : {"out", "out2"})
    EXPECT_EQ(directory_entries(dir.file(sub)),
              (std::set<std::string>{name, young_one, ".other.new"}))
        << sub;
}

TEST(LeagueFiles, AMissingInboundFails) {
  ScratchDir dir;
  // The outbound is the game directory itself, which exists, so the missing inbound is the one
  // directory at fault.
  write_file(dir.file("league.cfg"),
             "league = Files\nboard = Alpha\noutbound = .\ninbound = none\n");
  const FixedClock clock(1798761600);
  EXPECT_EQ(run_league_sync(clock), kExitLeagueFailed);
  EXPECT_FALSE(file_exists(dir.file("league.tbl")));
}

}  // namespace
}  // namespace trickleton::test
