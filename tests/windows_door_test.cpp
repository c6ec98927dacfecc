// The Windows door, as the mingw builds make it, driven from here under Wine
// the way a Windows board drives it: the tests' launcher (windows/
// door_launcher.c) accepts the caller's connection, hands the socket over in
// DOOR32.SYS and starts the door with CreateProcess, and this side plays the
// caller's client. Whole calls must give what the Linux door gives on the
// same keys; a hang-up, the idle limit, two doors on one best.trk and a call
// through pipes must end as they do on Linux. Both the x64 and the x86 door.
//
// Wine's clock cannot be frozen, so a call is held against the session model
// at every second its attempts could have read, and against the Linux door
// frozen at the second they did read.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "door_process.h"
#include "door_screens.h"
#include "pipe_door.h"
#include "pty.h"
#include "session_model.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::literals;
using Clock = std::chrono::steady_clock;

// One Windows build of this tree and the Wine loader for its kind of program.
struct WindowsBuild {
  const char* name;
  const char* dir;       // empty: not configured
  const char* variable;  // the CMake variable that names `dir`
  const char* loader;
};
const WindowsBuild kX64{"x64", TRICKLETON_WINDOWS_X64_DIR, "TRICKLETON_WINDOWS_X64_DIR",
                        "/usr/lib/wine/wine64"};
const WindowsBuild kX86{"x86", TRICKLETON_WINDOWS_X86_DIR, "TRICKLETON_WINDOWS_X86_DIR",
                        "/usr/lib/wine/wine"};

std::string door_exe(const WindowsBuild& build) {
  return std::string(build.dir) + "/trickleton.exe";
}
std::string launcher_exe(const WindowsBuild& build) {
  return std::string(build.dir) + "/tests/windows/door_launcher.exe";
}

// What the launcher says to a caller still there once the door has ended.
const std::string kBackAtTheBoard = "\r\n[Back at the board]\r\n";
const std::string kIdleLine = "\r\n\r\nNo key for too long: back to the BBS.\r\n";
const char* const kAlias = "Night Owl";  // the launcher's DOOR32.SYS line 7
// The stored comment holds a 255, which telnet doubles on the line.
const std::string kComment = "Hi mom\x18Wet & wildd\b\xff!"s;
// No door outlives its test: past this the launcher's group is killed.
constexpr int kSafetyNetMs = 20000;

std::vector<std::string> wine_env() {
  return env_words({"WINEPREFIX="s + TRICKLETON_WINE_PREFIX, "WINEDEBUG=-all"});
}

// Runs a Wine tool to its end in a session of its own, on /dev/null: the
// server and services it leaves running hold no test's pipe and outlive any
// door group a safety net kills.
int run_wine_tool(const std::vector<std::string>& words) {
  // A prefix made here needs no .NET or HTML engine, and no desktop menus.
  std::vector<std::string> env = wine_env();
  env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
  const pid_t pid = spawn_door({.prefix = env, .program = words, .session = true});
  int status = 0;
  ::waitpid(pid, &status, 0);
  return exit_code(status);
}

// Wine as the tests use it: one prefix in the build directory, made once, and
// a server kept running between doors with its services already up, so that
// a door starts in a few tens of milliseconds. One test at a time sets it up.
void prepare_wine() {
  const std::string prefix = TRICKLETON_WINE_PREFIX;
  ::mkdir(prefix.c_str(), 0755);
  const int lock = ::open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + prefix);
  // 0: a server started just now; 2: one was running.
  const int server = run_wine_tool({"/usr/lib/wine/wineserver", "-p60"});
  if (server == 0 || !file_exists(prefix + "/system.reg"))
    run_wine_tool({::access(kX64.loader, X_OK) == 0 ? kX64.loader : kX86.loader, "wineboot"});
  ::close(lock);
}

// Empty when `build` can be tested here; else why not.
std::string missing_for(const WindowsBuild& build) {
  for (const std::string& path : {std::string(build.loader), door_exe(build), launcher_exe(build)})
    if (::access(path.c_str(), F_OK) != 0)
      return path + " is missing" +
             (path == build.loader ? " (install wine, and wine32:i386 for x86)" : "");
  return {};
}

// Skips when the build was not configured (-DTRICKLETON_WINDOWS_X64_DIR=...,
// -DTRICKLETON_WINDOWS_X86_DIR=...); fails when it was, but cannot run.
#define REQUIRE_WINDOWS_BUILD(build)                                                        \
  do {                                                                                      \
    if (*(build).dir == '\0')                                                               \
      GTEST_SKIP() << "no Windows " << (build).name << " build configured (cmake -D"        \
                   << (build).variable << "=its build directory)";                          \
    const std::string missing = missing_for(build);                                         \
    ASSERT_EQ(missing, "") << "the Windows " << (build).name << " door cannot be run here"; \
    prepare_wine();                                                                         \
  } while (0)

// How the caller reaches the door.
enum class LineKind { telnet, raw, pipes };
const char* name_of(LineKind kind) {
  switch (kind) {
    case LineKind::telnet: return "telnet";
    case LineKind::raw: return "raw";
    case LineKind::pipes: return "pipes";
  }
  return "?";
}
// The tests' parameters as their names say them.
void PrintTo(LineKind kind, std::ostream* out) {
  *out << name_of(kind);
}
void PrintTo(const WindowsBuild* build, std::ostream* out) {
  *out << build->name;
}

// The caller's client on the board's port, reading whatever comes.
class Client final : public DoorOutput {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to the board's port " + std::to_string(port));
    const int on = 1;  // a telnet client sends each key at once
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Client() { hang_up(); }

  void send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  // Reads until the board closes the connection.
  void read_to_end() {
    while (read_more(kSafetyNetMs)) {
    }
  }
  // Takes in whatever comes within `ms`.
  void read_for(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (ms_left(until) > 0 && read_more(ms_left(until))) {
    }
  }
  void hang_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& received() const { return output(); }

 private:
  // The connection's end closes it here too.
  bool read_more(int wait_ms) override { return read_fd(fd_, wait_ms); }

  int fd_ = -1;
};

// A Windows board's node: the launcher under Wine, started in the current
// directory with `door_args` ("%f" the dropfile, which it writes at
// `dropfile`: each node its own), and the caller connected.
class Board {
 public:
  Board(const WindowsBuild& build, std::vector<std::string> door_args,
        const std::string& dropfile = "DOOR32.SYS")
      : started_(std::time(nullptr)), launcher_(options(build, std::move(door_args), dropfile)) {
    if (!launcher_.skip_to("\n", &port_)) throw std::runtime_error("the launcher gave no port");
    client_.emplace(std::stoi(port_));
  }
  Client& client() { return *client_; }
  // The launcher's exit code, which is the door's, once both have ended.
  int finish() {
    const int status = launcher_.finish();
    ended_ = std::time(nullptr);
    return status;
  }
  // The door's standard error (which is the launcher's) and the launcher's.
  const std::string& err() const { return launcher_.err(); }
  // What the door wrote to its standard output, the launcher's after the port:
  // on the socket, nothing.
  std::string out() const { return launcher_.output().substr(port_.size() + 1); }
  // The seconds the door's clock could have read: from the launch to the end.
  std::time_t started() const { return started_; }
  std::time_t ended() const { return ended_; }

 private:
  static PipeOptions options(const WindowsBuild& build, std::vector<std::string> door_args,
                             const std::string& dropfile) {
    std::vector<std::string> args{dropfile, door_exe(build)};
    args.insert(args.end(), door_args.begin(), door_args.end());
    return {.args = args, .prefix = wine_env(), .program = {build.loader, launcher_exe(build)}};
  }

  std::time_t started_, ended_ = 0;
  PipeDoor launcher_;
  std::string port_;
  std::optional<Client> client_;
};

// The caller at the keyboard: the keys the door must take, sent as the line
// carries them. A telnet client opens with its negotiations, sends Enter as
// CR NUL or CR LF by turns and doubles a 255; a board doing the telnet work
// itself (raw) and a pipe pass the keys as they are.
class Caller {
 public:
  Caller(LineKind kind, Client* client, PipeDoor* door)
      : kind_(kind), client_(client), door_(door) {
    output_ = door != nullptr ? static_cast<DoorOutput*>(door) : client;
    if (kind_ == LineKind::telnet)
      send("\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s);  // DO ECHO, NAWS 80x24
  }
  void type(std::string_view keys) {
    keys_ += keys;
    std::string line;
    for (const char key : keys) {
      line += key;
      if (kind_ != LineKind::telnet) continue;
      if (key == '\xff') line += key;
      if (key == '\r') line += (enters_++ % 2 == 0) ? '\0' : '\n';
    }
    send(line);
  }
  // What came before the marker goes to `before`.
  int wait_for(std::initializer_list<std::string_view> markers, std::string* before = nullptr) {
    return output_->skip_to(markers, before);
  }
  bool wait_for(std::string_view marker) { return wait_for({marker}) == 0; }
  const std::string& keys() const { return keys_; }

 private:
  void send(std::string_view bytes) {
    if (door_ != nullptr) {
      door_->send(bytes);
    } else {
      client_->send(bytes);
    }
  }

  LineKind kind_;
  Client* client_;
  PipeDoor* door_;
  DoorOutput* output_;  // the one of the two that carries the call
  std::string keys_;
  int enters_ = 0;
};

const std::string kFirstArc = "(Max Arc = 50) : ";  // the builds below give 3 * 20 - 10
const std::string kCommentPrompt = "Please Enter A Comment:\r\n";
const std::string kPause = "[Press a Key]";

// The build that the calls below buy: Dick Size 10, Arm Strength 20, Will
// Power 10, Beers 10, with corrections, a refused amount, keys the menu
// ignores (among them byte 26, which ends a text-mode pipe on Windows) and a
// 255 at the title's pause.
const std::string kBuild =
    "\xff"
    "d15\rd-5\ra20\rw15\b0\rb11\rx\x1a"
    "B10\r"s;

// Plays the build to the comment prompt of the first attempt, whose arc of 40
// claims a record that anyone beats.
void play_to_the_comment(Caller& caller) {
  caller.type(kBuild + "p");
  ASSERT_TRUE(caller.wait_for(kFirstArc));
  caller.type("40\r");
  ASSERT_TRUE(caller.wait_for(kCommentPrompt));
}

// A whole call answered prompt by prompt, so that it plays to the closing
// whatever conditions the clock brings: the build, both instruction pages,
// three attempts (the first arc refused), a comment whenever the record
// falls, a key at every pause. False when the door stops answering.
bool play_whole_call(Caller& caller) {
  caller.type(kBuild + "i  p");
  for (const std::string_view arcs : {"60\r30\r"sv, "40\r"sv, "45\r"sv}) {
    if (!caller.wait_for(kFirstArc)) return false;
    caller.type(arcs);
    const int next = caller.wait_for({kCommentPrompt, kPause});
    if (next < 0) return false;
    if (next == 0) {
      caller.type(kComment + "\r");
      if (!caller.wait_for(kPause)) return false;
    }
    caller.type(" ");
  }
  return caller.wait_for("Thanks for Playing the Trickleton!\r\n\r\n");
}

// A record below any distance, so that the first attempt always claims it.
std::string record_anyone_beats() {
  return model::file_form(model::make_record(-1, "Beat me.", "Zanthor"));
}

// What reaches the caller for bytes the door writes: in telnet each 255
// doubled.
std::string on_the_line(LineKind kind, const std::string& bytes) {
  if (kind != LineKind::telnet) return bytes;
  std::string sent;
  for (const char c : bytes) {
    sent += c;
    if (c == '\xff') sent += c;
  }
  return sent;
}

// What the door did in one call.
struct Seen {
  LineKind line;
  std::string out;  // as the caller received it
  int status;
  std::optional<std::string> best_trk;
};

struct Match {
  model::Outcome outcome;
  std::vector<std::time_t> seconds;  // what the clock read at each attempt
};

// How many bytes two streams share from the start.
std::size_t common_start(const std::string& a, const std::string& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                  a.begin());
}

// Byte streams alike; when not, where they part, with a little of each.
void expect_same_bytes(const std::string& got, const std::string& expected) {
  if (got == expected) return;
  const std::size_t at = common_start(got, expected);
  const std::size_t from = at > 100 ? at - 100 : 0;
  ADD_FAILURE() << "the bytes part at " << at << " of " << got.size() << " (expected "
                << expected.size() << ")\n     got: " << printable(got.substr(from, 200))
                << "\nexpected: " << printable(expected.substr(from, 200));
}

// Holds the door's call against the model's calls whose attempts read the
// clock at seconds from `first` to `last`, in order: one must give what the
// door did. When none does, the one whose bytes agree longest is shown
// against the door.
std::optional<Match> expect_model_match(const model::Call& call, std::time_t first,
                                        std::time_t last, const Seen& seen) {
  std::optional<Match> closest;
  std::size_t agreeing = 0;
  for (std::time_t a = first; a <= last; ++a)
    for (std::time_t b = a; b <= last; ++b)
      for (std::time_t c = b; c <= last; ++c) {
        model::Call at = call;
        at.seeds = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                    static_cast<std::uint16_t>(c)};
        model::Outcome outcome = model::play(at);
        if (on_the_line(seen.line, outcome.out) == seen.out && outcome.status == seen.status &&
            outcome.best_trk == seen.best_trk)
          return Match{std::move(outcome), {a, b, c}};
        const std::size_t same = common_start(on_the_line(seen.line, outcome.out), seen.out);
        if (!closest || same > agreeing) {
          agreeing = same;
          closest = Match{std::move(outcome), {a, b, c}};
        }
      }
  ADD_FAILURE() << "no seconds from " << first << " to " << last << " give the door's call";
  if (closest) {
    expect_same_bytes(seen.out, on_the_line(seen.line, closest->outcome.out));
    EXPECT_EQ(seen.status, closest->outcome.status);
    EXPECT_EQ(seen.best_trk, closest->outcome.best_trk);
  }
  return std::nullopt;
}

std::optional<std::string> file_if_any(const std::string& path) {
  if (!file_exists(path)) return std::nullopt;
  return read_file(path);
}

// The Linux door on the same keys through pipes, in a game directory of its
// own that holds `before` (none: a fresh board), its clock frozen at the
// second the Windows door's attempts all read: it must send the same bytes
// and leave the same best.trk. A call whose attempts read different seconds
// has no such Linux call, nor has a static Linux door, whose clock cannot be
// frozen.
void expect_linux_door_alike(const Match& match, const std::string& keys,
                             const std::optional<std::string>& before, const Seen& seen) {
  const std::vector<std::time_t>& read = match.seconds;
  if (read[0] != read[1] || read[1] != read[2] || !door_takes_preloads()) return;
  const std::string dir = std::filesystem::current_path().string() + "/linux";
  ::mkdir(dir.c_str(), 0755);
  if (before) write_file(dir + "/best.trk", *before);
  const RunResult linux_door = run_binary({.args = {source_dir() + "/samples/CHAIN.TXT"},
                                           .input = keys,
                                           .cwd = dir,
                                           .prefix = frozen_clock_env(clock_at(read[0])),
                                           .timeout_seconds = 5});
  EXPECT_EQ(linux_door.status, seen.status);
  expect_same_bytes(seen.out, on_the_line(seen.line, linux_door.out));
  EXPECT_EQ(file_if_any(dir + "/best.trk"), seen.best_trk);
}

// Waits for the next second to begin: a call of a fraction of a second then
// reads one second at all its attempts, and the Linux door can be frozen there.
void start_at_a_fresh_second() {
  std::this_thread::sleep_until(
      std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// The door's bytes and the board's greeting after them, split; the greeting
// must come, on the connection the door never shut down.
std::string door_part(const std::string& received) {
  EXPECT_TRUE(received.ends_with(kBackAtTheBoard))
      << "the caller was not back at the board: " << printable(received);
  return received.ends_with(kBackAtTheBoard)
             ? received.substr(0, received.size() - kBackAtTheBoard.size())
             : received;
}

// Another program on the board's machine holding a lock on the whole of
// best.trk. Wine makes LockFileEx a POSIX record lock, so a lock taken with
// fcntl is one the door meets (a flock(2) lock it would not see). The holder
// is a process of its own, since a lock of the test's own would go the moment
// the test closed any other descriptor of the file; it lets go when released,
// or after `hold_seconds` in any case, so that a door that waits for it ends.
class LockHolder {
 public:
  LockHolder(const std::string& path, short kind, unsigned hold_seconds) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Nothing of the test's own, the caller's connection say, stays open here.
      ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
      ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0U, 0);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock whole {};
      whole.l_type = kind;
      whole.l_whence = SEEK_SET;  // l_len 0: to the end, whatever the file grows to
      const char held = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 'y' : 'n';
      ::signal(SIGALRM, SIG_DFL);
      ::alarm(hold_seconds);
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 'n';
    const bool locked = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
    if (!locked) {
      release();
      throw std::runtime_error("cannot lock " + path);
    }
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  void release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The Windows door run under strace, which follows every thread and process
// and names each descriptor by its path: `options` say what to trace, and
// what to do to it.
std::vector<std::string> traced(const WindowsBuild& build, const std::string& log,
                                const std::vector<std::string>& options) {
  std::vector<std::string> words{"strace", "-f", "-qq", "-y", "-o", log};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back(build.loader);
  words.push_back(door_exe(build));
  return words;
}

#define REQUIRE_STRACE() ASSERT_EQ(::system("strace -V >/dev/null 2>&1"), 0) << "install strace"

// The system calls on best.trk itself in a strace log, in order: their names
// ("pwrite64", "fsync", "close", ...).
std::vector<std::string> calls_on_the_record(const std::string& log) {
  std::vector<std::string> calls;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    // "PID NAME(FD</path/best.trk>, ...": a call's first line, the process
    // id padded with blanks.
    const std::size_t name = line.find_first_not_of(' ', line.find(' '));
    const std::size_t open = line.find('(', name);
    const std::size_t named = line.find('>', open);
    if (name == std::string::npos || open == std::string::npos || named == std::string::npos)
      continue;
    if (line.substr(open, named + 1 - open).ends_with("/best.trk>"))
      calls.push_back(line.substr(name, open - name));
  }
  return calls;
}

// The door's private file for a new best.trk in the current directory
// (.best.trk.*.new), once it has made one within `ms`; empty if none came.
std::string wait_for_private_file(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  do {
    for (const std::string& name : directory_entries("."))
      if (name.starts_with(".best.trk.") && name.ends_with(".new")) return name;
    std::this_thread::sleep_for(2ms);
  } while (Clock::now() < until);
  return {};
}

class WindowsDoorOnTheSocket
    : public ::testing::TestWithParam<std::tuple<const WindowsBuild*, LineKind>> {
 protected:
  const WindowsBuild& build() const { return *std::get<0>(GetParam()); }
  LineKind kind() const { return std::get<1>(GetParam()); }
  // The door's arguments for the mode: telnet is the default.
  std::vector<std::string> door_args(std::vector<std::string> more = {}) const {
    if (kind() == LineKind::raw) more.insert(more.begin(), "--socket=raw");
    more.push_back("%f");
    return more;
  }

  ScratchDir dir_;
};

// A caller's whole call, on a board whose record the first attempt beats, so
// that a comment with a 255 goes in: the door plays to the closing and ends
// with 0, sending what the Linux door sends on the same keys and leaving the
// same best.trk; the caller is then back at the board.
TEST_P(WindowsDoorOnTheSocket, AWholeCallGivesTheLinuxDoorsBytesAndRecord) {
  REQUIRE_WINDOWS_BUILD(build());
  write_file("best.trk", record_anyone_beats());
  start_at_a_fresh_second();
  Board board(build(), door_args());
  Caller caller(kind(), &board.client(), nullptr);
  const bool played = play_whole_call(caller);
  const int status = board.finish();
  board.client().read_to_end();
  ASSERT_TRUE(played) << "the door stopped at " << printable(board.client().received())
                      << "; its standard error: " << board.err();
  const Seen seen{kind(), door_part(board.client().received()), status, file_if_any("best.trk")};
  EXPECT_EQ(status, 0);
  EXPECT_EQ(board.err(), "");
  EXPECT_EQ(board.out(), "");
  const std::optional<Match> match = expect_model_match(
      {.keys = caller.keys(), .alias = kAlias, .ansi = true, .best_trk = record_anyone_beats()},
      board.started(), board.ended(), seen);
  if (match) expect_linux_door_alike(*match, caller.keys(), record_anyone_beats(), seen);
}

// The caller hangs up while typing the record's comment: the door ends with 1
// at once (within a second, with room for a loaded machine: Wine sees the
// close in a few milliseconds) and the claim is stored with what was typed.
TEST_P(WindowsDoorOnTheSocket, AHangUpMidCommentKeepsTheClaimAndEndsAtOnce) {
  REQUIRE_WINDOWS_BUILD(build());
  write_file("best.trk", record_anyone_beats());
  Board board(build(), door_args());
  Caller caller(kind(), &board.client(), nullptr);
  ASSERT_NO_FATAL_FAILURE(play_to_the_comment(caller));
  caller.type("Wet & wi");
  ASSERT_TRUE(caller.wait_for("Wet & wi"));

  const std::string received = board.client().received();
  board.client().hang_up();
  const auto hung_up = Clock::now();
  const int status = board.finish();
  const auto ended_after = Clock::now() - hung_up;
  EXPECT_EQ(status, 1);
  EXPECT_LT(ended_after, 1s) << "the door took "
                             << std::chrono::duration<double>(ended_after).count()
                             << " s to end after the hang-up";
  EXPECT_EQ(board.err(), "");
  const Seen seen{kind(), received, status, file_if_any("best.trk")};
  const std::optional<Match> match = expect_model_match(
      {.keys = caller.keys(), .alias = kAlias, .ansi = true, .best_trk = record_anyone_beats()},
      board.started(), board.ended(), seen);
  ASSERT_TRUE(match);
  EXPECT_EQ(model::comment_of(model::decode(*seen.best_trk)), "Wet & wi");
  EXPECT_EQ(model::holder_of(model::decode(*seen.best_trk)), kAlias);
}

// A caller who stops typing mid-entry: after the idle limit and no sooner the
// door says why, ends with 1, and the caller is back at the board.
TEST_P(WindowsDoorOnTheSocket, TheIdleLimitEndsTheCall) {
  REQUIRE_WINDOWS_BUILD(build());
  Board board(build(), door_args({"--idle=1"}));
  Caller caller(kind(), &board.client(), nullptr);
  caller.type(" d");
  ASSERT_TRUE(caller.wait_for("[Enter #]: "));
  const auto last_key = Clock::now();
  caller.type("1");
  ASSERT_TRUE(caller.wait_for(kIdleLine)) << printable(board.client().received());
  const auto idle = Clock::now() - last_key;
  const int status = board.finish();
  board.client().read_to_end();
  EXPECT_GE(idle, 1s);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(board.err(), "");
  const model::Outcome expected =
      model::play({.keys = caller.keys(), .alias = kAlias, .ansi = true});
  expect_same_bytes(door_part(board.client().received()),
                    on_the_line(kind(), expected.out) + kIdleLine);
  EXPECT_FALSE(file_exists("best.trk"));
}

// A lone ESC at a pause, with nothing after it: after a moment's wait for
// the rest of a key's sequence (a tenth of a second), the door takes it as
// the key and goes on to the menu, where it waits for the caller's next key,
// far from the idle limit: the caller quits the door.
TEST_P(WindowsDoorOnTheSocket, ALoneEscAtAPauseIsAKey) {
  REQUIRE_WINDOWS_BUILD(build());
  Board board(build(), door_args({"--idle=3"}));
  Caller caller(kind(), &board.client(), nullptr);
  ASSERT_TRUE(caller.wait_for(kPause)) << printable(board.client().received());
  caller.type("\x1b");
  ASSERT_TRUE(caller.wait_for("Your Command :")) << printable(board.client().received());
  caller.type("q");
  EXPECT_EQ(caller.wait_for({"Thanks for Playing the Trickleton!", kIdleLine}), 0)
      << "the door waited out the idle limit after the ESC: "
      << printable(board.client().received());
  EXPECT_EQ(board.finish(), 0);
  EXPECT_EQ(board.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDoorOnTheSocket,
                         ::testing::Combine(::testing::Values(&kX64, &kX86),
                                            ::testing::Values(LineKind::telnet, LineKind::raw)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)->name) + "_" +
                                  name_of(std::get<1>(info.param));
                         });

class WindowsDoorOnPipes : public ::testing::TestWithParam<const WindowsBuild*> {
 protected:
  ScratchDir dir_;
};

// A board that relays standard input and output starts the door under Wine
// itself: every byte passes unchanged both ways, and the call on a fresh
// board, where the door makes best.trk, is the Linux door's.
TEST_P(WindowsDoorOnPipes, AWholeCallGivesTheLinuxDoorsBytesAndRecord) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  write_file("CHAIN.TXT", read_file(source_dir() + "/samples/CHAIN.TXT"));
  start_at_a_fresh_second();
  const std::time_t started = std::time(nullptr);
  PipeDoor door(
      {.args = {"CHAIN.TXT"}, .prefix = wine_env(), .program = {build.loader, door_exe(build)}});
  Caller caller(LineKind::pipes, nullptr, &door);
  const bool played = play_whole_call(caller);
  const int status = door.finish();
  ASSERT_TRUE(played) << "the door stopped at " << printable(door.output())
                      << "; its standard error: " << door.err();
  const Seen seen{LineKind::pipes, door.output(), status, file_if_any("best.trk")};
  EXPECT_EQ(status, 0);
  EXPECT_EQ(door.err(), "");
  const std::optional<Match> match = expect_model_match(
      {.keys = caller.keys(), .alias = kAlias, .ansi = true}, started, std::time(nullptr), seen);
  if (match) expect_linux_door_alike(*match, caller.keys(), std::nullopt, seen);
}

// --log: the call's best distance is its longest attempt's, not its last's.
// The first arc adds the attempt's first draw and the others subtract it, so
// that within one second the first attempt goes further, unless that second's
// draws even them out (never more than six seconds in a row do): the call is
// then made again in the next second.
TEST_P(WindowsDoorOnPipes, TheLogHoldsTheCallsLongestAttempt) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  write_file("CHAIN.TXT", read_file(source_dir() + "/samples/CHAIN.TXT"));
  write_file("best.trk", model::file_form(model::make_record(30000, "Out of reach", "Zanthor")));
  for (int call = 1; call <= 10; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    std::remove("calls.log");
    start_at_a_fresh_second();
    PipeDoor door({.args = {"--log=calls.log", "CHAIN.TXT"},
                   .prefix = wine_env(),
                   .program = {build.loader, door_exe(build)}});
    door.send(" a14\rw17\rb19\rp40\r 0\r 0\r ");
    ASSERT_EQ(door.finish(), 0) << door.err();
    const std::vector<int> distances = announced_distances(door.output());
    ASSERT_EQ(distances.size(), 3u) << printable(door.output());
    const int longest = *std::max_element(distances.begin(), distances.end());
    if (distances.back() == longest) continue;
    const std::string log = read_file("calls.log");
    EXPECT_TRUE(log.ends_with("\" played " + std::to_string(longest) + " -\n")) << printable(log);
    return;
  }
  FAIL() << "no call whose last attempt fell short of its longest";
}

// Private files of best.trk that killed doors left, on this machine or another
// sharing the folder, in this version's form and in an older one: a door that
// creates best.trk removes those more than a minute old and keeps a younger
// one, which may be a live door's; its own is gone once best.trk is in place.
TEST_P(WindowsDoorOnPipes, ANewBestTrkClearsOnlyLeftoversOverAMinuteOld) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  write_file("CHAIN.TXT", read_file(source_dir() + "/samples/CHAIN.TXT"));
  struct Leftover {
    const char* name;
    int age_seconds;
    bool kept;
  };
  const Leftover leftovers[] = {
      {".best.trk.OTHERBOX.2.18341.new", 70, false},
      {".best.trk.2.new", 3600, false},
      {".best.trk.OTHERBOX.2.904.new", 10, true},
  };
  std::set<std::string> expected{"CHAIN.TXT", "best.trk"};
  for (const Leftover& leftover : leftovers) {
    write_file(leftover.name, "");
    const timespec at{std::time(nullptr) - leftover.age_seconds, 0};
    const timespec times[2] = {at, at};
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.name, times, 0), 0);
    if (leftover.kept) expected.insert(leftover.name);
  }
  PipeDoor door(
      {.args = {"CHAIN.TXT"}, .prefix = wine_env(), .program = {build.loader, door_exe(build)}});
  door.send("xp0\r");
  ASSERT_TRUE(door.skip_to("You Have Pissed ")) << printable(door.output());
  door.finish();
  EXPECT_EQ(door.err(), "");
  EXPECT_EQ(directory_entries(dir_.path()), expected);
}

// The board closes the door's standard input while the caller types the
// record's comment: the door ends with 1 at once (within a second, with room
// for a loaded machine), not at the idle limit, and the claim is stored with
// what was typed.
TEST_P(WindowsDoorOnPipes, InputClosedMidCommentKeepsTheClaimAndEndsAtOnce) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  write_file("CHAIN.TXT", read_file(source_dir() + "/samples/CHAIN.TXT"));
  write_file("best.trk", record_anyone_beats());
  PipeDoor door(
      {.args = {"CHAIN.TXT"}, .prefix = wine_env(), .program = {build.loader, door_exe(build)}});
  Caller caller(LineKind::pipes, nullptr, &door);
  ASSERT_NO_FATAL_FAILURE(play_to_the_comment(caller));
  caller.type("Wet & wi");
  ASSERT_TRUE(caller.wait_for("Wet & wi"));
  door.close_input();
  const auto closed = Clock::now();
  const int status = door.finish();
  const auto ended_after = Clock::now() - closed;
  EXPECT_EQ(status, 1);
  EXPECT_LT(ended_after, 1s) << "the door took "
                             << std::chrono::duration<double>(ended_after).count()
                             << " s to end after its input closed";
  EXPECT_EQ(door.err(), "");
  const model::Record stored = model::decode(read_file("best.trk"));
  EXPECT_EQ(model::comment_of(stored), "Wet & wi");
  EXPECT_EQ(model::holder_of(stored), kAlias);
}

// Two calls with --log, one after the other (each caller gone at the title):
// the second call's line goes after the first's, which stays as it was.
TEST_P(WindowsDoorOnPipes, TwoCallsAppendToOneLog) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  write_file("CHAIN.TXT", read_file(source_dir() + "/samples/CHAIN.TXT"));
  std::string logs[2];
  for (std::string& log : logs) {
    PipeDoor door({.args = {"--log=calls.log", "CHAIN.TXT"},
                   .prefix = wine_env(),
                   .program = {build.loader, door_exe(build)}});
    EXPECT_EQ(door.finish(), 1);
    EXPECT_EQ(door.err(), "");
    log = read_file("calls.log");
  }
  const std::string first = logs[0];
  EXPECT_TRUE(first.ends_with(" \"Night Owl\" hung-up - -\n")) << printable(first);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << printable(first);
  ASSERT_GT(logs[1].size(), first.size()) << printable(logs[1]);
  EXPECT_EQ(logs[1].substr(0, first.size()), first);
  const std::string second = logs[1].substr(first.size());
  EXPECT_EQ(second.size(), first.size()) << printable(second);
  EXPECT_TRUE(second.ends_with(" \"Night Owl\" hung-up - -\n")) << printable(second);
}

// A claim reaches the disk before other nodes can read it: the door syncs
// best.trk (Wine's FlushFileBuffers is an fsync) after writing the record
// and before closing the file, which lets its lock go.
TEST_P(WindowsDoorOnPipes, AClaimIsSyncedBeforeTheRecordIsLetGo) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  REQUIRE_STRACE();
  write_file("CHAIN.TXT", read_file(source_dir() + "/samples/CHAIN.TXT"));
  write_file("best.trk", record_anyone_beats());
  const std::string log = dir_.file("strace.log");
  PipeDoor door(
      {.args = {"CHAIN.TXT"},
       .prefix = wine_env(),
       .program = traced(build, log, {"-e", "trace=write,pwrite64,fsync,fdatasync,close"})});
  Caller caller(LineKind::pipes, nullptr, &door);
  ASSERT_NO_FATAL_FAILURE(play_to_the_comment(caller));
  caller.type("Wet & wild\r");
  ASSERT_TRUE(caller.wait_for(kPause)) << printable(door.output());
  door.finish();
  EXPECT_EQ(model::comment_of(model::decode(read_file("best.trk"))), "Wet & wild");
  const std::vector<std::string> calls = calls_on_the_record(read_file(log));
  std::string seen;
  for (const std::string& call : calls) seen += call + " ";
  const auto written = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call == "write" || call == "pwrite64";
  });
  ASSERT_NE(written, calls.end()) << "strace saw no write to best.trk: " << seen;
  const auto closed = std::find(written, calls.end(), "close");
  const bool synced = std::find(written, closed, "fsync") != closed ||
                      std::find(written, closed, "fdatasync") != closed;
  EXPECT_TRUE(synced) << "best.trk's calls: " << seen;
}

// Another node makes best.trk while this door makes its own: the door's
// private file is written but its sync held back (strace delays it two
// seconds), and the other node's file goes in place meanwhile. The door's
// file must not replace it: the call shows the other node's record, which
// stays as it was, and the private file is gone.
TEST_P(WindowsDoorOnPipes, AnotherNodesNewRecordFileIsNeverReplaced) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  REQUIRE_STRACE();
  write_file("CHAIN.TXT", read_file(source_dir() + "/samples/CHAIN.TXT"));
  PipeDoor door(
      {.args = {"CHAIN.TXT"},
       .prefix = wine_env(),
       .program = traced(build, dir_.file("strace.log"),
                         {"-e", "trace=fsync", "-e", "inject=fsync:delay_enter=2000000"})});
  Caller caller(LineKind::pipes, nullptr, &door);
  caller.type(kBuild + "p");
  ASSERT_TRUE(caller.wait_for(kFirstArc));
  caller.type("40\r");
  ASSERT_NE(wait_for_private_file(5000), "") << "the door made no private file for best.trk";
  const std::string others =
      model::file_form(model::make_record(30000, "Node 2 was here.", "Old Champ"));
  write_file("node-2.new", others);
  ASSERT_EQ(::rename("node-2.new", "best.trk"), 0);
  std::string shown;
  EXPECT_EQ(caller.wait_for({kCommentPrompt, kPause}, &shown), 1)
      << "the other node's record was replaced: " << printable(shown);
  EXPECT_NE(shown.find("Old Champ pissing in at 30000 meters!"), std::string::npos)
      << printable(shown);
  door.finish();
  EXPECT_EQ(read_file("best.trk"), others);
  EXPECT_EQ(wait_for_private_file(0), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDoorOnPipes, ::testing::Values(&kX64, &kX86),
                         [](const auto& info) { return std::string(info.param->name); });

// Another program on the board's machine holds best.trk's lock while a
// caller claims the record, the x64 and the x86 door.
class WindowsDoorRecordLock : public ::testing::TestWithParam<const WindowsBuild*> {
 protected:
  const WindowsBuild& build() const { return *GetParam(); }
  ScratchDir dir_;
};

// The lock held exclusively (and kept for 8 s) while the caller hangs up
// mid-comment: the door never waits on it, but tries again for two seconds,
// as the board ends a door a few seconds after a hang-up; then it tells the
// sysop that the record could not be stored and ends with 1. The record
// stays the holder's.
TEST_P(WindowsDoorRecordLock, AHeldWriteLockEndsTheHungUpCallAfterTwoSeconds) {
  REQUIRE_WINDOWS_BUILD(build());
  Board board(build(), {"%f"});
  Caller caller(LineKind::telnet, &board.client(), nullptr);
  write_file("best.trk", record_anyone_beats());
  ASSERT_NO_FATAL_FAILURE(play_to_the_comment(caller));
  LockHolder holder("best.trk", F_WRLCK, 8);
  caller.type("Wet & wi");
  ASSERT_TRUE(caller.wait_for("Wet & wi"));
  board.client().hang_up();
  const auto hung_up = Clock::now();
  const int status = board.finish();
  const auto ended_after = Clock::now() - hung_up;
  EXPECT_EQ(status, 1);
  EXPECT_LT(ended_after, 5s) << "the door took "
                             << std::chrono::duration<double>(ended_after).count()
                             << " s to end after the hang-up";
  EXPECT_TRUE(board.err().starts_with("trickleton: cannot store the record in best.trk: "))
      << board.err();
  EXPECT_EQ(read_file("best.trk"), record_anyone_beats());
}

// A read lock held while the caller enters the comment: the claim waits for
// the reader to let go (as long as the caller is there), and goes in as soon
// as it has.
TEST_P(WindowsDoorRecordLock, AHeldReadLockHoldsTheClaimBack) {
  REQUIRE_WINDOWS_BUILD(build());
  Board board(build(), {"%f"});
  Caller caller(LineKind::telnet, &board.client(), nullptr);
  write_file("best.trk", record_anyone_beats());
  ASSERT_NO_FATAL_FAILURE(play_to_the_comment(caller));
  LockHolder holder("best.trk", F_RDLCK, 10);
  const std::size_t typed_at = board.client().received().size();
  caller.type("Wet & wild\r");
  // The door's screens go out when it next waits for a key: the record's
  // screen comes only once the claim is stored.
  board.client().read_for(1000);
  EXPECT_EQ(board.client().received().find(kPause, typed_at), std::string::npos)
      << "the claim went in under another program's read lock";
  EXPECT_EQ(read_file("best.trk"), record_anyone_beats());
  holder.release();
  ASSERT_TRUE(caller.wait_for(kPause)) << printable(board.client().received());
  const model::Record stored = model::decode(read_file("best.trk"));
  EXPECT_EQ(model::comment_of(stored), "Wet & wild");
  EXPECT_EQ(model::holder_of(stored), kAlias);
  board.client().hang_up();
  EXPECT_EQ(board.finish(), 1);
  EXPECT_EQ(board.err(), "");
}

// The idle limit counts from the pause the caller is shown, not from the
// arc's Enter, though the door waited longer than the limit in between for
// another program to let go of best.trk: the caller still has the whole limit
// at the pause, and a key within it goes on with the call.
TEST_P(WindowsDoorRecordLock, TheIdleLimitCountsFromThePauseNotFromTheLastKey) {
  REQUIRE_WINDOWS_BUILD(build());
  write_file("best.trk", model::file_form(model::make_record(30000, "Out of reach", "Zanthor")));
  Board board(build(), {"--idle=3", "%f"});
  Caller caller(LineKind::telnet, &board.client(), nullptr);
  caller.type(kBuild + "p");
  ASSERT_TRUE(caller.wait_for(kFirstArc));
  LockHolder holder("best.trk", F_WRLCK, 10);
  const std::size_t typed_at = board.client().received().size();
  caller.type("40\r");
  board.client().read_for(5000);
  EXPECT_EQ(board.client().received().find(kPause, typed_at), std::string::npos)
      << "the attempt was stored under another program's write lock";
  holder.release();
  ASSERT_TRUE(caller.wait_for(kPause)) << printable(board.client().received());
  const std::size_t paused_at = board.client().received().size();
  board.client().read_for(2000);
  EXPECT_EQ(board.client().received().find(kIdleLine, paused_at), std::string::npos)
      << "the idle limit counted from the arc's Enter";
  caller.type(" ");
  EXPECT_EQ(caller.wait_for({kFirstArc, kIdleLine}), 0)
      << "no second attempt: " << printable(board.client().received());
  board.client().hang_up();
  EXPECT_EQ(board.finish(), 1);
  EXPECT_EQ(board.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDoorRecordLock, ::testing::Values(&kX64, &kX86),
                         [](const auto& info) { return std::string(info.param->name); });

// A local call at the board's console, the x64 and the x86 door: under a
// pseudo-terminal Wine gives the launcher a console of its own, which the
// door inherits (tests/windows/console_launcher.c). A whole call plays there,
// each key taken as typed (the build, three attempts, a key at every pause;
// the record out of reach), and when the door ends the console is in the
// modes the board had it in, line input, echo and processed input among them.
// Wine's console draws the screens its own way, so only their texts are held
// against the door's.
class WindowsDoorAtTheConsole : public ::testing::TestWithParam<const WindowsBuild*> {
 protected:
  ScratchDir dir_;
};

TEST_P(WindowsDoorAtTheConsole, AWholeCallLeavesTheConsolesModesAsTheyWere) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  const std::string launcher = std::string(build.dir) + "/tests/windows/console_launcher.exe";
  ASSERT_EQ(::access(launcher.c_str(), F_OK), 0) << launcher << " is missing";
  const std::string record = model::file_form(model::make_record(30000, "Beat this", "Old Champ"));
  write_file("best.trk", record);
  PtyDoor door({.args = {"DOOR32.SYS", "modes.txt", door_exe(build), "%f"},
                .prefix = wine_env(),
                .program = {build.loader, launcher}});
  // Each answer once its prompt is on the screen; the console leaves out the
  // arc prompt's closing blank.
  const auto answer = [&door](const std::string& prompt, const std::string& keys) {
    door.read_until(prompt, kSafetyNetMs, door.output().size());
    door.send(keys);
  };
  door.read_until(kPause, kSafetyNetMs);
  // Wine's console takes the terminal out of its line mode a moment after
  // the door's first screen: keys typed before that would reach it as the
  // terminal's lines, Enter a line feed.
  const auto until = Clock::now() + std::chrono::milliseconds(kSafetyNetMs);
  while ((door.slave_settings().c_lflag & ICANON) != 0 && Clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(door.slave_settings().c_lflag & ICANON, 0u) << "Wine's console kept the line mode";
  door.send(" d10\ra20\rw10\rb10\rp");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    answer("(Max Arc = 50) :", "40\r");
    answer(kPause, " ");
  }
  door.read_until("Thanks for Playing the Trickleton!", kSafetyNetMs);
  EXPECT_EQ(door.wait_exit(kSafetyNetMs), 0) << printable(door.output());
  std::size_t shown = 0;
  for (std::size_t at = 0;
       (at = door.output().find("Old Champ pissing in at 30000 meters!", at)) != std::string::npos;
       ++at)
    ++shown;
  EXPECT_EQ(shown, 3u) << printable(door.output());
  EXPECT_EQ(read_file("best.trk"), record);
  ASSERT_TRUE(file_exists("modes.txt")) << "the launcher wrote no modes";
  const std::string modes = read_file("modes.txt");
  unsigned in_before = 0, in_after = 0, out_before = 0, out_after = 0;
  ASSERT_EQ(std::sscanf(modes.c_str(), "in %x %x\nout %x %x\n", &in_before, &in_after, &out_before,
                        &out_after),
            4)
      << modes;
  constexpr unsigned kLineEchoProcessed = 0x7;  // ENABLE_PROCESSED_INPUT | _LINE_ | _ECHO_
  EXPECT_EQ(in_before & kLineEchoProcessed, kLineEchoProcessed) << modes;
  EXPECT_EQ(in_after, in_before) << modes;
  EXPECT_EQ(out_after, out_before) << modes;
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDoorAtTheConsole, ::testing::Values(&kX64, &kX86),
                         [](const auto& info) { return std::string(info.param->name); });

// Two nodes of one board, the x64 door on one and the x86 door on the other,
// play on one best.trk in step: they read the record together and store
// their claims together, attempt after attempt. Whatever the conditions, the
// file must then hold the best distance either showed, with the comment of
// the caller who showed it: no claim is lost to the other node's write.
TEST(WindowsDoorNodes, TwoDoorsAtOnceLoseNoRecord) {
  REQUIRE_WINDOWS_BUILD(kX64);
  REQUIRE_WINDOWS_BUILD(kX86);
  ScratchDir dir;
  write_file("best.trk", record_anyone_beats());
  struct Node {
    const WindowsBuild* build;
    const char* keys;  // different builds for different distances
    std::optional<Board> board;
    std::optional<Caller> caller;
    std::vector<int> distances;
  };
  Node nodes[] = {{&kX64, " d10\ra20\rw10\rb10\rp"}, {&kX86, " d10\ra20\rw20\rp"}};
  for (Node& node : nodes) {
    const std::string node_dir = std::string("node-") + node.build->name;
    ::mkdir(node_dir.c_str(), 0755);
    node.board.emplace(*node.build, std::vector<std::string>{"%f"}, node_dir + "/DOOR32.SYS");
    node.caller.emplace(LineKind::telnet, &node.board->client(), nullptr);
    node.caller->type(node.keys);
  }
  int best = -1;
  std::vector<std::string> best_comments;  // of the first attempt that reached `best`
  for (int attempt = 1; attempt <= 3; ++attempt) {
    for (Node& node : nodes)
      ASSERT_TRUE(node.caller->wait_for(kFirstArc))
          << node.build->name << " at attempt " << attempt << ": "
          << printable(node.board->client().received());
    for (Node& node : nodes) node.caller->type("40\r");
    std::vector<Node*> claimants;
    for (Node& node : nodes) {
      std::string shown;
      const int next = node.caller->wait_for({kCommentPrompt, kPause}, &shown);
      ASSERT_GE(next, 0) << node.build->name << ": " << printable(node.board->client().received());
      const std::size_t at = shown.find("You Have Pissed ");
      ASSERT_NE(at, std::string::npos) << printable(shown);
      node.distances.push_back(std::stoi(shown.substr(at + 16)));
      if (next == 0) claimants.push_back(&node);
    }
    for (Node* node : claimants)
      node->caller->type(std::string(node->build->name) + " attempt " + std::to_string(attempt) +
                         "\r");
    for (Node* node : claimants) ASSERT_TRUE(node->caller->wait_for(kPause));
    // An equal distance takes no record: of two equal claims made together
    // the first stored stays, and a later attempt's equal one is refused.
    int attempt_best = -1;
    for (const Node& node : nodes) attempt_best = std::max(attempt_best, node.distances.back());
    if (attempt_best > best) {
      best = attempt_best;
      best_comments.clear();
      for (const Node& node : nodes)
        if (node.distances.back() == best)
          best_comments.push_back(std::string(node.build->name) + " attempt " +
                                  std::to_string(attempt));
    }
    // Both nodes wait at the pause: every write-back of the attempt is done.
    const model::Record stored = model::decode(read_file("best.trk"));
    SCOPED_TRACE("after attempt " + std::to_string(attempt));
    EXPECT_EQ(model::score_of(stored), best);
    EXPECT_EQ(model::holder_of(stored), kAlias);
    const std::string comment = model::comment_of(stored);
    EXPECT_NE(std::find(best_comments.begin(), best_comments.end(), comment), best_comments.end())
        << comment;
    for (Node& node : nodes) node.caller->type(" ");
  }
  for (Node& node : nodes) {
    EXPECT_EQ(node.board->finish(), 0) << node.build->name;
    EXPECT_EQ(node.board->err(), "") << node.build->name;
  }
}

// The league on a Windows board: the Windows door and the Linux door, each in
// a game directory of its own, trade their records through packets carried
// from one's outbound to the other's inbound, and both league bulletins show
// both boards, byte for byte alike.
class WindowsDoorLeague : public ::testing::TestWithParam<const WindowsBuild*> {
 protected:
  ScratchDir dir_;
};

TEST_P(WindowsDoorLeague, TradesRecordsWithALinuxBoard) {
  const WindowsBuild& build = *GetParam();
  REQUIRE_WINDOWS_BUILD(build);
  for (const char* board : {"win", "lin"}) {
    std::filesystem::create_directories(dir_.file(board) + "/out");
    std::filesystem::create_directories(dir_.file(board) + "/in");
  }
  write_file(dir_.file("win/league.cfg"),
             "league = Mixed\r\nboard = Windows BBS\r\noutbound = out\r\ninbound = in\r\n");
  write_file(dir_.file("lin/league.cfg"),
             "league = Mixed\nboard = Linux BBS\noutbound = out\ninbound = in\n");
  write_file(dir_.file("win/best.trk"),
             model::file_form(model::make_record(300, "From Windows", "Wendy")));
  write_file(dir_.file("lin/best.trk"),
             model::file_form(model::make_record(200, "From Linux", "Linus")));
  const auto run = [&](const char* board, const char* option) {
    if (std::string(board) == "lin")
      return run_binary({.args = {option}, .cwd = dir_.file(board), .timeout_seconds = 10});
    PipeDoor door({.args = {option},
                   .cwd = dir_.file(board),
                   .prefix = wine_env(),
                   .program = {build.loader, door_exe(build)}});
    RunResult result;
    result.status = door.finish();
    result.out = door.output();
    result.err = door.err();
    return result;
  };
  const auto carry = [&](const char* from, const char* to) {
    for (const std::string& name : directory_entries(dir_.file(from) + "/out"))
      std::filesystem::rename(dir_.file(from) + "/out/" + name, dir_.file(to) + "/in/" + name);
  };
  for (const char* board : {"win", "lin"}) {
    const RunResult sync = run(board, "--league-sync");
    EXPECT_EQ(sync.status, 0) << board << ": " << sync.err;
    EXPECT_EQ(directory_entries(dir_.file(board) + "/out").size(), 1u) << board;
  }
  carry("win", "lin");
  carry("lin", "win");
  const std::string expected = crlf(
      "League High Scores : Mixed\n\n"
      " 1. Windows BBS\n    Wendy pissing in at 300 meters!\n    From Windows\n\n"
      " 2. Linux BBS\n    Linus pissing in at 200 meters!\n    From Linux\n\n");
  for (const char* board : {"win", "lin"}) {
    SCOPED_TRACE(board);
    const RunResult sync = run(board, "--league-sync");
    EXPECT_EQ(sync.status, 0) << sync.err;
    EXPECT_EQ(sync.err, "");
    EXPECT_EQ(sync.out,
              "trickleton: league Mixed: 0 sent, 1 taken, 0 older, 0 of another league, 0 set "
              "aside; boards in the table: 2\n");
    EXPECT_TRUE(directory_entries(dir_.file(board) + "/in").empty());
    const RunResult shown = run(board, "--league-bulletin");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, expected) << printable(shown.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDoorLeague, ::testing::Values(&kX64, &kX86),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace trickleton::test

// The Windows door's private files, on pipes: the sweep of what killed doors
// left, counted from the file time the filesystem gave the door's own file;
// and the idle limit, counted from the caller's last key.
#include "leftover_sweep.h"

namespace trickleton::test {
namespace {

// The door of `build` on pipes with the sample CHAIN.TXT, `settings` added to
// Wine's environment.
PipeOptions door_on_pipes(const WindowsBuild& build,
                          const std::vector<std::string>& settings = {}) {
  std::vector<std::string> prefix = wine_env();
  prefix.insert(prefix.end(), settings.begin(), settings.end());
  return {.args = {"CHAIN.TXT"}, .prefix = prefix, .program = {build.loader, door_exe(build)}};
}

class WindowsDoorPrivateFiles : public ::testing::TestWithParam<const WindowsBuild*> {};

TEST_P(WindowsDoorPrivateFiles, OnlyLeftoversOverAMinuteOlderThanTheNewFileAreSwept) {
  REQUIRE_WINDOWS_BUILD(*GetParam());
  expect_only_old_leftovers_swept(door_on_pipes(*GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDoorPrivateFiles, ::testing::Values(&kX64, &kX86),
                         [](const auto& info) { return std::string(info.param->name); });

// A machine whose clock runs ahead of the shared disk's or behind it:
// libfaketime in Wine moves the system time the door reads, not the files'
// times. The x64 door only: Wine's 32-bit side reads the clock through the
// calls with 64-bit times, which libfaketime does not take over.
TEST(WindowsDoorMachineClock, OffTheFilesystemsTheSweepIsTheSame) {
  REQUIRE_WINDOWS_BUILD(kX64);
  for (const char* offset : {"+1h", "-1h"}) {
    SCOPED_TRACE(offset);
    expect_only_old_leftovers_swept(door_on_pipes(
        kX64,
        {"NO_FAKE_STAT=1", std::string("FAKETIME=") + offset, "FAKETIME_DONT_FAKE_MONOTONIC=1",
         "LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"}));
  }
}

class WindowsDoorIdle : public ::testing::TestWithParam<const WindowsBuild*> {};

// A caller who keeps typing, a key every 0.6 s for 3.6 s under a limit of
// 2 s, is never idle: the door counts from the last key, not from the start
// of the call.
TEST_P(WindowsDoorIdle, TypingForLongerThanTheLimitNeverIdlesOut) {
  REQUIRE_WINDOWS_BUILD(*GetParam());
  ScratchDir dir;
  write_file("CHAIN.TXT", read_file(source_dir() + "/samples/CHAIN.TXT"));
  PipeOptions options = door_on_pipes(*GetParam());
  options.args.insert(options.args.begin(), "--idle=2");
  PipeDoor pipe_door(options);
  ASSERT_TRUE(pipe_door.skip_to(kPause)) << printable(pipe_door.output());
  pipe_door.send(" ");
  ASSERT_TRUE(pipe_door.skip_to("Your Command :")) << printable(pipe_door.output());
  for (int key = 0; key < 6; ++key) {
    std::this_thread::sleep_for(600ms);
    pipe_door.send("x");  // a key the menu ignores
  }
  pipe_door.send("q");
  EXPECT_EQ(pipe_door.skip_to({"Thanks for Playing the Trickleton!", kIdleLine}), 0)
      << printable(pipe_door.output());
  EXPECT_EQ(pipe_door.finish(), 0);
  EXPECT_EQ(pipe_door.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDoorIdle, ::testing::Values(&kX64, &kX86),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace trickleton::test
