// The door's entry: the only place that touches argv, the real line and the
// exit status.
#include <cstring>

#include "door/door.h"
#include "door/league.h"
#include "game/clock.h"
#include "platform/line.h"

namespace {

void show(const char* text) {
  trickleton::platform::write_standard_output(text, std::strlen(text));
}

void tell_sysop(const char* text) {
  trickleton::platform::write_standard_error(text, std::strlen(text));
}

// Everything but a call: --help, --version, the bulletins, the league's sync,
// an invalid option. Never inlined, so that the league's work stays out of
// main's frame, which a call keeps on the stack to its end.
[[gnu::noinline]] int answer(const trickleton::OptionsScan& scan) {
  using namespace trickleton;
  switch (scan.verdict) {
    case OptionsVerdict::help: show(usage_text()); return kExitNormal;
    case OptionsVerdict::version: show(version_text()); return kExitNormal;
    case OptionsVerdict::bulletin:
      return platform::play_on_standard_output(
          [](Console& console) { return run_bulletin(console); });
    case OptionsVerdict::league_sync: return run_league_sync(SystemClock());
    case OptionsVerdict::league_bulletin:
      return platform::play_on_standard_output(
          [](Console& console) { return run_league_bulletin(console); });
    case OptionsVerdict::invalid:
      tell_sysop(scan.problem);
      tell_sysop("\n");
      return kExitBadOption;
    case OptionsVerdict::play: break;  // main's own work
  }
  return kExitBadOption;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trickleton;
  const OptionsScan scan = scan_options(argc, argv);
  if (scan.verdict != OptionsVerdict::play) return answer(scan);
  const DoorOptions& options = scan.options;
  platform::CallerLine line;  // a hang-up from the board ends the call from here on
  NamedDropfile dropfile = read_named_dropfile(options);
  const SystemClock clock;
  // The one choice of line: the caller's own socket when DOOR32.SYS hands
  // one over, standard input and output in every other case.
  return line.play(caller_socket(dropfile, options), options.socket, options.idle_seconds,
                   [&](Console& console) { return run_door(dropfile, console, clock, options); });
}
