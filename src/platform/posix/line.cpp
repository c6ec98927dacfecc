// The line on a POSIX system: a terminal or pipes on standard input and
// output, or the socket descriptor DOOR32.SYS hands over.
#include "platform/line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <variant>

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

// Standard input and output, a terminal in raw mode for the call or pipes.
// The raw mode is set first and goes back last, once the console is gone.
struct TerminalLine {
  explicit TerminalLine(int idle_seconds)
      : terminal(STDIN_FILENO),
        console(STDIN_FILENO, STDOUT_FILENO, terminal.erase_key(), idle_seconds) {}
  RawTerminal terminal;
  FdConsole console;
};

}  // namespace

// The caller's socket or standard input and output: one or the other.
struct CallerLine::Parts {
  std::variant<std::monostate, SocketConsole, TerminalLine> line;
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
    return parts_->line.emplace<SocketConsole>(mode, socket, socket, -1, idle_seconds);
  }
  return parts_->line.emplace<TerminalLine>(idle_seconds).console;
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
