// A game directory holding what killed doors leave of best.trk's creation,
// beside other programs' files of like names, and a door that creates
// best.trk there: it removes only private files of best.trk, in this
// version's form or an older door's, and only those last written more than a
// minute before the file it has just written, by the filesystem's clock.
#pragma once

#include "pipe_door.h"

namespace trickleton::test {

// Starts the door that `door` describes (its cwd is set here) in a fresh game
// directory that holds the sample CHAIN.TXT and plays to the first arc. At
// the start of a fresh second it makes the leftovers, aged by that second,
// then enters the arc, so that the door creates best.trk with that second on
// its private file, and hangs up after it. Expects the files kept and
// gone, and no word for the sysop. A door whose file came a second later
// than planned is run again.
void expect_only_old_leftovers_swept(const PipeOptions& door);

}  // namespace trickleton::test
