// The caller's keys arrive unechoed; these four operations do all echoing, so
// what they write is exactly what travels back over the line.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/text.h"

namespace trickleton {

namespace {
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEnter = 13;
// Ctrl-N ends a line too, as it always has on this door.
constexpr unsigned char kCtrlN = 14;
constexpr unsigned char kCtrlX = 24;
}  // namespace

// Backspace, space, backspace: the "%c %c" of 8 and 8, without formatting it.
void erase_char(Console& console) {
  console.put("\b \b"_screen);
}

void read_line(Console& console, char* buffer, int max_chars, bool keep_case) {
  int count = 0;
  for (;;) {
    const std::optional<Key> read = console.read_key();
    if (!read) {
      buffer[count] = '\0';
      return;
    }
    const Key key = *read;
    // Cursor and function keys edit nothing here.
    if (key.cursor) continue;
    if (key.byte >= 32) {
      // A full line drops further keys without a sound.
      if (count < max_chars) {
        const auto typed = static_cast<char>(key.byte);
        const char stored = keep_case ? typed : upper_case(typed);
        buffer[count++] = stored;
        console.put_char(stored);
      }
      continue;
    }
    switch (key.byte) {
      case kBackspace:
        // Only the count moves back; the byte stays behind the terminator.
        if (count > 0) {
          --count;
          erase_char(console);
        }
        break;
      case kEnter:
      case kCtrlN:
        buffer[count] = '\0';
        console.put("\n"_screen);
        return;
      case kCtrlX:
        while (count > 0) {
          --count;
          erase_char(console);
        }
        break;
      default: break;  // other control keys, line feed included, do nothing
    }
  }
}

unsigned char choose_key(Console& console, const char* valid_keys) {
  for (;;) {
    const std::optional<Key> read = console.read_key();
    if (!read) return 0;
    if (read->cursor) continue;  // refused silently, like any other
    // Only a-z change; every other byte, 128-255 included, stays as it is.
    const auto key = static_cast<unsigned char>(upper_case(static_cast<char>(read->byte)));
    // The search runs onto the terminator, so key code 0 is always valid:
    // the first half of an arrow or function key.
    for (const char* valid = valid_keys;; ++valid) {
      if (static_cast<unsigned char>(*valid) == key) {
        console.put_char(static_cast<char>(key));
        console.put("\n"_screen);
        return key;
      }
      if (*valid == '\0') break;
    }
  }
}

void press_a_key(Console& console) {
  console.put("[Press a Key]"_screen);
  if (!console.read_key()) return;
  // One erase_char for each of the prompt's 13 characters, made once.
  static constexpr auto kWipe = [] {
    std::array<char, std::size_t{13} * 3> wipe{};
    for (std::size_t i = 0; i < wipe.size(); i += 3) {
      wipe[i] = '\b';
      wipe[i + 1] = ' ';
      wipe[i + 2] = '\b';
    }
    return wipe;
  }();
  console.put(ScreenBytes{std::string_view(kWipe.data(), kWipe.size())});
}

}  // namespace trickleton
