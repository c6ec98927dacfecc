#include <gtest/gtest.h>

#include <cstdlib>

#include "support.h"

namespace trickleton::test {

TEST(DoorThroughPipe, QuitAtOnceShowsTitleMenuAndClosing) {
  ScratchDir dir;
  const RunResult run = run_binary({.args = {source_dir() + "/samples/CHAIN.TXT"}, .input = "xq"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The sample dropfile says the caller has ANSI: the screens clear with
  // ESC [2J ESC [H.
  EXPECT_EQ(run.out.substr(0, 10), "\x1b[2J\x1b[H\r\n\r");
  EXPECT_NE(run.out.find("Your Command : Q\r\n\x1b[2J\x1b[H\r\n\r\nThanks for Playing the "
                         "Trickleton!\r\n\r\n"),
            std::string::npos);
}

// The door as this build links it: a static build's needs no loader, so that
// it runs on any Linux, and every other build's has one, so that the tests
// that preload into the door run and are not skipped.
TEST(DoorAsBuilt, HasALoaderUnlessBuiltStatic) {
  if (std::getenv("TRICKLETON_TEST_DOOR") != nullptr) GTEST_SKIP() << "not this build's door";
  EXPECT_EQ(door_takes_preloads(), TRICKLETON_STATIC_DOOR == 0);
}

}  // namespace trickleton::test
