// The line on a POSIX system: a terminal or pipes on standard input and
// output, or the socket descriptor DOOR32.SYS hands over.
#include "platform/line.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/real_console.h"

namespace trickleton::platform {

CallerLine::CallerLine() {
  install_hangup_handlers();
}

int CallerLine::play_on(int socket, SocketMode mode, int idle_seconds, Play play) {
  if (socket >= 0) {
    // Keys in and screens out on the one descriptor; no terminal, no erase
    // key. The socket is never shut down: the BBS takes the caller back on
    // it when the door ends.
    FdConsole console(socket, socket, -1, idle_seconds, mode == SocketMode::telnet);
    return play(console);
  }
  // The raw mode is set first and goes back last, once the console is gone.
  const RawTerminal terminal(STDIN_FILENO);
  FdConsole console(STDIN_FILENO, STDOUT_FILENO, terminal.erase_key(), idle_seconds);
  return play(console);
}

int play_on_standard_output(Play play) {
  FdConsole out(-1, STDOUT_FILENO, -1, 0);
  return play(out);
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
