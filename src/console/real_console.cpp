#include "console/real_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// Milliseconds on the idle clock. It is asked of the kernel directly: clock
// faking preloads stop the C library's clocks, and the idle limit must run
// out all the same.
long long idle_clock_ms() {
  timespec now{};
  ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

enum class Wait { ready, interrupted, timed_out };

// Waits until `fd` has a byte for us (or a descriptor handed over
// non-blocking has one), or until `deadline` on the idle clock.
Wait wait_readable(int fd, long long deadline) {
  int timeout_ms = -1;
  if (deadline >= 0) {
    const long long left = deadline - idle_clock_ms();
    if (left <= 0) return Wait::timed_out;
    timeout_ms = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
  }
  pollfd request{fd, POLLIN, 0};
  const int ready = ::poll(&request, 1, timeout_ms);
  if (ready == 0) return Wait::interrupted;  // check the clock again
  if (ready < 0 && errno == EINTR) return Wait::interrupted;
  return Wait::ready;  // or an error, which the read will meet too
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

FdConsole::FdConsole(int in, int out, int erase_key, int idle_seconds)
    : in_(in), out_(out), erase_key_(erase_key), idle_ms_(idle_seconds * 1000LL) {
  g_line_fd = in;
}

bool FdConsole::caller_gone() const {
  return Console::caller_gone() || g_hung_up != 0;
}

long long FdConsole::key_deadline() const {
  return idle_ms_ > 0 ? idle_clock_ms() + idle_ms_ : -1;
}

int FdConsole::read_byte(long long deadline) {
  for (;;) {
    if (g_hung_up) return kInputEnded;
    switch (wait_readable(in_, deadline)) {
      case Wait::timed_out: return kIdleTooLong;
      case Wait::interrupted: continue;
      case Wait::ready: break;
    }
    unsigned char byte = 0;
    const ssize_t got = ::read(in_, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return kInputEnded;  // end of file, or the line failed
  }
}

int FdConsole::next_key() {
  const int byte = read_byte(key_deadline());
  // The terminal's Backspace key reads as the backspace the door knows.
  return (erase_key_ >= 0 && byte == erase_key_) ? 8 : byte;
}

bool FdConsole::send(const char* bytes, std::size_t count) {
  return write_all(bytes, count);
}

bool FdConsole::write_all(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (g_hung_up) return false;
    const ssize_t put = ::write(out_, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd request{out_, POLLOUT, 0};
      if (::poll(&request, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

int SocketConsole::next_key() {
  if (mode_ == SocketMode::raw) return FdConsole::next_key();
  // Commands between keys do not count as keys: the idle wait runs on.
  const long long deadline = key_deadline();
  for (;;) {
    const int byte = read_byte(deadline);
    if (byte < 0) return byte;
    const int key = decoder_.feed(static_cast<unsigned char>(byte));
    if (key != TelnetDecoder::kNoKey) return key;
  }
}

bool SocketConsole::send(const char* bytes, std::size_t count) {
  if (mode_ == SocketMode::raw) return write_all(bytes, count);
  // A stored comment may hold the byte 255, which telnet must double.
  return write_all(escaped_.data(), escape_iac(bytes, count, escaped_.data()));
}

}  // namespace trickleton
