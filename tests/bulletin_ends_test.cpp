// How --bulletin ends when what it writes to cannot take it, or when it is
// told to stop: as a shell user expects of a program that prints, by the
// signal and at once, with no word of its own. A board's event that pipes the
// bulletin into a program that quits early, or is cut short, is not held up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "door_screens.h"
#include "pipe_door.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::chrono_literals;

// Whether the bulletin, process `pid`, holds `name` open, as /proc shows its
// descriptors. Until the door is exec'd, the process is the test's fork, with
// the test's own descriptors.
bool holds_open(pid_t pid, const std::string& name) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (read_file(proc + "/cmdline").find("--bulletin") == std::string::npos) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(entry.path(), gone).filename() == name) return true;
  }
  return false;
}

}  // namespace

// Standard output a pipe whose reading end is already closed: the first write
// kills the bulletin with SIGPIPE, as it kills cat or echo.
TEST(BulletinEnds, IntoAPipeClosedBeforeItWritesDiesOfSigpipe) {
  ScratchDir dir;
  write_file(dir.file("best.trk"), file_form(record_of(image(77, "Hi", "Night Owl"))));
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The shell opens the pipe for reading and writing, then for writing as the
  // door's standard output, and closes the first: no reader is left.
  const RunResult run =
      run_binary({.args = {"--bulletin"},
                  .prefix = {"sh", "-c", "exec 3<>\"$0\" 1>\"$0\" 3<&-; exec \"$@\"", fifo},
                  .timeout_seconds = 10});
  EXPECT_EQ(run.status, 128 + SIGPIPE);
  EXPECT_EQ(run.err, "");
}

// SIGTERM while the bulletin waits for another node's exclusive lock on
// best.trk: it ends at once, by the signal, and writes nothing.
TEST(BulletinEnds, SigtermWhileItWaitsForTheLockEndsItByTheSignal) {
  ScratchDir dir;
  write_file(dir.file("best.trk"), file_form(record_of(image(77, "Hi", "Night Owl"))));
  const int fd = ::open(dir.file("best.trk").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  PipeDoor door({.args = {"--bulletin"}, .cwd = dir.path()});
  // A safety net, not a speed test: the door opens best.trk before it asks
  // for the lock.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!holds_open(door.pid(), "best.trk") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(holds_open(door.pid(), "best.trk")) << "the bulletin never opened best.trk";
  door.signal(SIGTERM);
  EXPECT_EQ(door.finish(), 128 + SIGTERM);
  EXPECT_EQ(door.output(), "");
  EXPECT_EQ(door.err(), "");
  ::close(fd);
}

}  // namespace trickleton::test
