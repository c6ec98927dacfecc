/* Preloaded into both programs under measurement so that the door's three
 * attempts see one fixed second, the same one the reference run sees through
 * faketime. faketime itself is not used for the measured runs: its library
 * makes heap allocations and runs its own code at start, which would be
 * charged to the program it is loaded into. This library costs only its
 * loading, and the floor carries it too. */
#include <time.h>

#ifndef TRICKLETON_BENCH_TIME
#error "TRICKLETON_BENCH_TIME must give the fixed calendar time in seconds"
#endif

time_t time(time_t* out) {
  const time_t now = (time_t)TRICKLETON_BENCH_TIME;
  if (out) *out = now;
  return now;
}
