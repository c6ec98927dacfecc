/*
 * Finds the seeds a door call can have drawn by replaying the model for each possible choice and
 * comparing the outcome with what the door sent. The candidates come from the window from_ to to_,
 * which the constructor fixes at one second for a frozen clock. With a running clock, start() must
 * come before the door and stop() after it, as run() does; await() calls stop() itself on each
 * pass.
 */
#include "door_clock.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace trickleton::test {

namespace {

// "YYYY-MM-DD hh:mm:ss", UTC, as the calendar second it names.
std::time_t utc_second(const std::string& at) {
  // Zeroed because strptime() sets only the fields its format names.
  std::tm parts{};
  if (::strptime(at.c_str(), "%Y-%m-%d %H:%M:%S", &parts) == nullptr)
    throw std::invalid_argument("not a clock reading: " + at);
  return ::timegm(&parts);
}

}  // namespace

DoorClock::DoorClock(std::string frozen_at)
    : frozen_at_(std::move(frozen_at)), frozen_(door_takes_preloads()) {
  // Uses the member, since the parameter has been moved from.
  if (frozen_) from_ = to_ = utc_second(frozen_at_);
}

std::vector<std::string> DoorClock::prefix(const std::vector<std::string>& libraries) const {
  if (!frozen_) return {};
  return frozen_clock_env(frozen_at_, libraries);
}

void DoorClock::start() {
  // Setting both ends discards the window of an earlier call.
  if (!frozen_) from_ = to_ = std::time(nullptr);
}

void DoorClock::stop() {
  if (!frozen_) to_ = std::time(nullptr);
}

RunResult DoorClock::run(RunOptions options) {
  const std::vector<std::string> words = prefix();
  options.prefix.insert(options.prefix.begin(), words.begin(), words.end());
  start();
  RunResult result = run_binary(options);
  stop();
  return result;
}

std::vector<std::array<std::uint16_t, 3>> DoorClock::seeds() const {
  // Both ends stay at -1 until a clock is set.
  if (from_ < 0) throw std::logic_error("the door's clock was never read: start() it");
  const auto seed = [](std::time_t second) { return static_cast<std::uint16_t>(second); };
  std::vector<std::array<std::uint16_t, 3>> choices;
  // Seconds never decrease within a choice: a window of two seconds gives 4 choices, one of three
  // gives 10. Each seed keeps the low 16 bits of its second.
  for (std::time_t first = from_; first <= to_; ++first)
    for (std::time_t second = first; second <= to_; ++second)
      for (std::time_t third = second; third <= to_; ++third)
        choices.push_back({seed(first), seed(second), seed(third)});
  return choices;
}

std::array<std::uint16_t, 3> DoorClock::seeds_for(
    model::Call call, const std::function<bool(const model::Outcome&)>& fits) const {
  const std::vector<std::array<std::uint16_t, 3>> choices = seeds();
  for (const std::array<std::uint16_t, 3>& choice : choices) {
    call.seeds = choice;
    if (fits(model::play(call))) return choice;
  }
  return choices.front();
}

std::array<std::uint16_t, 3> DoorClock::seeds_for(const model::Call& call,
                                                  const std::string& out) const {
  return seeds_for(call, [&](const model::Outcome& outcome) { return outcome.out == out; });
}

model::Outcome DoorClock::play(model::Call call, const std::string& out) const {
  call.seeds = seeds_for(call, out);
  return model::play(call);
}

std::optional<model::Outcome> DoorClock::await(
    model::Call call, const std::function<const std::string&()>& receive,
    const std::function<bool(const model::Outcome&, const std::string&)>& reached, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    const std::string& got = receive();
    // Moves the window's end to now, after receiving, so that it covers the attempts behind these
    // bytes.
    stop();
    for (const std::array<std::uint16_t, 3>& choice : seeds()) {
      call.seeds = choice;
      model::Outcome outcome = model::play(call);
      if (reached(outcome, got)) return outcome;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace trickleton::test
