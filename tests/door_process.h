// The one way the tests start the real door, or a program in its place (Wine
// with a Windows launcher, a Wine tool), and the one way they wait for what it
// writes. A pipe, a pseudo-terminal and a socket differ only in the
// descriptors the door is given: DoorSpawn says which, spawn_door() forks and
// execs. DoorOutput keeps what the door wrote and waits for a marker in it,
// whatever the line.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trickleton::test {

struct DoorSpawn {
  std::vector<std::string> prefix;  // words before the program, e.g. frozen_clock_env(...)
  // Another program in the door's place (its words, e.g. Wine and a Windows
  // program); empty: the door as built (door_binary()), with its emulator.
  std::vector<std::string> program;
  std::vector<std::string> args;  // after the program
  // The child's standard input, output and error: descriptors of the test's,
  // each put in place with dup2; -1: /dev/null.
  int in = -1, out = -1, err = -1;
  // Descriptors the child inherits at a number of its own, as a BBS hands
  // over the caller's socket by the number DOOR32.SYS names: {the test's
  // descriptor, its number in the child}; the test's descriptor -1 closes
  // that number in the child.
  std::vector<std::pair<int, int>> handed;
  std::string cwd;  // empty: the test's current directory
  int umask = -1;   // -1: the test's own
  // A session of its own rather than a process group, with the signals a
  // board's child starts with (none blocked, default actions); when standard
  // input is a terminal, that is the session's controlling terminal, as a
  // BBS starts a native door on a pseudo-terminal.
  bool session = false;
  // SIGKILL to the child when the test's process ends first.
  bool dies_with_the_test = false;
  // Run as nobody when the tests run as root. The door's binary is opened
  // while still root and exec'd through /proc/self/fd, so that the
  // directories above it need not let nobody in: the checkout may sit
  // anywhere (root's home, a mktemp -d directory), whatever their modes. The child's
  // current directory is entered before it drops to nobody, so a scratch
  // directory under a TMPDIR that only root may enter serves as well; the
  // door then reaches its files by names relative to it. The door keeps that
  // one descriptor of its own binary open.
  bool drop_privileges = false;
};

// Starts the child and returns its pid: the leader of its own process group
// (or session), which kill_door_group() ends with anything it started. A
// child that cannot be set up exits with 124 (no controlling terminal, or the
// test already gone when dies_with_the_test), 125 (cannot drop to nobody),
// 126 (no such directory) or 127 (no such program).
pid_t spawn_door(const DoorSpawn& spawn);

// What a door has written to the test so far, and the waits for a marker in
// it. Each line reads its own descriptor in read_more().
class DoorOutput {
 public:
  DoorOutput() = default;
  DoorOutput(const DoorOutput&) = delete;
  DoorOutput& operator=(const DoorOutput&) = delete;

  // Moves past the first of `markers` that the door writes from here on and
  // returns its index, with what came before it in `before`; -1 when the
  // door's output ends or it stays silent for `wait_ms` (a safety net
  // against a hung door, not a speed test).
  int skip_to(std::initializer_list<std::string_view> markers, std::string* before = nullptr,
              int wait_ms = kSafetyNetMs);
  bool skip_to(std::string_view marker, std::string* before = nullptr, int wait_ms = kSafetyNetMs);
  // Reads until `needle` is in the output at or after offset `from`, and
  // returns all the output; a test failure when it has not come within
  // `timeout_ms`. Moves no cursor.
  const std::string& read_until(std::string_view needle, int timeout_ms = kSafetyNetMs,
                                std::size_t from = 0);

  // All the door wrote, and what came after the last marker skipped.
  const std::string& output() const { return output_; }
  std::string rest() const { return output_.substr(cursor_); }

  static constexpr int kSafetyNetMs = 20000;

 protected:
  ~DoorOutput() = default;
  // Appends what the line has within `wait_ms` to the output; false when
  // nothing came or the line has ended.
  virtual bool read_more(int wait_ms) = 0;
  void append(const char* bytes, std::size_t count) { output_.append(bytes, count); }
  // Reads descriptor `fd` once it is readable within `wait_ms`: false when
  // nothing came, and -1 in `fd` (closed) at its end.
  bool read_fd(int& fd, int wait_ms);

 private:
  // How long a wait may take: `wait_ms` of silence, or in all.
  enum class Wait { silence, total };
  // The first of `markers` at or after `cursor`, read for as long as `wait`
  // allows; moves `cursor` past it.
  int wait_for(std::initializer_list<std::string_view> markers, std::size_t& cursor,
               std::string* before, int wait_ms, Wait wait);

  std::string output_;
  std::size_t cursor_ = 0;
};

}  // namespace trickleton::test
