// The socket line through the real binary: a BBS that hands the caller's
// connection over in DOOR32.SYS, by the number of a descriptor the door
// inherits, with standard input at /dev/null. The test plays the caller's
// client on the far end of a connected pair and, as a BBS does, keeps its own
// copy of the door's end. The screens must be exactly what the same call sees
// through a pipe (session_model.h), with each 255 doubled in telnet mode.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/telnet.h"
#include "door_clock.h"
#include "door_process.h"
#include "door_screens.h"
#include "probe.h"
#include "session_model.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::literals;
using Clock = std::chrono::steady_clock;

// The descriptor number a Synchronet board handed over in the field.
constexpr int kHandle = 13;
// No door outlives its test: past this the door's process group is killed.
constexpr int kSafetyNetMs = 5000;

constexpr char kIac = '\xff';
const std::string kIdleLine = "\r\n\r\nNo key for too long: back to the BBS.\r\n";
const char* const kAlias = "Night Owl";

// Telnet as a client sends it.
const std::string kDoEcho = "\xff\xfd\x01";
const std::string kWillWindowSize = "\xff\xfb\x1f";
const std::string kWontLinemode = "\xff\xfc\x22";
const std::string kDontStatus = "\xff\xfe\x05";
const std::string kWindowSize80x24 = "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s;
// A width of 255 goes out escaped inside the subnegotiation.
const std::string kWindowSize255x24 = "\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0"s;
const std::string kTerminalTypeXterm = "\xff\xfa\x18\x00xterm\xff\xf0"s;
const std::string kNop = "\xff\xf1";
const std::string kGoAhead = "\xff\xf9";

// What reaches the caller for bytes the door writes: 255 doubled in telnet.
std::string on_the_line(SocketMode mode, const std::string& bytes) {
  if (mode == SocketMode::raw) return bytes;
  std::string sent;
  for (const char c : bytes) {
    sent += c;
    if (c == kIac) sent += kIac;
  }
  return sent;
}

// How the caller's connection reaches the door.
enum class LineKind { unix_pair, tcp_loopback, unix_nonblocking };

const char* name_of(LineKind kind) {
  switch (kind) {
    case LineKind::unix_pair: return "socket pair";
    case LineKind::tcp_loopback: return "loopback TCP";
    case LineKind::unix_nonblocking: return "socket pair handed over non-blocking";
  }
  return "?";
}

// A connected pair: the far end is the caller's client, the door's end goes
// to the door by number and stays open here too, as the BBS's copy.
class Line {
 public:
  explicit Line(LineKind kind) {
    if (kind == LineKind::tcp_loopback) {
      open_tcp();
    } else {
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair failed");
      far_ = ends[0];
      door_ = ends[1];
    }
    if (kind == LineKind::unix_nonblocking)
      ::fcntl(door_, F_SETFL, ::fcntl(door_, F_GETFL) | O_NONBLOCK);
    flags_ = ::fcntl(door_, F_GETFL);
  }
  ~Line() {
    close_far();
    close_door_copy();
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  int far() const { return far_; }
  int door() const { return door_; }
  // The file status flags the BBS handed the door's end over with.
  int flags_at_start() const { return flags_; }

  // The caller hangs up; `reset` drops the connection with a TCP reset.
  void close_far(bool reset = false) {
    if (far_ < 0) return;
    if (reset) {
      const linger abort_at_once{1, 0};
      ::setsockopt(far_, SOL_SOCKET, SO_LINGER, &abort_at_once, sizeof abort_at_once);
    }
    ::close(far_);
    far_ = -1;
  }
  void close_door_copy() {
    if (door_ >= 0) ::close(door_);
    door_ = -1;
  }

 private:
  void open_tcp() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback listener");
    far_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (far_ < 0 || ::connect(far_, reinterpret_cast<sockaddr*>(&address), length) != 0)
      throw std::runtime_error("loopback connect failed");
    door_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (door_ < 0) throw std::runtime_error("loopback accept failed");
    // A telnet client sends each key at once.
    const int on = 1;
    ::setsockopt(far_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  int far_ = -1;
  int door_ = -1;
  int flags_ = 0;
};

struct DoorStart {
  std::vector<std::string> args;     // the door's arguments
  int handed = -1;                   // becomes descriptor kHandle in the door; -1: kHandle closed
  std::optional<std::string> input;  // keys on a standard input pipe; none: /dev/null
  // >= 0: standard input and output are both this descriptor, as inetd-style
  // set-ups start a door on the caller's connection.
  int stdio = -1;
  std::vector<std::string> prefix;  // before the binary; empty: the frozen clock alone
};

// The real door under a frozen clock (seed 1 for every attempt; a static
// door's runs, door_clock.h), in its own process group, with standard output
// (unless `stdio`) and error on pipes read here.
class DoorProcess {
 public:
  explicit DoorProcess(const DoorStart& start) {
    int in[2] = {-1, -1}, out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        (start.input && ::pipe2(in, O_CLOEXEC) != 0))
      throw std::runtime_error("pipe failed");
    pid_ = spawn_door({.prefix = start.prefix.empty() ? DoorClock().prefix() : start.prefix,
                       .args = start.args,
                       .in = start.stdio >= 0 ? start.stdio : in[0],
                       .out = start.stdio >= 0 ? start.stdio : out[1],
                       .err = err[1],
                       .handed = {{start.handed, kHandle}},
                       .dies_with_the_test = true});
    if (start.input) ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (start.input) {
      // A door call's keys fit in the pipe.
      const ssize_t put = ::write(in[1], start.input->data(), start.input->size());
      ::close(in[1]);
      if (put != static_cast<ssize_t>(start.input->size())) ADD_FAILURE() << "keys not written";
    }
  }
  ~DoorProcess() {
    if (!reaped_) {
      kill_door_group(pid_);
      reap_door(pid_, nullptr);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // The door's standard output and error so far.
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }
  bool pipes_open() const { return out_ >= 0 || err_ >= 0; }
  void signal(int sig) const { ::kill(pid_, sig); }

  // Adds the door's pipes to a poll set.
  void watch(std::vector<pollfd>& fds) const {
    for (const int fd : {out_, err_})
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  // Reads whatever the poll found on the door's pipes.
  void take(const std::vector<pollfd>& fds) {
    for (const pollfd& ready : fds) {
      if (ready.revents == 0 || (ready.fd != out_ && ready.fd != err_)) continue;
      int& fd = ready.fd == out_ ? out_ : err_;
      char buffer[4096];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (&fd == &out_ ? out_text_ : err_text_).append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fd);
        fd = -1;  // the door has exited: it alone held the write ends
      }
    }
  }
  // The exit status once the door has ended; -2 when the safety net had to
  // kill it.
  int reap(bool timed_out) {
    if (timed_out) kill_door_group(pid_);
    int status = 0;
    reap_door(pid_, &status);
    reaped_ = true;
    if (timed_out) return -2;
    return exit_code(status);
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
};

// The caller's side of one call: what it receives on the far end while the
// door runs, and the door's exit.
class Caller {
 public:
  // `line`: nullptr when the door is on its standard input and output.
  Caller(Line* line, DoorProcess& door) : line_(line), door_(door) {}

  const std::string& received() const { return received_; }

  void send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::send(far(), bytes.data() + done, bytes.size() - done, 0);
      if (put <= 0) {
        ADD_FAILURE() << "the caller could not send: " << std::strerror(errno);
        return;
      }
      done += static_cast<std::size_t>(put);
    }
  }

  // Reads until `size` bytes have come, or the safety net runs out;
  // `nop_every_ms` > 0 has the client send IAC NOP that often meanwhile.
  bool receive(std::size_t size, int nop_every_ms = -1) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSafetyNetMs);
    while (received_.size() < size) {
      if (!pump(deadline, nop_every_ms)) {
        ADD_FAILURE() << "the door sent " << received_.size() << " bytes, not " << size;
        return false;
      }
    }
    return true;
  }

  // Takes in what comes within `wait_ms`; everything received so far.
  const std::string& receive_for(int wait_ms) {
    pump(Clock::now() + std::chrono::milliseconds(wait_ms), -1);
    return received_;
  }

  // Waits for the door to exit, reading all the while; -2: the safety net.
  int wait_exit(int nop_every_ms = -1) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSafetyNetMs);
    while (door_.pipes_open()) {
      if (!pump(deadline, nop_every_ms)) return door_.reap(true);
    }
    const int status = door_.reap(false);
    // Whatever the door wrote before it exited is in the far end by now.
    read_far(MSG_DONTWAIT);
    return status;
  }

 private:
  // One poll over the far end and the door's pipes; false past the deadline.
  bool pump(Clock::time_point deadline, int nop_every_ms) {
    const int left = ms_left(deadline);
    if (left == 0) return false;
    std::vector<pollfd> fds;
    if (far() >= 0 && !far_ended_) fds.push_back({far(), POLLIN, 0});
    door_.watch(fds);
    const int timeout = nop_every_ms > 0 && nop_every_ms < left ? nop_every_ms : left;
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (ready == 0 && nop_every_ms > 0 && far() >= 0) send(kNop);
    if (ready <= 0) return true;
    if (!fds.empty() && fds[0].fd == far() && fds[0].revents != 0) read_far(0);
    door_.take(fds);
    return true;
  }

  void read_far(int flags) {
    if (far() < 0 || far_ended_) return;
    char buffer[4096];
    const ssize_t got = ::recv(far(), buffer, sizeof buffer, flags);
    if (got > 0) received_.append(buffer, static_cast<std::size_t>(got));
    if (got == 0) far_ended_ = true;
  }

  int far() const { return line_ != nullptr ? line_->far() : -1; }

  Line* line_;
  DoorProcess& door_;
  std::string received_;
  bool far_ended_ = false;
};

// A call as the caller types it: the keys the door must take (the same keys
// through a pipe give the model's screens) and, for each key, what the
// caller's client puts on the line for it. In telnet mode a 255 goes out as
// IAC IAC, Enter as CR and the byte the client adds, and commands may come
// before any key; a board that does the telnet work itself (raw mode) passes
// on bare bytes, Enter as a bare CR and no commands.
class Typing {
 public:
  explicit Typing(SocketMode mode) : mode_(mode) {}

  Typing& type(std::string_view keys) {
    for (const char key : keys)
      add(key, key == kIac ? on_the_line(mode_, "\xff") : std::string(1, key));
    return *this;
  }
  // `after_cr`: "\0" or "\n" from a client in NVT mode, nothing in binary.
  Typing& enter(std::string_view after_cr) {
    add('\r', "\r" + std::string(mode_ == SocketMode::telnet ? after_cr : ""));
    return *this;
  }
  // Sent ahead of the next key.
  Typing& command(std::string_view bytes) {
    if (mode_ == SocketMode::telnet) commands_ += bytes;
    return *this;
  }
  // One key of several bytes in one send, as a terminal sends a cursor key
  // or a board passes on an Enter: `keys` as the door's line yields them
  // (after telnet), `sent` as they go on the line.
  Typing& one_key(std::string_view keys, std::string_view sent) {
    keys_ += keys;
    sends_.push_back(commands_ + std::string(sent));
    commands_.clear();
    return *this;
  }
  Typing& one_key(std::string_view bytes) { return one_key(bytes, bytes); }

  SocketMode mode() const { return mode_; }
  const std::string& keys() const { return keys_; }
  const std::vector<std::string>& sends() const { return sends_; }

 private:
  void add(char key, const std::string& sent) { one_key(std::string_view(&key, 1), sent); }

  SocketMode mode_;
  std::string keys_;
  std::vector<std::string> sends_;
  std::string commands_;
};

// A caller's first call on a fresh board up to the record's comment, with
// the client's opening negotiation: the title's pause taken with a 255, the
// 50 points spent (Enter in every form the client may send), then arc 40 for
// 11 meters, which beats the default record of 10 and asks for a comment.
Typing up_to_the_comment(SocketMode mode) {
  Typing typing(mode);
  typing.command(kDoEcho + kWillWindowSize + kWindowSize80x24)
      .type("\xff")
      .command(kTerminalTypeXterm)
      .type("d1")
      .command(kWontLinemode + kDontStatus)
      .type("0")
      .enter("\0"sv)  // at the menu a NUL would be a key
      .type("a20")
      .enter("\n")
      .type("w10")
      .enter("")  // bare CR: the door answers it before anything follows
      .command(kNop)
      .type("b10")
      .enter("\0"sv)
      .type("p40")
      .enter("\n");
  return typing;
}

// The whole call: a comment that holds the byte 255 (as IAC IAC in telnet),
// with a subnegotiation in its middle, 255 251 1 that raw mode must not read
// as IAC WILL ECHO (two more characters and an ignored control key) and a
// Backspace; then arcs 40 and 45, which only equal the record.
Typing record_call(SocketMode mode) {
  Typing typing = up_to_the_comment(mode);
  typing.type("Top \xff").command(kWindowSize255x24).type(" \xff\xfb\x01ol\xe9x\b!");
  // After the last two arcs the pause would take a NUL or LF as its key.
  typing.enter("").command(kGoAhead).type(" 40").enter("\0"sv).type(" 45").enter("\n").type(" ");
  return typing;
}
const char* const kStoredComment = "Top \xff \xff\xfbol\xe9!";

// DOOR32.SYS as ENiGMA½ writes it for a door on standard input and output.
std::string enigma_door32_sys() {
  return read_file(source_dir() + "/tests/fixtures/dropfiles/enigma/door32.sys");
}

// The same file with its own first two lines: comm type and handle.
std::string door32_sys(const std::string& comm_type, const std::string& handle) {
  const std::string fixture = enigma_door32_sys();
  const std::size_t third_line = fixture.find('\n', fixture.find('\n') + 1) + 1;
  return comm_type + "\r\n" + handle + "\r\n" + fixture.substr(third_line);
}

class SocketDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(libfaketime_path());
    ASSERT_NE(enigma_door32_sys().find("Night Owl"), std::string::npos)
        << "the boards' dropfiles are in tests/fixtures/dropfiles";
    write_file(dropfile(), door32_sys("2", std::to_string(kHandle)));
  }
  std::string dropfile() const { return dir_.file("door32.sys"); }
  std::string best_trk() const { return dir_.file("best.trk"); }
  std::optional<std::string> stored() const {
    if (!file_exists(best_trk())) return std::nullopt;
    return read_file(best_trk());
  }

  // Under the seed-1 clock the call `typing` makes plays to its end and claims
  // the record with `comment`: what the test's keys were chosen for.
  static void seed_one_claims(const Typing& typing, const std::string& comment) {
    const model::Outcome seed_one =
        model::play({.keys = typing.keys(), .alias = kAlias, .ansi = true});
    ASSERT_EQ(seed_one.status, 0);
    ASSERT_TRUE(seed_one.best_trk.has_value());
    ASSERT_EQ(model::comment_of(model::decode(*seed_one.best_trk)), comment);
  }

  // Sends each key once the door has sent everything the model shows before
  // that key is awaited, so that nothing the caller types can race the door;
  // then takes in the rest the model shows. On a running clock that is the
  // model under some choice of the seconds so far. The model's outcome of the
  // call, or none when the door fell out of step.
  std::optional<model::Outcome> play_in_step(Caller& caller, const Typing& typing) {
    clock_.start();  // no attempt has begun before the first key
    const model::Call call{.keys = typing.keys(), .alias = kAlias, .ansi = true};
    const auto receive = [&]() -> const std::string& { return caller.receive_for(20); };
    const auto all_sent = [&](const model::Outcome& outcome, const std::string& got) {
      return got == on_the_line(typing.mode(), outcome.out);
    };
    for (std::size_t i = 0; i < typing.sends().size(); ++i) {
      // Under some seconds the call may end before all its keys are typed.
      bool ended = false;
      const auto before_key = [&](const model::Outcome& outcome, const std::string& got) {
        if (outcome.reads.size() <= i) return ended = all_sent(outcome, got);
        return got == on_the_line(typing.mode(), outcome.out.substr(0, outcome.reads[i]));
      };
      if (!clock_.await(call, receive, before_key, kSafetyNetMs)) {
        ADD_FAILURE() << "out of step before key " << i + 1 << ": " << printable(caller.received());
        return std::nullopt;
      }
      if (ended) break;
      caller.send(typing.sends()[i]);
    }
    std::optional<model::Outcome> expected = clock_.await(call, receive, all_sent, kSafetyNetMs);
    if (!expected) ADD_FAILURE() << "the door sent " << printable(caller.received());
    return expected;
  }

  ScratchDir dir_;
  DoorClock clock_;
};

// After the door has ended the BBS takes the caller back on the same
// connection: nothing closed or shut down, the door's end as it was handed
// over, and bytes flowing both ways through the BBS's copy.
void expect_line_still_up(const Line& line) {
  pollfd far{line.far(), POLLIN | POLLRDHUP, 0};
  EXPECT_EQ(::poll(&far, 1, 0), 0) << "the far end sees data or a close: " << far.revents;
  char byte = 0;
  EXPECT_EQ(::recv(line.far(), &byte, 1, MSG_DONTWAIT | MSG_PEEK), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(::fcntl(line.door(), F_GETFL), line.flags_at_start());
  linger lingering{1, 1};
  socklen_t size = sizeof lingering;
  ASSERT_EQ(::getsockopt(line.door(), SOL_SOCKET, SO_LINGER, &lingering, &size), 0);
  EXPECT_EQ(lingering.l_onoff, 0);

  ASSERT_EQ(::send(line.far(), "m", 1, 0), 1);
  ASSERT_EQ(::send(line.door(), "M", 1, 0), 1);
  pollfd both[] = {{line.far(), POLLIN, 0}, {line.door(), POLLIN, 0}};
  for (pollfd& end : both) {
    ASSERT_EQ(::poll(&end, 1, kSafetyNetMs), 1);
    EXPECT_EQ(::recv(end.fd, &byte, 1, 0), 1);
    EXPECT_EQ(byte, end.fd == line.far() ? 'M' : 'm');
  }
}

TEST_F(SocketDoor, WholeCallShowsThePipesScreensOnTheSocket) {
  struct Case {
    SocketMode mode;
    LineKind line;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {SocketMode::telnet, LineKind::unix_pair, {}},
      {SocketMode::telnet, LineKind::tcp_loopback, {"--socket=telnet"}},
      {SocketMode::telnet, LineKind::unix_nonblocking, {}},
      {SocketMode::raw, LineKind::unix_pair, {"--socket=raw"}},
      {SocketMode::raw, LineKind::tcp_loopback, {"--socket=raw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode == SocketMode::telnet ? "telnet" : "raw") + " on a " +
                 name_of(c.line));
    std::remove(best_trk().c_str());
    const Typing typing = record_call(c.mode);

    Line line(c.line);
    std::vector<std::string> args = c.options;
    args.push_back(dropfile());
    DoorProcess door({.args = args, .handed = line.door()});
    Caller caller(&line, door);
    const std::optional<model::Outcome> expected = play_in_step(caller, typing);
    if (!expected) continue;
    if (expected->status != 0) line.close_far();  // keys gone: a running clock's call
    EXPECT_EQ(caller.wait_exit(), expected->status);

    EXPECT_EQ(caller.received(), on_the_line(c.mode, expected->out));
    EXPECT_EQ(door.out(), "");  // standard output is left alone
    EXPECT_EQ(door.err(), "");
    ASSERT_TRUE(expected->best_trk.has_value());
    EXPECT_EQ(stored(), expected->best_trk);
    if (clock_.frozen()) {
      EXPECT_EQ(expected->status, 0);
      EXPECT_EQ(model::comment_of(model::decode(*expected->best_trk)), kStoredComment);
    }
    if (expected->status == 0) expect_line_still_up(line);
  }
}

// The caller drops the line in the middle of the comment, or the BBS ends
// the door: the door ends at once with status 1, and the record is stored
// with the comment as typed.
TEST_F(SocketDoor, HangUpMidCommentStoresTheClaim) {
  enum class How { close, reset, sigterm };
  struct Case {
    const char* name;
    LineKind line;
    How how;
  };
  const Case cases[] = {
      {"the client closes its end of a socket pair", LineKind::unix_pair, How::close},
      {"the client closes a TCP connection", LineKind::tcp_loopback, How::close},
      {"the connection is reset", LineKind::tcp_loopback, How::reset},
      {"the BBS sends SIGTERM and keeps the connection", LineKind::unix_pair, How::sigterm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(best_trk().c_str());
    Typing typing = up_to_the_comment(SocketMode::telnet);
    typing.type("Gone \xff").command(kNop).type("xy\b");

    Line line(c.line);
    DoorProcess door({.args = {dropfile()}, .handed = line.door()});
    Caller caller(&line, door);
    const std::optional<model::Outcome> expected = play_in_step(caller, typing);
    if (!expected) continue;
    ASSERT_EQ(expected->status, 1);
    if (c.how == How::sigterm) {
      door.signal(SIGTERM);
    } else {
      line.close_far(c.how == How::reset);
    }
    EXPECT_EQ(caller.wait_exit(), 1);

    EXPECT_EQ(caller.received(), on_the_line(SocketMode::telnet, expected->out));
    EXPECT_EQ(door.out(), "");
    EXPECT_EQ(door.err(), "");
    ASSERT_TRUE(expected->best_trk.has_value());
    EXPECT_EQ(stored(), expected->best_trk);
    if (clock_.frozen()) {
      const model::Record record = model::decode(*expected->best_trk);
      EXPECT_EQ(model::comment_of(record), "Gone \xffx");
      EXPECT_EQ(model::score_of(record), 11);
      EXPECT_EQ(model::holder_of(record), kAlias);
    }
    if (c.how == How::sigterm) expect_line_still_up(line);
  }
}

// The door reads no more than its keys: what the caller typed ahead of the
// door's end is the BBS's, on a connection that stays up until the BBS closes
// its own copy.
TEST_F(SocketDoor, AfterTheCallTheBbsHasTheConnectionBack) {
  const std::string ahead = "\xff\xfd\x01menu\r\0"s;
  for (const LineKind kind : {LineKind::unix_pair, LineKind::tcp_loopback}) {
    SCOPED_TRACE(name_of(kind));
    const model::Outcome expected =
        model::play({.keys = " q", .alias = kAlias, .ansi = true, .best_trk = std::nullopt});
    Line line(kind);
    DoorProcess door({.args = {dropfile()}, .handed = line.door()});
    Caller caller(&line, door);
    caller.send(" q" + ahead);
    caller.receive(expected.out.size());
    EXPECT_EQ(caller.wait_exit(), 0);
    EXPECT_EQ(caller.received(), expected.out);

    std::string left(64, '\0');
    const ssize_t got = ::recv(line.door(), left.data(), left.size(), MSG_DONTWAIT);
    left.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(left, ahead);
    expect_line_still_up(line);

    // The BBS hangs up: only now does the caller's end see the close.
    line.close_door_copy();
    pollfd far{line.far(), POLLIN, 0};
    ASSERT_EQ(::poll(&far, 1, kSafetyNetMs), 1);
    char byte = 0;
    EXPECT_EQ(::recv(line.far(), &byte, 1, 0), 0);
  }
}

// The screens clear as DOOR32.SYS's emulation says, in either mode: ANSI's
// clear for an ANSI caller, the form feed for an ASCII one. The clear's ESC
// bytes go out as they are, telnet or raw.
TEST_F(SocketDoor, ScreensClearAsTheEmulationSays) {
  struct Case {
    SocketMode mode;
    const char* emulation;  // DOOR32.SYS line 10
    bool ansi;
  };
  const Case cases[] = {
      {SocketMode::telnet, "1", true},
      {SocketMode::telnet, "0", false},
      {SocketMode::raw, "1", true},
      {SocketMode::raw, "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode == SocketMode::telnet ? "telnet" : "raw") + ", emulation " +
                 c.emulation);
    write_file(dropfile(), with_line(door32_sys("2", std::to_string(kHandle)), 10, c.emulation));
    const model::Outcome expected =
        model::play({.keys = " q", .alias = kAlias, .ansi = c.ansi, .best_trk = std::nullopt});
    Line line(LineKind::unix_pair);
    DoorProcess door(
        {.args = {c.mode == SocketMode::raw ? "--socket=raw" : "--socket=telnet", dropfile()},
         .handed = line.door()});
    Caller caller(&line, door);
    caller.send(" q");
    caller.receive(expected.out.size());
    EXPECT_EQ(caller.wait_exit(), 0);
    EXPECT_EQ(caller.received(), expected.out);
  }
}

// Whenever DOOR32.SYS hands over no usable socket the caller is on standard
// input and output, exactly as through a pipe, and a socket that is there
// all the same is left untouched.
TEST_F(SocketDoor, NoSocketLineMeansStandardInputAndOutput) {
  enum class Handle { socket, pipe, closed };
  struct Case {
    const char* name;
    std::string door32;
    Handle handle;
    std::vector<std::string> options = {};
  };
  const std::string enigma = enigma_door32_sys();
  const std::string number = std::to_string(kHandle);
  const Case cases[] = {
      {"ENiGMA's stdio door: comm type 2, handle -1", enigma, Handle::socket},
      {"comm type 0 (local) with a socket's number", door32_sys("0", number), Handle::socket},
      {"comm type 1 (serial) with a socket's number", door32_sys("1", number), Handle::socket},
      {"comm type 2 with a handle closed in the door", door32_sys("2", number), Handle::closed},
      {"comm type 2 with a handle that is a pipe", door32_sys("2", number), Handle::pipe},
      {"socket mode named, comm type 0, a pipe's handle",
       door32_sys("0", number),
       Handle::pipe,
       {"--socket=telnet"}},
      {"socket mode named, handle -1", enigma, Handle::socket, {"--socket=raw"}},
      {"socket mode named, handle closed",
       door32_sys("0", number),
       Handle::closed,
       {"--socket=telnet"}},
  };
  ASSERT_NE(enigma.find("2\r\n-1\r\n"), std::string::npos);
  const std::string keys = " p\r \r \r ";
  if (clock_.frozen()) {
    ASSERT_EQ(model::play({.keys = keys, .alias = kAlias, .ansi = true}).status, 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(best_trk().c_str());
    write_file(dropfile(), c.door32);
    Line line(LineKind::unix_pair);
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const int handed = c.handle == Handle::socket ? line.door()
                       : c.handle == Handle::pipe ? pipe_ends[0]
                                                  : -1;
    std::vector<std::string> args = c.options;
    args.push_back(dropfile());
    clock_.start();
    DoorProcess door({.args = args, .handed = handed, .input = keys});
    Caller caller(&line, door);
    const int status = caller.wait_exit();
    clock_.stop();
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);

    const model::Outcome expected =
        clock_.play({.keys = keys, .alias = kAlias, .ansi = true}, door.out());
    EXPECT_EQ(status, expected.status);
    EXPECT_EQ(door.out(), expected.out);
    EXPECT_EQ(door.err(), "");
    EXPECT_EQ(stored(), expected.best_trk);
    EXPECT_EQ(caller.received(), "");
    expect_line_still_up(line);
  }
}

// Handle 0 is standard input, never a socket handed over, even when standard
// input and output are themselves the caller's connection (an inetd-style
// set-up): the door plays there by the pipe's rules, every byte a key (IAC IAC
// two keys of 255, IAC WILL ECHO three keys), and sends its bytes as they are.
TEST_F(SocketDoor, HandleZeroOnASocketIsStandardInputAndOutput) {
  write_file(dropfile(), door32_sys("2", "0"));
  Typing typing = up_to_the_comment(SocketMode::raw);
  typing.type("Two \xff\xff, \xff\xfb\x01!").enter("").type(" 40").enter("").type(" 45");
  typing.enter("").type(" ");
  if (clock_.frozen()) {
    ASSERT_NO_FATAL_FAILURE(seed_one_claims(typing, "Two \xff\xff, \xff\xfb!"));
  }

  Line line(LineKind::unix_pair);
  DoorProcess door({.args = {dropfile()}, .stdio = line.door()});
  Caller caller(&line, door);
  const std::optional<model::Outcome> expected = play_in_step(caller, typing);
  ASSERT_TRUE(expected.has_value());
  if (expected->status != 0) line.close_far();  // keys gone: a running clock's call
  EXPECT_EQ(caller.wait_exit(), expected->status);

  EXPECT_EQ(caller.received(), expected->out);
  EXPECT_EQ(door.err(), "");
  EXPECT_EQ(stored(), expected->best_trk);
  if (expected->status == 0) expect_line_still_up(line);
}

// A caller who lets the idle limit pass is shown why on the socket and ended
// like a hang-up; the telnet commands a client sends meanwhile are no keys.
TEST_F(SocketDoor, IdleLimitOnTheSocket) {
  struct Case {
    const char* name;
    Typing typing;
  };
  Typing mid_comment = up_to_the_comment(SocketMode::telnet);
  mid_comment.type("Slow \xff");
  const Case cases[] = {
      {"no key at the title", Typing(SocketMode::telnet)},
      {"in the middle of the record's comment", mid_comment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(best_trk().c_str());

    Line line(LineKind::unix_pair);
    DoorProcess door({.args = {"--idle=1", dropfile()}, .handed = line.door()});
    Caller caller(&line, door);
    const std::optional<model::Outcome> expected = play_in_step(caller, c.typing);
    if (!expected) continue;
    ASSERT_EQ(expected->status, 1);
    const std::string shown = on_the_line(SocketMode::telnet, expected->out + kIdleLine);
    const auto waiting = Clock::now();
    constexpr int kNopEveryMs = 300;
    caller.receive(shown.size(), kNopEveryMs);
    EXPECT_LT(Clock::now() - waiting, 2s) << "the limit is 1 second";
    EXPECT_EQ(caller.wait_exit(kNopEveryMs), 1);

    EXPECT_EQ(caller.received(), shown);
    EXPECT_EQ(door.out(), "");
    EXPECT_EQ(door.err(), "");
    EXPECT_EQ(stored(), expected->best_trk);
    // The NOPs sent after the door had gone are the BBS's to read.
    char nops[256];
    while (::recv(line.door(), nops, sizeof nops, MSG_DONTWAIT) > 0) {
    }
    expect_line_still_up(line);
  }
}

// The keyboard's rules hold on the socket too, after telnet: DEL is
// Backspace, the NUL or LF after a CR is part of the Enter, and cursor keys
// are one key, even with a telnet command between the ESC and its [. WWIV
// hands the socket over with comm type 0: the sysop names the socket mode.
TEST_F(SocketDoor, KeyboardOnTheSocket) {
  struct Case {
    const char* name;
    SocketMode mode;
    std::string comm_type;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"telnet, comm type 2", SocketMode::telnet, "2", {}},
      {"telnet named, comm type 0 as WWIV writes it", SocketMode::telnet, "0", {"--socket=telnet"}},
      {"raw named, comm type 0", SocketMode::raw, "0", {"--socket=raw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(best_trk().c_str());
    write_file(dropfile(), door32_sys(c.comm_type, std::to_string(kHandle)));
    Typing typing(c.mode);
    typing.one_key("\x1b[D").type("d10").one_key("\r\0"sv).type("a20").one_key("\r\n");
    typing.one_key("\x1b[B").type("w10").enter("\0"sv).one_key("\x1bOP").type("b10");
    typing.enter("\n").type("p40").one_key("\r\n");
    if (c.mode == SocketMode::telnet) {
      typing.one_key("\x1b[A", "\x1b" + kNop + "[A");
    } else {
      typing.one_key("\x1b[A");
    }
    typing.type("Nite\x7f\x7fght").one_key("\x1b[1;5C").type("!").one_key("\r\n");
    typing.one_key("\x1b[15~").type("30").one_key("\r\0"sv).type(" 45").enter("\n").type(" ");
    if (clock_.frozen()) {
      ASSERT_NO_FATAL_FAILURE(seed_one_claims(typing, "Night!"));
    }

    Line line(LineKind::unix_pair);
    std::vector<std::string> args = c.options;
    args.push_back(dropfile());
    DoorProcess door({.args = args, .handed = line.door()});
    Caller caller(&line, door);
    const std::optional<model::Outcome> expected = play_in_step(caller, typing);
    if (!expected) continue;
    if (expected->status != 0) line.close_far();  // keys gone: a running clock's call
    EXPECT_EQ(caller.wait_exit(), expected->status);

    EXPECT_EQ(caller.received(), on_the_line(c.mode, expected->out));
    EXPECT_EQ(door.out(), "");
    EXPECT_EQ(stored(), expected->best_trk);
  }
}

// Esc alone at a pause takes the caller on at once: the door waits only a
// moment for the rest of a cursor key, in telnet mode as in raw, and never
// for the caller's next key.
TEST_F(SocketDoor, LoneEscEndsAPauseAtOnce) {
  const model::Outcome expected =
      model::play({.keys = "\x1bq", .alias = kAlias, .ansi = true, .best_trk = std::nullopt});
  ASSERT_EQ(expected.status, 0);
  ASSERT_EQ(expected.reads.size(), 2u);
  for (const SocketMode mode : {SocketMode::telnet, SocketMode::raw}) {
    SCOPED_TRACE(mode == SocketMode::telnet ? "telnet" : "raw");
    Line line(LineKind::unix_pair);
    DoorProcess door(
        {.args = {mode == SocketMode::raw ? "--socket=raw" : "--socket=telnet", dropfile()},
         .handed = line.door()});
    Caller caller(&line, door);
    if (!caller.receive(on_the_line(mode, expected.out.substr(0, expected.reads[0])).size()))
      continue;
    const auto pressed = Clock::now();
    caller.send("\x1b");
    if (!caller.receive(on_the_line(mode, expected.out.substr(0, expected.reads[1])).size()))
      continue;
    EXPECT_LT(Clock::now() - pressed, 1s) << "the pause waited for another key";
    caller.send("q");
    EXPECT_EQ(caller.wait_exit(), 0);
    EXPECT_EQ(caller.received(), on_the_line(mode, expected.out));
  }
}

// A caller who hangs up mid-comment after DELs and cursor keys leaves the
// comment as the screen showed it.
TEST_F(SocketDoor, HangUpAfterDelsAndArrowsStoresWhatWasShown) {
  for (const SocketMode mode : {SocketMode::telnet, SocketMode::raw}) {
    SCOPED_TRACE(mode == SocketMode::telnet ? "telnet" : "raw");
    std::remove(best_trk().c_str());
    Typing typing = up_to_the_comment(mode);
    typing.type("Owk\x7fl").one_key("\x1b[D").one_key("\x1b[D").type("s");

    Line line(LineKind::unix_pair);
    const std::vector<std::string> options = {
        mode == SocketMode::raw ? "--socket=raw" : "--socket=telnet", dropfile()};
    DoorProcess door({.args = options, .handed = line.door()});
    Caller caller(&line, door);
    const std::optional<model::Outcome> expected = play_in_step(caller, typing);
    if (!expected) continue;
    ASSERT_EQ(expected->status, 1);
    line.close_far(false);
    EXPECT_EQ(caller.wait_exit(), 1);

    EXPECT_EQ(caller.received(), on_the_line(mode, expected->out));
    EXPECT_EQ(stored(), expected->best_trk);
    if (!clock_.frozen()) continue;  // the claim is the seed-1 call's
    EXPECT_NE(caller.received().find("Owk\b \bls"), std::string::npos);
    ASSERT_TRUE(file_exists(best_trk()));
    EXPECT_EQ(model::comment_of(model::decode(read_file(best_trk()))), "Owls");
  }
}

// The hang-up signal lands after the door's last look at its hang-up flag and
// just before it starts to wait for the next key on the socket, with no idle
// limit to end that wait: the door must end at once all the same, with a
// claim in progress stored and the BBS's connection left up.
TEST_F(SocketDoor, HangUpJustBeforeAKeyWaitEndsTheRun) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  struct Case {
    const char* name;
    std::string keys;  // one byte on the line each
  };
  const Case cases[] = {
      {"at the title pause", ""},
      {"at the menu", " "},
      {"in the line editor", " d1"},
      {"in the record's comment", " d10\ra20\rw10\rb10\rp40\rMi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(best_trk().c_str());
    Typing typing(SocketMode::telnet);
    typing.type(c.keys);
    Line line(LineKind::unix_pair);
    const Probe probe({.hangup_at = static_cast<long>(c.keys.size()) + 1, .line_fd = kHandle});
    DoorProcess door({.args = {"--idle=0", dropfile()},
                      .handed = line.door(),
                      .prefix = probe.env(kSeedOneClock)});
    Caller caller(&line, door);
    const std::optional<model::Outcome> expected = play_in_step(caller, typing);
    if (!expected) continue;
    ASSERT_EQ(expected->status, 1);
    EXPECT_EQ(caller.wait_exit(), 1) << "the door waits on the dead line";
    EXPECT_TRUE(probe.wait_for("signal " + std::to_string(SIGHUP) + " handled", 0));

    EXPECT_EQ(caller.received(), on_the_line(SocketMode::telnet, expected->out));
    EXPECT_EQ(door.out(), "");
    EXPECT_EQ(door.err(), "");
    EXPECT_EQ(stored(), expected->best_trk);
    if (expected->best_trk) {
      const model::Record record = model::decode(*expected->best_trk);
      EXPECT_EQ(model::comment_of(record), "Mi");
      EXPECT_EQ(model::holder_of(record), kAlias);
    }
    expect_line_still_up(line);
  }
}

}  // namespace
}  // namespace trickleton::test
