// Shared test fixtures: a scripted console, scratch directories, and on POSIX
// the real door binary run through a pipe.
#pragma once

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include <chrono>
#include <ctime>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "game/clock.h"

namespace trickleton::test {

// Replays a key string; when it runs out the caller has hung up. Records
// every byte the door sends, after the CR LF translation.
class ScriptConsole final : public Console {
 public:
  explicit ScriptConsole(std::string keys = {}) : keys_(std::move(keys)) {}
  void add_keys(const std::string& keys) { keys_ += keys; }

  const std::string& output() const { return output_; }
  std::string take_output() {
    std::string out;
    out.swap(output_);
    return out;
  }
  // Output sent before each key read, one entry per key read.
  int sends() const { return sends_; }
  std::size_t keys_left() const { return keys_.size() - next_; }

 protected:
  LineByte read_byte(ByteWait /*wait*/) override {
    if (next_ >= keys_.size()) return {LineByte::Status::ended};
    return {LineByte::Status::byte, static_cast<unsigned char>(keys_[next_++])};
  }
  bool send(const char* bytes, std::size_t count) override {
    output_.append(bytes, count);
    ++sends_;
    return true;
  }

 private:
  std::string keys_;
  std::size_t next_ = 0;
  std::string output_;
  int sends_ = 0;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::time_t now) : now_(now) {}
  std::time_t now() const override { return now_; }
  void set(std::time_t now) { now_ = now; }

 private:
  std::time_t now_;
};

// A calendar time whose low 16 bits are `seed`.
constexpr std::time_t time_for_seed(unsigned seed) {
  return 0x5f0000 + seed;
}

// A fresh directory that is the current directory for the fixture's life.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// "\n" to "\r\n", as the caller receives the door's texts.
std::string crlf(const std::string& text);

// `file` with line n (from 1) replaced by `text`, its line end kept.
std::string with_line(const std::string& file, int n, const std::string& text);

// The names in a directory, "." and ".." left out.
std::set<std::string> directory_entries(const std::string& dir);
// The checkout, for the sample dropfile.
std::string source_dir();

// The real door as a process of its own (door_process.h starts it), watched
// with pipes and signals: POSIX only.
#if !defined(_WIN32)

// A child's wait status as the tests compare it: the exit status, or 128 plus
// the signal that killed it.
int exit_code(int wait_status);
// Milliseconds from now until `deadline`, never below 0: a poll's timeout.
int ms_left(std::chrono::steady_clock::time_point deadline);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> args;    // after the program name
  std::string input;                // written to stdin, which then closes
  std::string cwd;                  // empty: the current directory
  std::vector<std::string> prefix;  // e.g. frozen_clock_env(...) before the binary
  int timeout_seconds = 20;
  bool drop_privileges = false;  // run as nobody when started as root (see DoorSpawn)
};

// Runs the real door binary (spawn_door) with stdin, stdout and stderr on
// pipes, the keys written as the door takes them. A door still running at the
// timeout is killed with its whole process group.
RunResult run_binary(const RunOptions& options);

// Words to put before the door's binary (RunOptions::prefix and the like) that
// set `settings` ("NAME=value") in its environment and preload `libraries`
// into it, through env(1), which execs the door in its own place: the pid a
// test signals is the door's.
std::vector<std::string> env_words(const std::vector<std::string>& settings,
                                   const std::vector<std::string>& libraries = {});

// 1970-01-01 18:12:17 UTC is second 65537: its low 16 bits seed the random
// source with 1, the seed of the worked example, at every attempt.
inline constexpr const char* kSeedOneClock = "1970-01-01 18:12:17";
// A clock reading in that form, `seconds` after the epoch.
std::string clock_at(std::time_t seconds);

// The door's clock frozen at `at` ("YYYY-MM-DD hh:mm:ss", UTC): libfaketime
// preloaded straight into the door with FAKETIME set, no faketime wrapper in
// between, so that no semaphore is left behind when a test kills the door and
// every signal reaches the door itself. Its monotonic clock runs on.
std::vector<std::string> frozen_clock_env(const std::string& at);
// The same, with more libraries preloaded ahead of libfaketime.
std::vector<std::string> frozen_clock_env(const std::string& at,
                                          const std::vector<std::string>& libraries);
// Where libfaketime is installed; throws, saying what to install, when it is not.
const std::string& libfaketime_path();

// The safety net: SIGKILL to the door's whole group (spawn_door makes one, or
// a session), and to the door itself in case it is not there yet.
// Does not reap it.
void kill_door_group(pid_t pid);
// waitpid() for a door (`flags` 0 or WNOHANG), that leaves nothing of it
// behind: libfaketime's shared memory and semaphore, named after the door's
// pid, which it removes itself only when it exits rather than being killed.
// They go while the door is still unreaped, so that its pid, and with it
// those names, cannot belong to another process yet.
pid_t reap_door(pid_t pid, int* status, int flags = 0);

// Where a test makes its scratch files and directories: TMPDIR, else /tmp,
// with `name` and the six X that mkdtemp and mkstemp replace.
std::string temp_template(const std::string& name);

// The first of `markers` in `text` from `cursor` on, for the tests that wait
// for what a door writes: its index, with what came before it in `before`
// and `cursor` moved past it; -1 when none has come yet.
int take_marker(const std::string& text, std::size_t& cursor,
                std::initializer_list<std::string_view> markers, std::string* before);

// The door's executable: as built, or the one TRICKLETON_TEST_DOOR names (an
// absolute path) in the tests' environment: a door as shipped, say, from its
// archive.
const char* door_binary();
// False for a statically linked door: nothing can be preloaded into it, not
// the probe and not libfaketime, so its clock runs as the board's does.
bool door_takes_preloads();
// For a test that must preload a library into the door: skipped, saying why,
// when the door is static.
#define SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS(what)                             \
  do {                                                                        \
    if (!::trickleton::test::door_takes_preloads())                           \
      GTEST_SKIP() << "a static door cannot have " << (what) << " preloaded"; \
  } while (false)
// The words that run a door built for another machine (qemu-user when
// cross-built), to put right before door_binary(); none for a native build.
std::vector<std::string> door_emulator();

#endif  // !defined(_WIN32)

}  // namespace trickleton::test
