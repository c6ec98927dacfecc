// The dropfiles other boards write, DOOR32.SYS, DOOR.SYS and DORINFO*.DEF, as
// real boards wrote them (tests/fixtures/dropfiles) and in the forms those
// files do not show. What matters to every caller is the name a record claim
// stores, since every later caller sees it.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "door/door.h"
#include "door/dropfile.h"
#include "door_screens.h"
#include "record_bytes.h"
#include "session_model.h"
#include "support.h"
#if !defined(_WIN32)
#include "door_clock.h"
#endif

namespace trickleton::test {
namespace {

std::string fixture(const std::string& board_and_name) {
  return read_file(source_dir() + "/tests/fixtures/dropfiles/" + board_and_name);
}

#if !defined(_WIN32)  // the real door as a process
// A dropfile of `count` lines, LF-ended, with the given lines filled in.
std::string lines_with(int count, const std::vector<std::pair<int, std::string>>& filled,
                       const std::string& line_end = "\n") {
  std::vector<std::string> lines(static_cast<std::size_t>(count), "0");
  for (const auto& [number, text] : filled) lines.at(static_cast<std::size_t>(number - 1)) = text;
  std::string bytes;
  for (const std::string& line : lines) bytes += line + line_end;
  return bytes;
}

std::string with_line_ends(std::string bytes, const std::string& line_end) {
  std::string out;
  for (std::size_t at = 0; (at = bytes.find("\r\n")) != std::string::npos;)
    bytes.replace(at, 2, "\n");
  for (const char c : bytes) out += c == '\n' ? line_end : std::string(1, c);
  return out;
}

// The build and arc of the seed-1 worked example: attempt 1 reaches 11 meters
// and takes the default record of 10; attempts 2 and 3 only equal it.
const char* const kClaimingCall = " d10\ra20\rw10\rb10\rp40\rYes\r 40\r 40\r ";

// The same call up to the claim's comment, for a door whose clock runs: it
// starts from a record of -1 meters, which the first attempt beats whatever
// the second (no distance is below 0), and the line drops at the pause after.
const char* const kClaimAtAnySecond = " d10\ra20\rw10\rb10\rp40\rYes\r";

struct Claim {
  int status = -1;
  int status_wanted = -1;  // the call played as scripted
  std::string out;
  std::string holder;  // as stored in best.trk
};

// One whole call through the door with the dropfile at `path`, the record
// claimed.
Claim claim_with(const std::string& path) {
  DoorClock clock;
  if (!clock.frozen())
    write_file("best.trk", model::file_form(model::make_record(-1, "Beat me", "Nobody")));
  const RunResult run = clock.run({.args = {path},
                                   .input = clock.frozen() ? kClaimingCall : kClaimAtAnySecond,
                                   .timeout_seconds = 10});
  Claim claim;
  claim.status = run.status;
  claim.status_wanted = clock.frozen() ? kExitNormal : kExitCallerGone;
  claim.out = run.out;
  const HighScoreRecord stored = read_record(read_file("best.trk"));
  claim.holder = text_of(stored.holder);
  return claim;
}

// A dropfile of exactly `size` bytes: `count` lines as lines_with fills them,
// the last without its line end, so that it ends at the file's last byte, and
// line `padded` lengthened with x's to make up the size.
std::string sized(std::size_t size, int count,
                  const std::vector<std::pair<int, std::string>>& filled, int padded) {
  std::string bytes = lines_with(count, filled);
  bytes.pop_back();
  std::size_t at = 0;
  for (int n = 1; n < padded; ++n) at = bytes.find('\n', at) + 1;
  bytes.insert(at, std::string(size - bytes.size(), 'x'));
  return bytes;
}

#endif

TEST(DropfileKinds, ToldApartByTheFileNameInAnyCase) {
  struct Case {
    const char* path;
    DropfileKind kind;
  };
  const Case cases[] = {
      {"DOOR32.SYS", DropfileKind::door32_sys},
      {"/sbbs/node1/door32.sys", DropfileKind::door32_sys},
      {"Door32.Sys", DropfileKind::door32_sys},
      {"DOOR.SYS", DropfileKind::door_sys},
      {"node2/door.sys", DropfileKind::door_sys},
      {"DORINFO.DEF", DropfileKind::dorinfo},
      {"DORINFO1.DEF", DropfileKind::dorinfo},
      {"dorinfo3.def", DropfileKind::dorinfo},
      {"DORINFOA.DEF", DropfileKind::dorinfo},
      {"dorinfoz.DEF", DropfileKind::dorinfo},
      // Everything else is read as CHAIN.TXT, exactly as it always was.
      {"CHAIN.TXT", DropfileKind::chain_txt},
      {"chain.txt", DropfileKind::chain_txt},
      {"DORINFO10.DEF", DropfileKind::chain_txt},
      {"DORINFO_.DEF", DropfileKind::chain_txt},
      {"DORINFO1.TXT", DropfileKind::chain_txt},
      {"door32.sys.bak", DropfileKind::chain_txt},
      {"xdoor.sys", DropfileKind::chain_txt},
      {"door32.sys/CHAIN.TXT", DropfileKind::chain_txt},
      {"", DropfileKind::chain_txt},
  };
  for (const Case& c : cases) EXPECT_EQ(dropfile_kind(c.path), c.kind) << c.path;
}

#if defined(_WIN32)
// Windows boards write either slash, and may name a drive with no directory.
TEST(DropfileKinds, AWindowsPathEndsAtEitherSlashOrTheDrive) {
  struct Case {
    const char* path;
    DropfileKind kind;
  };
  const Case cases[] = {
      {"C:\\BBS\\NODE1\\DOOR32.SYS", DropfileKind::door32_sys},
      {"C:/bbs/node1/door.sys", DropfileKind::door_sys},
      {"D:dorinfo1.def", DropfileKind::dorinfo},
      {"C:\\DOOR32.SYS\\CHAIN.TXT", DropfileKind::chain_txt},
  };
  for (const Case& c : cases) EXPECT_EQ(dropfile_kind(c.path), c.kind) << c.path;
}
#endif

#if !defined(_WIN32)  // the real door as a process
TEST(DropfileKinds, ARecordClaimStoresTheNameTheBoardGave) {
  const std::string long_name(45, 'N');
  const std::string door_sys_31 = lines_with(31, {{10, "Night Owl"}});
  // A board with long fields: every line from 11 to 35 holds 44 characters,
  // which puts the alias on line 36 past the file's first 1 KiB.
  std::vector<std::pair<int, std::string>> long_fields{{10, "Olive Nightingale"},
                                                       {36, "Night Owl"}};
  for (int line = 11; line <= 35; ++line) long_fields.emplace_back(line, std::string(44, 'f'));
  // DOOR.SYS with the alias as its last line and the real name on line 10.
  const auto door_sys_ending_with = [](std::size_t size, const std::string& alias) {
    return sized(size, 36, {{10, "Olive Nightingale"}, {36, alias}}, 35);
  };
  struct Case {
    const char* name;
    const char* file;  // the name the door is given
    std::string bytes;
    std::string holder;
  };
  const Case cases[] = {
      // As the boards wrote them.
      {"Synchronet's CHAIN.TXT, upper-cased by the board", "CHAIN.TXT",
       fixture("synchronet/CHAIN.TXT"), "NIGHT OWL"},
      {"Synchronet's DOOR32.SYS", "DOOR32.SYS", fixture("synchronet/DOOR32.SYS"), "Night Owl"},
      {"Synchronet's DOOR.SYS holds its chat handle as the alias", "DOOR.SYS",
       fixture("synchronet/DOOR.SYS"), "Night Ow"},
      {"Synchronet's DORINFO1.DEF", "DORINFO1.DEF", fixture("synchronet/DORINFO1.DEF"),
       "NIGHT OWL"},
      {"ENiGMA's door32.sys", "door32.sys", fixture("enigma/door32.sys"), "Night Owl"},
      {"ENiGMA's DOOR.SYS: the alias, not the real name on line 10", "DOOR.SYS",
       fixture("enigma/DOOR.SYS"), "Night Owl"},
      {"ENiGMA's DORINFO1.DEF repeats the first name", "DORINFO1.DEF",
       fixture("enigma/DORINFO1.DEF"), "Night Night"},
      // What those files do not show.
      {"31-line DOOR.SYS has no alias: line 10", "DOOR.SYS", door_sys_31, "Night Owl"},
      {"DOOR.SYS with an empty alias: line 10", "DOOR.SYS",
       lines_with(52, {{10, "Night Owl"}, {36, ""}}), "Night Owl"},
      {"DORINFO with an empty last name", "DORINFO1.DEF",
       lines_with(13, {{7, "Night"}, {8, ""}}, "\r\n"), "Night"},
      {"DORINFO3.DEF of node 3", "DORINFO3.DEF", fixture("synchronet/DORINFO1.DEF"), "NIGHT OWL"},
      {"mixed-case Door32.Sys", "Door32.Sys", fixture("synchronet/DOOR32.SYS"), "Night Owl"},
      {"DOOR32.SYS with CR LF", "DOOR32.SYS",
       with_line_ends(fixture("synchronet/DOOR32.SYS"), "\r\n"), "Night Owl"},
      {"door32.sys with LF only", "door32.sys", with_line_ends(fixture("enigma/door32.sys"), "\n"),
       "Night Owl"},
      {"DOOR.SYS with lone CRs", "DOOR.SYS", with_line_ends(fixture("enigma/DOOR.SYS"), "\r"),
       "Night Owl"},
      {"DORINFO with lone CRs", "DORINFO1.DEF",
       with_line_ends(fixture("synchronet/DORINFO1.DEF"), "\r"), "NIGHT OWL"},
      {"a long name is stored as its first 39", "DOOR32.SYS", lines_with(11, {{7, long_name}}),
       long_name.substr(0, 39)},
      {"a last line without its line end", "DOOR32.SYS", "2\n-1\n38400\nBBS\n1\nReal\nNight Owl",
       "Night Owl"},
      {"an empty DOOR32.SYS gives an empty name", "DOOR32.SYS", "", ""},
      {"a short DOOR32.SYS lacks the name's line", "DOOR32.SYS", "0\n-1\n38400\n", ""},
      {"a DOOR.SYS whose alias lies past its first 4 KiB", "DOOR.SYS",
       lines_with(52, {{10, "Night Owl"}, {35, std::string(4100, 's')}, {36, "Far Away"}}),
       "Night Owl"},
      {"a DOOR.SYS whose alias starts past its first 1 KiB", "DOOR.SYS",
       lines_with(52, long_fields), "Night Owl"},
      // The first 4 KiB are read, to the last byte, and not one byte more.
      {"a DOOR32.SYS whose name ends at byte 4,096", "DOOR32.SYS",
       sized(4096, 7, {{7, "Night Owl"}}, 4), "Night Owl"},
      {"the 4,097th byte of a DOOR32.SYS is not read", "DOOR32.SYS",
       sized(4097, 7, {{7, "Night Owls"}}, 4), "Night Owl"},
      {"a DOOR.SYS whose alias ends at byte 4,096", "DOOR.SYS",
       door_sys_ending_with(4096, "Night Owl"), "Night Owl"},
      {"the 4,097th byte of a DOOR.SYS is not read", "DOOR.SYS",
       door_sys_ending_with(4097, "Night Owls"), "Night Owl"},
      {"a DORINFO1.DEF whose last name ends at byte 4,096", "DORINFO1.DEF",
       sized(4096, 8, {{7, "Night"}, {8, "Owl"}}, 1), "Night Owl"},
      {"the 4,097th byte of a DORINFO1.DEF is not read", "DORINFO1.DEF",
       sized(4097, 8, {{7, "Night"}, {8, "Owls"}}, 1), "Night Owl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file(c.file), c.bytes);
    const Claim claim = claim_with(dir.file(c.file));
    EXPECT_EQ(claim.status, claim.status_wanted);
    EXPECT_EQ(claim.out.find("Data file not found"), std::string::npos);
    EXPECT_NE(claim.out.find("You Got The High Score!"), std::string::npos);
    EXPECT_EQ(claim.holder, c.holder);
  }
}

// A directory of a known name cannot be read as a dropfile: the door says so
// and falls back to chain.txt, as for any file it cannot open.
TEST(DropfileKinds, ADirectoryOfAKnownNameIsNoDropfile) {
  for (const char* name : {"DOOR32.SYS", "door.sys", "DORINFO1.DEF"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
    write_file(dir.file("chain.txt"), "1\r\nChain Caller\r\n");
    const Claim claim = claim_with(dir.file(name));
    EXPECT_EQ(claim.status, claim.status_wanted);
    EXPECT_EQ(claim.out.rfind(not_found_messages(), 0), 0u);
    EXPECT_EQ(claim.holder, "Chain Caller");
  }
}

#endif

// DOOR32.SYS line 2 names the socket: read as a C library's number reader
// would read it, and -1 (no socket) for anything that is no descriptor.
TEST(DropfileKinds, Door32HandleLine) {
  struct Case {
    const char* line;
    int handle;
  };
  const Case cases[] = {
      {"13", 13},
      {" \t13", 13},
      {"+13", 13},
      {"13 sockets", 13},
      {"0", 0},
      {"-1", -1},
      {"-2", -1},
      {"", -1},
      {"x13", -1},
      {"- 13", -1},
      {"1000000000", 1000000000},
      {"1000000001", -1},
      {"99999999999999999999", -1},
      {"-99999999999999999999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir;
    write_file(dir.file("door32.sys"), "2\r\n" + std::string(c.line) + "\r\n38400\r\n");
    DoorSession session;
    ASSERT_EQ(read_dropfile(dir.file("door32.sys").c_str(), session), 0);
    EXPECT_EQ(session.comm_type, 2);
    EXPECT_EQ(session.comm_handle, c.handle);
  }
}

// The fields the formats carry one to one; nothing in the game reads them,
// but a field filled from the wrong line would show a reader gone astray.
TEST(DropfileKinds, OtherFieldsComeFromTheirOwnLines) {
  struct Case {
    const char* file;
    const char* name;
    int user_number;
    const char* real_name;
    int security_level;
    double seconds_left;
    int ansi_flag;
    int comm_type;
    int comm_handle;
  };
  const Case cases[] = {
      {"enigma/door32.sys", "door32.sys", 2, "Olive Nightingale", 30, 546 * 60.0, 1, 2, -1},
      {"synchronet/DOOR32.SYS", "DOOR32.SYS", 1, "Night Owl", 50, 239 * 60.0, 1, 0, -1},
      {"enigma/DOOR.SYS", "DOOR.SYS", 2, "Olive Nightingale", 30, 15360, 1, 0, -1},
      {"synchronet/DOOR.SYS", "DOOR.SYS", 1, "Night Owl", 50, 14392, 1, 0, -1},
      {"synchronet/DORINFO1.DEF", "DORINFO1.DEF", 0, "", 50, 239 * 60.0, 1, 0, -1},
      {"enigma/DORINFO1.DEF", "DORINFO1.DEF", 0, "", 30, 546 * 60.0, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    write_file(dir.file(c.name), fixture(c.file));
    DoorSession session;
    ASSERT_EQ(read_dropfile(dir.file(c.name).c_str(), session), 0);
    EXPECT_EQ(session.user_number, c.user_number);
    EXPECT_STREQ(session.real_name.data(), c.real_name);
    EXPECT_EQ(session.security_level, c.security_level);
    EXPECT_EQ(session.seconds_left, c.seconds_left);
    EXPECT_EQ(session.ansi_flag, c.ansi_flag);
    EXPECT_EQ(session.comm_type, c.comm_type);
    EXPECT_EQ(session.comm_handle, c.comm_handle);
    EXPECT_STREQ(session.call_sign.data(), "");
    EXPECT_EQ(session.age, 0);
  }
}

#if !defined(_WIN32)  // the real door as a process
// A board that hands the door DOOR32.SYS but relays standard input and output
// (handle -1, as both boards write it for stdio doors): the whole call through
// the real binary is the call a CHAIN.TXT gives, under the caller's name.
TEST(DropfileKinds, WholeCallThroughTheDoorWithDoor32Sys) {
  ScratchDir dir;
  for (const char* file : {"synchronet/DOOR32.SYS", "enigma/door32.sys"}) {
    SCOPED_TRACE(file);
    const std::string path = dir.file(std::string(file).substr(std::string(file).find('/') + 1));
    write_file(path, fixture(file));
    ::unlink(dir.file("best.trk").c_str());
    DoorClock clock;
    const RunResult run =
        clock.run({.args = {path}, .input = kClaimingCall, .timeout_seconds = 10});
    const model::Outcome expected =
        clock.play({.keys = kClaimingCall, .alias = "Night Owl", .ansi = true}, run.out);
    EXPECT_EQ(run.status, expected.status);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected.out) << printable(run.out);
    EXPECT_EQ(read_file(dir.file("best.trk")), *expected.best_trk);
  }
}

#endif

}  // namespace
}  // namespace trickleton::test
