#include <gtest/gtest.h>

#include <cstdlib>

#include "door_screens.h"
#include "support.h"

namespace trickleton::test {

TEST(DoorThroughPipe, QuitAtOnceShowsTitleMenuAndClosing) {
  ScratchDir dir;
  const RunResult run = run_binary({.args = {source_dir() + "/samples/CHAIN.TXT"}, .input = "xq"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The sample dropfile says the caller has ANSI: the screens clear with
  // ESC [2J ESC [H. The title with its byline, its pause taken by "x", the
  // menu, "q" and the closing, and not a byte more.
  const std::string credit = credit_in(run.out);
  EXPECT_NE(credit, "") << "no byline credit: " << printable(run.out);
  EXPECT_EQ(run.out, title_screen(kAnsiClear, credit) + pause_wiped() +
                         menu_screen(kAnsiClear, 50) + crlf("Q\n") + closing_screen(kAnsiClear))
      << printable(run.out);
}

// The door as this build links it: a static build's needs no loader, so that
// it runs on any Linux, and every other build's has one, so that the tests
// that preload into the door run and are not skipped.
TEST(DoorAsBuilt, HasALoaderUnlessBuiltStatic) {
  if (std::getenv("TRICKLETON_TEST_DOOR") != nullptr) GTEST_SKIP() << "not this build's door";
  EXPECT_EQ(door_takes_preloads(), TRICKLETON_STATIC_DOOR == 0);
}

}  // namespace trickleton::test
