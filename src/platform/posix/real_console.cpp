#include "platform/posix/real_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace trickleton {

namespace {

volatile std::sig_atomic_t g_hung_up = 0;
// The terminal to put back from the signal handler.
int g_terminal_fd = -1;
termios g_terminal_saved{};
// Where the keys come from: standard input, or the caller's socket.
volatile std::sig_atomic_t g_line_fd = STDIN_FILENO;

extern "C" void on_hangup(int) {
  const int saved_errno = errno;
  g_hung_up = 1;
  if (g_terminal_fd >= 0) ::tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_saved);
  // A key read that is about to start would miss the flag and wait on a dead
  // line: point the line at an empty source so that it ends at once. On a
  // socket this only drops the door's own descriptor; the BBS keeps its own.
  const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (empty >= 0) {
    ::dup2(empty, g_line_fd);
    ::close(empty);
  }
  errno = saved_errno;
}

// The idle limit, counted from when the door began to wait for the key it
// waits for now. The timer goes off when the limit would run out if the wait
// had begun when it was armed; it then looks at when the wait began, and
// either arms itself for the time left or marks the call idle. A call marked
// idle while the door was busy between keys is cleared when the next wait
// begins.
long long g_idle_limit_ms = 0;  // 0: no limit
long long g_idle_start_ms = 0;
// Milliseconds from g_idle_start_ms to the start of the key wait: small
// enough for an int, and so safe to share with the signal handler.
volatile std::sig_atomic_t g_wait_began_ms = 0;
volatile std::sig_atomic_t g_idle_out = 0;
// Once the limit has run out, the timer goes off again this soon, so that a
// key wait begun just after its last look at the flag is interrupted too.
constexpr long long kIdleRecheckMs = 100;

// The C library's monotonic clock: no system call, and clock-faking tools
// can be told to leave it alone.
long long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void arm_idle_timer(long long ms) {
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

extern "C" void on_idle_timer(int) {
  const int saved_errno = errno;
  const long long left = g_idle_start_ms + g_wait_began_ms + g_idle_limit_ms - monotonic_ms();
  if (left <= 0) g_idle_out = 1;
  arm_idle_timer(left > 0 ? left : kIdleRecheckMs);
  errno = saved_errno;
}

// Arms the idle limit for the call; a limit of 0 arms nothing.
void start_idle_limit(int seconds) {
  if (seconds <= 0) return;
  g_idle_limit_ms = seconds * 1000LL;
  g_idle_start_ms = monotonic_ms();
  g_wait_began_ms = 0;
  g_idle_out = 0;
  struct sigaction action {};
  action.sa_handler = on_idle_timer;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the blocked key read must come back
  ::sigaction(SIGALRM, &action, nullptr);
  // A board may start its doors with signals blocked; this one must come.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  arm_idle_timer(g_idle_limit_ms);
}

void stop_idle_limit() {
  if (g_idle_limit_ms == 0) return;
  arm_idle_timer(0);
  g_idle_limit_ms = 0;
}

// Waits until `fd` is ready for `events`, at most `ms` (-1: for ever), and
// returns what poll() does. Out of line, so that the key read and the write,
// which run for every key, do not carry its request in their frames.
[[gnu::noinline]] int wait_until_ready(int fd, short events, int ms) {
  pollfd request{fd, events, 0};
  return ::poll(&request, 1, ms);
}

}  // namespace

void install_hangup_handlers() {
  struct sigaction action {};
  action.sa_handler = on_hangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked read must come back
  ::sigaction(SIGHUP, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

RawTerminal::RawTerminal(int fd) {
  termios settings{};
  if (!::isatty(fd) || ::tcgetattr(fd, &settings) != 0) return;
  saved_ = settings;
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (fd_ < 0) return;
  if (settings.c_cc[VERASE] != _POSIX_VDISABLE) erase_key_ = settings.c_cc[VERASE];
  g_terminal_saved = saved_;
  g_terminal_fd = fd_;

  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~(CSIZE | PARENB);
  settings.c_cflag |= CS8;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys the caller typed ahead are kept.
  ::tcsetattr(fd_, TCSANOW, &settings);
}

RawTerminal::~RawTerminal() {
  if (fd_ < 0) return;
  // Also after a hang-up: a signal that came while raw mode was being set up
  // found nothing to put back.
  ::tcsetattr(fd_, TCSANOW, &saved_);
  g_terminal_fd = -1;
  ::close(fd_);
}

bool write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EINTR) {
      if (g_hung_up) return false;
      continue;
    }
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_until_ready(fd, POLLOUT, -1) >= 0 || errno == EINTR) continue;
    }
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

FdConsole::FdConsole(int in, int out, int erase_key, int idle_seconds, bool telnet)
    : in_(in), out_(out), erase_key_(erase_key), idle_limited_(idle_seconds > 0) {
  if (telnet) speak_telnet();
  g_line_fd = in;
  start_idle_limit(idle_seconds);
}

FdConsole::~FdConsole() {
  stop_idle_limit();
}

bool FdConsole::caller_gone() const {
  return Console::caller_gone() || g_hung_up != 0;
}

LineByte FdConsole::read_byte(ByteWait wait) {
  using Status = LineByte::Status;
  if (wait.new_key && idle_limited_) {
    g_wait_began_ms = static_cast<std::sig_atomic_t>(monotonic_ms() - g_idle_start_ms);
    g_idle_out = 0;
  }
  const long long deadline_ms = wait.ms >= 0 ? monotonic_ms() + wait.ms : -1;
  for (;;) {
    if (g_hung_up) return {Status::ended};
    if (g_idle_out) {
      stop_idle_limit();
      return {Status::idle_too_long};
    }
    if (deadline_ms >= 0) {
      const long long left = deadline_ms - monotonic_ms();
      if (left <= 0) return {Status::none_yet};
      const int ready = wait_until_ready(in_, POLLIN, static_cast<int>(left));
      if (ready == 0) return {Status::none_yet};
      if (ready < 0 && errno == EINTR) continue;
    }
    unsigned char byte = 0;
    const ssize_t got = ::read(in_, &byte, 1);
    if (got == 1) {
      // The terminal's Backspace key reads as the backspace the door knows.
      if (erase_key_ >= 0 && byte == erase_key_) byte = 8;
      return {Status::byte, byte};
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A line the board left non-blocking: wait for the byte rather than
      // spin. The timer and the hang-up signal interrupt this wait too.
      if (deadline_ms < 0) wait_until_ready(in_, POLLIN, -1);
      continue;
    }
    return {Status::ended};  // end of file, or the line failed
  }
}

bool FdConsole::send(const char* bytes, std::size_t count) {
  return g_hung_up == 0 && write_all(out_, bytes, count);
}

}  // namespace trickleton
