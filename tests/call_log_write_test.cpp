// The log's line goes to the file in one write, so that the lines of nodes
// ending their calls at once never mix: seen in the door's system calls, and
// in a log that many nodes append to together.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door_screens.h"
#include "pipe_door.h"
#include "support.h"

namespace trickleton::test {
namespace {

void write_dropfile(const std::string& path, const std::string& alias) {
  write_file(path, "1\r\n" + alias + "\r\n");
}

// A name that makes a long line: quotes, backslashes and control bytes
// escaped, cut at 39 bytes.
const std::string kLongName = "\"Night\" \\Owl\\ \x01\x02\x03\x04\x05\x06\x07 with a name too long";

}  // namespace

// Under strace, which names each descriptor by its path: the door makes one
// write to the log, and it puts the whole line there.
TEST(CallLogWrite, EachLineIsOneWrite) {
  ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "install strace";
  ScratchDir dir;
  write_dropfile(dir.file("CHAIN.TXT"), kLongName);
  const std::string trace = dir.file("trace");
  // LeakSanitizer, in a sanitized build, cannot work under ptrace.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> prefix = env_words(
      {std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"});
  prefix.insert(prefix.end(), {"strace", "-f", "-qq", "-y", "-o", trace, "-e",
                               "trace=write,writev,pwrite64,pwritev,pwritev2", "--"});
  for (const char* keys : {" q", " d"}) {  // a call that quits, one that hangs up
    SCOPED_TRACE(keys);
    std::remove(dir.file("calls.log").c_str());
    const RunResult run =
        run_binary({.args = {"--log=calls.log", "CHAIN.TXT"}, .input = keys, .prefix = prefix});
    EXPECT_EQ(run.err, "");
    const std::string log = read_file(dir.file("calls.log"));
    ASSERT_TRUE(log.ends_with("\n")) << printable(log);
    EXPECT_EQ(log.find('\n'), log.size() - 1) << printable(log);
    std::vector<std::string> writes;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);)
      if (line.find("/calls.log>") != std::string::npos) writes.push_back(line);
    ASSERT_EQ(writes.size(), 1u) << "the log's line in more than one write";
    EXPECT_TRUE(writes[0].ends_with(") = " + std::to_string(log.size()))) << writes[0];
  }
}

// Sixteen nodes wait at their menus and all end their calls at once, round
// after round: every line in the log is whole and none is lost.
TEST(CallLogWrite, ManyNodesEndingAtOnceKeepEveryLineWhole) {
  constexpr int kNodes = 16;
  constexpr int kRounds = 8;
  ScratchDir dir;
  std::map<std::string, int> expected;
  for (int node = 0; node < kNodes; ++node) {
    const std::string alias = "Node " + std::to_string(node) + " " + std::string(20, 'a' + node);
    write_dropfile(dir.file("node" + std::to_string(node) + ".txt"), alias);
    expected["\"" + alias + "\""] = kRounds;
  }
  const std::string log = dir.file("calls.log");
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<PipeDoor>> doors;
    for (int node = 0; node < kNodes; ++node)
      doors.push_back(std::make_unique<PipeDoor>(PipeOptions{
          .args = {"--log=" + log, "node" + std::to_string(node) + ".txt"}, .cwd = dir.path()}));
    std::barrier at_menus(kNodes);
    std::vector<std::thread> callers;
    for (int node = 0; node < kNodes; ++node)
      callers.emplace_back([&, node] {
        PipeDoor& door = *doors[node];
        door.send(" ");
        const bool at_menu = door.skip_to("Your Command :");
        at_menus.arrive_and_wait();
        if (at_menu) door.send("q");
        door.finish();
      });
    for (std::thread& caller : callers) caller.join();
  }
  std::map<std::string, int> seen;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    // "YYYY-MM-DD hh:mm:ss "NAME" quit - -"
    const std::size_t quote = line.find('"');
    const std::size_t close = line.rfind('"');
    if (quote != 20 || close <= quote || line.substr(close + 1) != " quit - -") {
      ADD_FAILURE() << "not a whole line: " << printable(line);
      continue;
    }
    ++seen[line.substr(quote, close + 1 - quote)];
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace trickleton::test
