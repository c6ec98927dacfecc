// --log through the real door: one line per call, appended whole by every
// node, that tells the sysop who called, when, and how the call ended.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door_clock.h"
#include "door_screens.h"
#include "pipe_door.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

// The door's local time runs three hours ahead of UTC, so that a line in UTC
// would show.
const std::vector<std::string> kLocalZone = env_words({"TZ=XYZ-3"});
constexpr std::time_t kZoneOffset = 3 * 3600;

struct Line {
  std::time_t started = 0;  // as UTC
  std::string name;         // as written, escapes and all
  std::string end;
  std::string distance;
  std::string record;
};

// One line in the log's form, or nothing: the date and time, the quoted name,
// then three words, each after one space.
std::optional<Line> parse_line(const std::string& text) {
  static constexpr char kForm[] = "dddd-dd-dd dd:dd:dd \"";
  if (text.size() < sizeof kForm - 1) return std::nullopt;
  for (std::size_t i = 0; i < sizeof kForm - 1; ++i)
    if (kForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != kForm[i])
      return std::nullopt;
  std::tm time{};
  time.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  time.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  time.tm_mday = std::stoi(text.substr(8, 2));
  time.tm_hour = std::stoi(text.substr(11, 2));
  time.tm_min = std::stoi(text.substr(14, 2));
  time.tm_sec = std::stoi(text.substr(17, 2));
  Line line{.started = ::timegm(&time) - kZoneOffset};
  std::size_t at = sizeof kForm - 1;
  for (; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] == '\\') line.name += text[at++];
    if (at < text.size()) line.name += text[at];
  }
  if (at >= text.size()) return std::nullopt;  // no closing quote
  std::size_t from = at + 1;
  for (std::string* word : {&line.end, &line.distance, &line.record}) {
    if (from >= text.size() || text[from] != ' ') return std::nullopt;
    const std::size_t end = std::min(text.find(' ', from + 1), text.size());
    *word = text.substr(from + 1, end - from - 1);
    if (word->empty()) return std::nullopt;
    from = end;
  }
  if (from != text.size()) return std::nullopt;
  return line;
}

// The log's lines; a line that does not have the log's form fails the test,
// and so does a last line without its line feed.
std::vector<Line> log_lines(const std::string& path) {
  const std::string text = read_file(path);
  if (!text.empty() && text.back() != '\n') ADD_FAILURE() << "torn last line";
  std::vector<Line> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (const std::optional<Line> parsed = parse_line(line)) {
      lines.push_back(*parsed);
    } else {
      ADD_FAILURE() << "not a log line: " << printable(line);
    }
  }
  return lines;
}

void write_dropfile(const std::string& path, const std::string& alias) {
  write_file(path, "1\r\n" + alias + "\r\n");
}

// The distances the output announces, attempt by attempt.
std::vector<int> distances_in(const std::string& out) {
  static const std::string kResult = "You Have Pissed ";
  std::vector<int> distances;
  for (std::size_t at = out.find(kResult); at != std::string::npos; at = out.find(kResult, at + 1))
    distances.push_back(std::stoi(out.substr(at + kResult.size())));
  return distances;
}

// The longest distance the output announces, "-" when none.
std::string best_distance_in(const std::string& out) {
  const std::vector<int> distances = distances_in(out);
  if (distances.empty()) return "-";
  return std::to_string(*std::max_element(distances.begin(), distances.end()));
}

const std::string kIdleLine = crlf("\n\nNo key for too long: back to the BBS.\n");

class CallLog : public ::testing::Test {
 protected:
  CallLog() { write_dropfile(dir_.file("CHAIN.TXT"), "Night Owl"); }
  std::string log() const { return dir_.file("calls.log"); }
  ScratchDir dir_;
};

// Each way a call ends, with a record out of the call's reach or one any
// distance beats. The clock is left alone: the distances are read from what
// the door announced.
TEST_F(CallLog, OneLinePerCallSaysHowItEnded) {
  struct Case {
    const char* name;
    std::string keys;
    int record_score;  // of best.trk before the call
    bool wait_idle;    // leave the line open until the idle limit ends the call
    int status;
    const char* end;
    bool distance;  // the call reached one
    const char* record;
  };
  const Case cases[] = {
      {"quit at the menu", " q", 30000, false, 0, "quit", false, "-"},
      {"three attempts", " p0\r 0\r 0\r ", 30000, false, 0, "played", true, "-"},
      {"hung up before any attempt", " d", 30000, false, 1, "hung-up", false, "-"},
      {"hung up at the pause after an attempt", " p0\r", 30000, false, 1, "hung-up", true, "-"},
      {"left idle", " ", 30000, true, 1, "idle", false, "-"},
      {"hung up while typing the comment of a claim", " p0\rWet", -1, false, 1, "hung-up", true,
       "record"},
      {"hung up after a record was stored", " p0\rWet\r 0", -1, false, 1, "hung-up", true,
       "record"},
      {"idle after a record was stored", " p0\rWet\r ", -1, true, 1, "idle", true, "record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_.file("best.trk"), file_form(record_of(image(c.record_score, "Old", "Sysop"))));
    std::remove(log().c_str());
    const std::time_t before = std::time(nullptr);
    PipeDoor door({.args = {"--idle=1", "--log=" + log(), "CHAIN.TXT"},
                   .cwd = dir_.path(),
                   .prefix = kLocalZone});
    door.send(c.keys);
    if (c.wait_idle) {
      EXPECT_TRUE(door.skip_to(kIdleLine));
    }
    EXPECT_EQ(door.finish(), c.status);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(door.err(), "");
    const std::vector<Line> lines = log_lines(log());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GE(lines[0].started, before);
    EXPECT_LE(lines[0].started, after);
    EXPECT_EQ(lines[0].name, "Night Owl");
    EXPECT_EQ(lines[0].end, c.end);
    const std::string distance = best_distance_in(door.output());
    EXPECT_EQ(distance != "-", c.distance);
    EXPECT_EQ(lines[0].distance, distance);
    EXPECT_EQ(lines[0].record, c.record);
    if (std::string(c.record) == "record") {
      const HighScoreRecord stored = read_record(read_file(dir_.file("best.trk")));
      EXPECT_EQ(std::to_string(stored.score), distance);
      EXPECT_EQ(text_of(stored.holder), "Night Owl");
    }
  }
}

// The call's best distance is its longest attempt's, wherever that came. The
// first arc lies in the window that adds the attempt's first draw and the
// others outside it, which subtract it, so that under one second the first
// attempt goes further: 45, 15 and 15 m at the frozen seed-1 second. A running
// clock (a static door) may land on a second whose draw evens them out; the
// call is then made again, at another second.
TEST_F(CallLog, BestDistanceIsTheLongestAttemptNotTheLast) {
  write_file(dir_.file("best.trk"), file_form(record_of(image(30000, "Old", "Sysop"))));
  const DoorClock clock;
  constexpr int kCalls = 10;
  for (int call = 1;; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    std::remove(log().c_str());
    const RunResult run = run_binary({.args = {"--log=" + log(), "CHAIN.TXT"},
                                      .input = " a14\rw17\rb19\rp40\r 0\r 0\r ",
                                      .cwd = dir_.path(),
                                      .prefix = clock.prefix()});
    ASSERT_EQ(run.status, 0);
    const std::vector<int> distances = distances_in(run.out);
    ASSERT_EQ(distances.size(), 3u) << printable(run.out);
    if (clock.frozen()) {
      ASSERT_EQ(distances, (std::vector<int>{45, 15, 15}));
    }
    const int longest = *std::max_element(distances.begin(), distances.end());
    if (distances.back() == longest) {
      ASSERT_LT(call, kCalls) << "no call whose last attempt fell short of its longest";
      continue;
    }
    const std::vector<Line> lines = log_lines(log());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].end, "played");
    EXPECT_EQ(lines[0].distance, std::to_string(longest));
    EXPECT_EQ(lines[0].record, "-");
    break;
  }
}

// A call that finds no dropfile is a call too: the sysop sees it fail.
TEST_F(CallLog, CallWithoutADropfileIsLogged) {
  std::remove(dir_.file("CHAIN.TXT").c_str());
  const RunResult run = run_binary(
      {.args = {"--log=" + log(), "missing/CHAIN.TXT"}, .input = " q", .prefix = kLocalZone});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "Abnormal program termination\r\n");
  const std::vector<Line> lines = log_lines(log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].name, "");
  EXPECT_EQ(lines[0].end, "no-dropfile");
  EXPECT_EQ(lines[0].distance, "-");
  EXPECT_EQ(lines[0].record, "-");
}

// The name as it goes on the record, 39 bytes, with what could break the line
// or reach the sysop's terminal as a command escaped.
TEST_F(CallLog, NameIsQuotedWithItsQuotesAndControlBytesEscaped) {
  const std::string alias = "Night \"Owl\" \\ \x1b[2J\t\x7f\xe9 and some more after 39";
  write_dropfile(dir_.file("CHAIN.TXT"), alias);
  ASSERT_GT(alias.size(), 39u);
  const RunResult run = run_binary({.args = {"--log=" + log(), "CHAIN.TXT"}, .input = " q"});
  EXPECT_EQ(run.status, 0);
  const std::vector<Line> lines = log_lines(log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].name, "Night \\\"Owl\\\" \\\\ \\x1b[2J\\x09\\x7f\xe9 and some more aft");
}

// Nodes end their calls at once: each line goes in whole, none is lost.
TEST_F(CallLog, TwoNodesAppendingAtOnceKeepEveryLineWhole) {
  constexpr int kCalls = 200;
  const std::string names[] = {"Node \"one\" caller with a long name...", "Node two\\\x01"};
  std::vector<std::thread> nodes;
  for (int node = 0; node < 2; ++node) {
    const std::string dropfile = dir_.file("node" + std::to_string(node) + ".txt");
    write_dropfile(dropfile, names[node]);
    nodes.emplace_back([&, dropfile] {
      for (int call = 0; call < kCalls; ++call)
        run_binary({.args = {"--log=" + log(), dropfile}, .input = " q", .cwd = dir_.path()});
    });
  }
  for (std::thread& node : nodes) node.join();
  std::map<std::string, int> calls;
  for (const Line& line : log_lines(log())) {
    EXPECT_EQ(line.end, "quit");
    ++calls[line.name];
  }
  EXPECT_EQ(calls,
            (std::map<std::string, int>{{"Node \\\"one\\\" caller with a long name...", kCalls},
                                        {"Node two\\\\\\x01", kCalls}}));
}

// A log the door cannot open or write costs the caller nothing.
TEST_F(CallLog, UnwritableLogLeavesTheCallAsItIs) {
  const RunResult plain = run_binary({.args = {"CHAIN.TXT"}, .input = " q"});
  ASSERT_EQ(plain.status, 0);
  // A sysop's log collector that is not running: the door must not wait for
  // it, or the board waits for the door with the node taken.
  const std::string fifo = dir_.file("calls.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {"a directory", dir_.path(), "Is a directory"},
      {"in a directory that is not there", dir_.file("none/calls.log"),
       "No such file or directory"},
      {"on a full disk", "/dev/full", "No space left on device"},
      {"a named pipe that no program reads", fifo, "No such device or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run =
        run_binary({.args = {"--log=" + c.path, "CHAIN.TXT"}, .input = " q", .timeout_seconds = 5});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.err, "trickleton: cannot write the log " + c.path + ": " + c.err + "\n");
  }
}

}  // namespace
}  // namespace trickleton::test
