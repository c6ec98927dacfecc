// The door's entry: the only place that touches argv, the real terminal and
// the exit status.
#include <unistd.h>

#include "console/real_console.h"
#include "door/door.h"
#include "game/clock.h"

int main(int argc, char** argv) {
  using namespace trickleton;
  install_hangup_handlers();
  const RawTerminal terminal(STDIN_FILENO);
  FdConsole console(STDIN_FILENO, STDOUT_FILENO, terminal.erase_key());
  const SystemClock clock;
  return run_door(argc, argv, console, clock);
}
