// The calendar clock of a call through the real door, and the model's outcome
// that the call must give under it.
//
// A door that takes preloads has its clock frozen at one second: all three
// attempts seed from it, and the model plays that seed alone, the exact check.
// A static door loads no preload, so its clock runs as it does on a board. The
// test reads the clock right before the door starts and once it has ended;
// each attempt seeds from the clock as it begins, so the attempts saw seconds
// inside that window, never going back. The door must then give what the
// model gives for one such choice of seconds (the call takes a second or two,
// so there are only a few).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session_model.h"
#include "support.h"

namespace trickleton::test {

class DoorClock {
 public:
  // `frozen_at` as frozen_clock_env takes it; the seed-1 second by default.
  explicit DoorClock(std::string frozen_at = kSeedOneClock);

  // False for a static door: its clock runs, and checks that hold only for
  // the frozen second's conditions are left to the door that takes preloads.
  bool frozen() const { return frozen_; }
  // Words before the door's binary: the frozen clock with `libraries`
  // preloaded ahead of libfaketime; for a static door, none.
  std::vector<std::string> prefix(const std::vector<std::string>& libraries = {}) const;

  // Read the clock right before the door starts, and once it has ended.
  void start();
  void stop();
  // run_binary between start() and stop(), with prefix() before the door.
  RunResult run(RunOptions options);

  // Every choice of seeds the call's three attempts could have drawn.
  std::vector<std::array<std::uint16_t, 3>> seeds() const;
  // The first of those choices under which the model's outcome of `call`
  // fits, or the first choice when none does (a failing test then shows the
  // door against it).
  std::array<std::uint16_t, 3> seeds_for(
      model::Call call, const std::function<bool(const model::Outcome&)>& fits) const;
  // The choice under which the caller receives `out`.
  std::array<std::uint16_t, 3> seeds_for(const model::Call& call, const std::string& out) const;
  // The model's outcome of `call` under that choice.
  model::Outcome play(model::Call call, const std::string& out) const;

  // For a door whose line stays up: takes in what the door sends, with
  // `receive` (everything received so far, after a short wait for more),
  // until `reached` holds for the model's outcome of `call` under some choice
  // of seconds up to now; that outcome, or none after `timeout_ms` (a safety
  // net, not a speed test).
  std::optional<model::Outcome> await(
      model::Call call, const std::function<const std::string&()>& receive,
      const std::function<bool(const model::Outcome&, const std::string&)>& reached,
      int timeout_ms = 10000);

 private:
  std::string frozen_at_;
  bool frozen_;
  std::time_t from_ = -1, to_ = -1;
};

}  // namespace trickleton::test
