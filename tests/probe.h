// The door probe (tests/preload/door_probe.c) preloaded into the real door, for
// the moments its output cannot show: a key wait with no key there, a lock asked
// for, a sync, a signal handled; and to land a hang-up at one exact key read.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace trickleton::test {

class Probe {
 public:
  // `hangup_at` > 0 raises SIGHUP in the door just before it starts to wait
  // for that key (from 1).
  explicit Probe(long hangup_at = 0);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Words before the door's binary that preload the probe; with `frozen_at`,
  // the clock is frozen there too (see frozen_clock_env).
  std::vector<std::string> env(const std::string& frozen_at = "") const;

  // The events logged so far, one line each.
  std::vector<std::string> events() const;
  // Waits until an event contains `needle`. False after `timeout_ms` (a safety
  // net, not a speed test) or once `going` says the door has ended.
  bool wait_for(const std::string& needle, int timeout_ms = 5000,
                const std::function<bool()>& going = {}) const;

 private:
  std::string log_;
  long hangup_at_;
};

}  // namespace trickleton::test
