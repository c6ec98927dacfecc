// The idle limit counts from when the door asks for a key, once what it has
// to show has gone out, never from the caller's last key: a door kept busy
// between keys (here by another node holding best.trk's lock) must still give
// the caller the whole limit at the next prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "pipe_door.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kIdleLine = "\r\n\r\nNo key for too long: back to the BBS.\r\n";
constexpr int kIdleSeconds = 3;
constexpr auto kLockHeld = 5s;

TEST(IdleWait, TheLimitCountsFromThePromptNotFromTheLastKey) {
  struct Case {
    const char* name;
    bool key_in_time;  // a key comes within the limit after the prompt
  };
  const Case cases[] = {
      {"a key within the limit after the prompt did not go on with the call", true},
      {"the idle end came before a whole limit had passed at the prompt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("chain.txt"), "1\r\nNight Owl\r\n");
    // A record no arc can beat: no comment is asked for, the pause comes next.
    write_file(dir.file("best.trk"), image(32000, "Unbeatable", "Somebody"));
    PipeDoor door(
        {.args = {"--idle=" + std::to_string(kIdleSeconds), "chain.txt"}, .cwd = dir.path()});
    door.send("xp");
    ASSERT_TRUE(door.skip_to("(Max Arc = "));
    ASSERT_TRUE(door.skip_to(") : "));

    // Another node holds the record for longer than the limit while the
    // attempt is stored: the door waits for it, the caller waits for the door.
    const int holder = ::open(dir.file("best.trk").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    door.send("0\r");
    std::this_thread::sleep_for(kLockHeld);
    door.read_available(100);
    EXPECT_EQ(door.rest().find("[Press a Key]"), std::string::npos)
        << "the pause came while the record was locked";
    ::close(holder);

    ASSERT_TRUE(door.skip_to("[Press a Key]"));
    const auto prompted = Clock::now();
    if (c.key_in_time) {
      EXPECT_FALSE(door.read_available(2000)) << "after the prompt: " << door.rest();
      door.send("k");
      EXPECT_TRUE(door.skip_to("(Max Arc = ")) << "the second attempt never came";
      EXPECT_EQ(door.output().find(kIdleLine), std::string::npos);
    } else {
      ASSERT_TRUE(door.skip_to(kIdleLine));
      EXPECT_GE(Clock::now() - prompted, std::chrono::seconds(kIdleSeconds) - 100ms)
          << "the limit counted from the arc's Enter";
      EXPECT_EQ(door.rest(), "");
    }
    EXPECT_EQ(door.finish(), 1);
    EXPECT_EQ(door.err(), "");
  }
}

}  // namespace
}  // namespace trickleton::test
