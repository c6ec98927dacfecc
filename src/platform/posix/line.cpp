// The line on a POSIX system: a terminal or pipes on standard input and
// output, or the socket descriptor DOOR32.SYS hands over.
#include "platform/line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <optional>

#include "platform/posix/real_console.h"

namespace trickleton::platform {

namespace {

void write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, bytes, count);
    if (put <= 0) return;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
}

}  // namespace

// The caller's socket, or the terminal (or pipes) on standard input and
// output with its raw mode: one or the other is made. The terminal is made
// first and goes last, so that the console is gone before its mode goes back.
struct CallerLine::Parts {
  std::optional<SocketConsole> socket;
  std::optional<RawTerminal> terminal;
  std::optional<FdConsole> pipes;
};
static_assert(sizeof(CallerLine::Parts) <= CallerLine::kRoom);

CallerLine::CallerLine() {
  install_hangup_handlers();
}

CallerLine::~CallerLine() {
  if (parts_ != nullptr) parts_->~Parts();
}

Console& CallerLine::open(int socket, SocketMode mode, int idle_seconds) {
  parts_ = new (room_) Parts;
  if (socket >= 0) {
    // Keys in and screens out on the one descriptor; no terminal, no erase key.
    return parts_->socket.emplace(mode, socket, socket, -1, idle_seconds);
  }
  const RawTerminal& terminal = parts_->terminal.emplace(STDIN_FILENO);
  return parts_->pipes.emplace(STDIN_FILENO, STDOUT_FILENO, terminal.erase_key(), idle_seconds);
}

// Nothing is read: no raw mode, no hang-up handlers, no idle limit.
struct OutputLine::Parts {
  FdConsole out{-1, STDOUT_FILENO, -1, 0};
};
static_assert(sizeof(OutputLine::Parts) <= OutputLine::kRoom);

OutputLine::OutputLine() : parts_(new (room_) Parts) {}

OutputLine::~OutputLine() {
  parts_->~Parts();
}

Console& OutputLine::console() {
  return parts_->out;
}

bool is_socket(int handle) {
  struct stat info;
  return ::fstat(handle, &info) == 0 && S_ISSOCK(info.st_mode);
}

void write_standard_output(const char* bytes, std::size_t count) {
  write_all(STDOUT_FILENO, bytes, count);
}

void write_standard_error(const char* bytes, std::size_t count) {
  write_all(STDERR_FILENO, bytes, count);
}

}  // namespace trickleton::platform
