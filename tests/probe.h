// The door probe (tests/preload/door_probe.c) preloaded into the real door, for
// the moments its output cannot show: a key wait with no key there, a lock asked
// for, a sync, a signal handled; and to land a hang-up, or a read that finds
// nothing, at one exact key read.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace trickleton::test {

struct ProbeOptions {
  // > 0: SIGHUP is raised in the door just before it starts to wait for that
  // key (from 1).
  long hangup_at = 0;
  // > 0: the first read of that key finds nothing (EAGAIN) and reads nothing.
  long eagain_at = 0;
  // The descriptor the door reads its keys from: standard input, or the
  // number of the socket DOOR32.SYS hands over.
  int line_fd = 0;
  // The door is held before it links (or renames) a new best.trk into
  // place, until release_link().
  bool hold_link = false;
  // The numbers the door's random source gives, in turn, the last one from
  // then on; empty: the system's own.
  std::vector<unsigned> random;
};

class Probe {
 public:
  explicit Probe(const ProbeOptions& options = {});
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
  // Lets a door held at its link (hold_link) go on; false when no door took
  // the release within `timeout_ms`.
  bool release_link(int timeout_ms = 5000) const;

 private:
  std::string log_;
  std::string hold_fifo_;  // empty unless hold_link
  ProbeOptions options_;
};

}  // namespace trickleton::test
