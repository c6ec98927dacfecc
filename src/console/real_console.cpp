#include "console/real_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace trickleton {

namespace {

volatile std::sig_atomic_t g_hung_up = 0;
// The terminal to put back from the signal handler.
int g_terminal_fd = -1;
termios g_terminal_saved{};

extern "C" void on_hangup(int) {
  const int saved_errno = errno;
  g_hung_up = 1;
  if (g_terminal_fd >= 0) ::tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_saved);
  // A key read that is about to start would miss the flag and wait on a dead
  // line: point standard input at an empty source so that it ends at once.
  const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (empty >= 0) {
    ::dup2(empty, STDIN_FILENO);
    ::close(empty);
  }
  errno = saved_errno;
}

// Waits until a descriptor that was handed over non-blocking has data.
bool wait_readable(int fd) {
  pollfd request{fd, POLLIN, 0};
  return ::poll(&request, 1, -1) >= 0 || errno == EINTR;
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

bool FdConsole::caller_gone() const {
  return Console::caller_gone() || g_hung_up != 0;
}

int FdConsole::next_key() {
  for (;;) {
    if (g_hung_up) return -1;
    unsigned char byte = 0;
    const ssize_t got = ::read(in_, &byte, 1);
    if (got == 1) {
      // The terminal's Backspace key reads as the backspace the door knows.
      return (erase_key_ >= 0 && byte == erase_key_) ? 8 : byte;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_readable(in_)) continue;
    return -1;  // end of file, or the line failed
  }
}

bool FdConsole::send(const char* bytes, std::size_t count) {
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

}  // namespace trickleton
