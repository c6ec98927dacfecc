#pragma once

#include <ctime>

namespace trickleton {

// The calendar time in whole seconds, which seeds every attempt.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t now() const = 0;
};

// Read through the C library, so clock-faking preloads work on the door.
class SystemClock final : public Clock {
 public:
  std::time_t now() const override { return std::time(nullptr); }
};

}  // namespace trickleton
