// Who is playing, as far as the game needs to know: the door fills it from
// whichever dropfile the board wrote.
#pragma once

#include <array>

namespace trickleton {

struct Caller {
  // The name the caller goes by on the board, as the dropfile gives it (up to
  // 80 characters and a terminator); the record takes its first 39.
  std::array<char, 81> name{};
};

}  // namespace trickleton
