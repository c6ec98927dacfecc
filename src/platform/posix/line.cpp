// The line on a POSIX system: a terminal or pipes on standard input and
// output, or the socket descriptor DOOR32.SYS hands over.
#include "platform/line.h"

#include <sys/stat.h>
#include <unistd.h>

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

void prepare_line() {
  install_hangup_handlers();
}

int play_on_line(NamedDropfile& dropfile, const DoorOptions& options, const Clock& clock) {
  if (const int socket =
          dropfile.read ? handed_over_socket(dropfile.session, options.socket_named) : -1;
      socket >= 0) {
    // Keys in and screens out on the one descriptor; no terminal, no erase key.
    SocketConsole console(options.socket, socket, socket, -1, options.idle_seconds);
    return run_door(dropfile, console, clock, options);
  }
  const RawTerminal terminal(STDIN_FILENO);
  FdConsole console(STDIN_FILENO, STDOUT_FILENO, terminal.erase_key(), options.idle_seconds);
  return run_door(dropfile, console, clock, options);
}

int write_bulletin() {
  // Nothing is read: no raw mode, no hang-up handlers, no idle limit.
  FdConsole out(-1, STDOUT_FILENO, -1, 0);
  return run_bulletin(out);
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
