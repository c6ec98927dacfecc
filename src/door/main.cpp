// The door's entry: the only place that touches argv, the real line and the
// exit status.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "console/real_console.h"
#include "door/door.h"
#include "game/clock.h"

// The door catches the one exception it throws, so the C++ runtime's
// terminate handler never runs. Its default, verbose one demangles the type
// of what was thrown and prints through stdio: defined here, it keeps that
// code, a third of the door's size, and the C library functions it binds out
// of every caller's process.
namespace __gnu_cxx {
// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own name, replaced on purpose
[[noreturn]] void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx

namespace {

void write_text(int fd, const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t put = ::write(fd, text, left);
    if (put <= 0) return;
    text += put;
    left -= static_cast<std::size_t>(put);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trickleton;
  const OptionsScan scan = scan_options(argc, argv);
  switch (scan.verdict) {
    case OptionsVerdict::help: write_text(STDOUT_FILENO, usage_text()); return kExitNormal;
    case OptionsVerdict::version: write_text(STDOUT_FILENO, version_text()); return kExitNormal;
    case OptionsVerdict::bulletin: {
      // For a timed event or a menu entry: no key is read and the terminal
      // is left as it is, so neither raw mode nor an idle limit.
      FdConsole out(-1, STDOUT_FILENO, -1, 0);
      return run_bulletin(out);
    }
    case OptionsVerdict::invalid:
      write_text(STDERR_FILENO, scan.problem);
      write_text(STDERR_FILENO, "\n");
      return kExitBadOption;
    case OptionsVerdict::play: break;
  }
  const DoorOptions& options = scan.options;
  install_hangup_handlers();
  NamedDropfile dropfile = read_named_dropfile(options);
  const SystemClock clock;

  // The one choice of line: the caller's own socket when DOOR32.SYS hands
  // one over, standard input and output in every other case.
  if (const int socket =
          dropfile.read ? handed_over_socket(dropfile.session, options.socket_named) : -1;
      socket >= 0) {
    SocketConsole console(socket, options.socket, options.idle_seconds);
    return run_door(dropfile, console, clock, options);
  }
  const RawTerminal terminal(STDIN_FILENO);
  FdConsole console(STDIN_FILENO, STDOUT_FILENO, terminal.erase_key(), options.idle_seconds);
  return run_door(dropfile, console, clock, options);
}
