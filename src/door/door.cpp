#include "door/door.h"

#include "console/console.h"
#include "door/dropfile.h"
#include "door/file_lookup.h"
#include "game/game.h"
#include "platform/line.h"

namespace trickleton {

namespace {

bool find_dropfile(NamedDropfile& dropfile, Console& console) {
  if (dropfile.read) return true;
  console.put(
      "\nData file not found\n\n"
      "\nTrying to find CHAIN.TXT in current directory.\n\n"_screen);
  // The BBS may have written it as CHAIN.TXT; DOS never minded the case.
  return read_dropfile(find_file("chain.txt").data(), dropfile.session) == 0;
}

void abnormal_end(Console& console) {
  try {
    console.flush();  // the two messages go first, if anyone is still there
  } catch (const InputEnded&) {
  }
  static constexpr char kMessage[] = "Abnormal program termination\r\n";
  platform::write_standard_error(kMessage, sizeof kMessage - 1);
}

void show_title(Console& console) {
  console.clear_screen();
  console.put(
      "\n\n\n"
      "\t             As you pull down your zipper, you enter....\n\n"
      "\t\t          \tThe Trickleton!\n"
      "\t\t\t\t   Version 2.0\n\n"
      "\t\t\tBy: The Trickleton Door Crew <sysop@trickleton.invalid>\n\n\n"_screen);
  press_a_key(console);
}

void show_closing(Console& console) {
  console.clear_screen();
  console.put(
      "\n\n"
      "Thanks for Playing the Trickleton!\n\n"_screen);
}

}  // namespace

NamedDropfile read_named_dropfile(const DoorOptions& options) {
  NamedDropfile dropfile;
  dropfile.read =
      options.dropfile != nullptr && read_dropfile(options.dropfile, dropfile.session) == 0;
  return dropfile;
}

int run_door(NamedDropfile& dropfile, Console& console, const Clock& clock) {
  const DoorSession& session = dropfile.session;
  try {
    if (!find_dropfile(dropfile, console)) {
      abnormal_end(console);
      return kExitNoDropfile;
    }
    console.use_ansi_clear(caller_has_ansi(session));
    show_title(console);
    Game game{console, clock, session};
    play_game(game);
    show_closing(console);
    console.flush();
    return kExitNormal;
  } catch (const InputEnded&) {
    return kExitCallerGone;
  }
}

int run_door(int argc, const char* const* argv, Console& console, const Clock& clock) {
  const OptionsScan scan = scan_options(argc, argv);
  if (scan.verdict == OptionsVerdict::invalid) return kExitBadOption;
  if (scan.verdict != OptionsVerdict::play) return kExitNormal;
  NamedDropfile dropfile = read_named_dropfile(scan.options);
  return run_door(dropfile, console, clock);
}

}  // namespace trickleton
