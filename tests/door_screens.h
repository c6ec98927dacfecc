// The door's fixed screens as the caller receives them (CR LF line ends),
// written out from the door's texts, for the tests of the real binary.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

namespace trickleton::test {

// Bytes made readable in a failure message: control bytes as \xNN.
inline std::string printable(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    }
  }
  return out + "\"";
}

// The distances a call's output announces, attempt by attempt.
inline std::vector<int> announced_distances(const std::string& out) {
  static const std::string kResult = "You Have Pissed ";
  std::vector<int> distances;
  for (std::size_t at = out.find(kResult); at != std::string::npos; at = out.find(kResult, at + 1))
    distances.push_back(std::stoi(out.substr(at + kResult.size())));
  return distances;
}

// The two lines of a failed first try at the dropfile.
inline std::string not_found_messages() {
  return crlf("\nData file not found\n\n\nTrying to find CHAIN.TXT in current directory.\n\n");
}

// What clears the caller's screen: a form feed, or, when the dropfile says
// the caller has ANSI, erase the display and put the cursor home.
inline const std::string kFormFeed = "\f";
inline const std::string kAnsiClear = "\x1b[2J\x1b[H";

inline const std::string kByline = "\t\t\tBy: ";

// The title screen up to the pause prompt, with the byline's credit words.
inline std::string title_screen(const std::string& clear, const std::string& credit) {
  return clear +
         crlf(
             "\n\n\n"
             "\t             As you pull down your zipper, you enter....\n\n"
             "\t\t          \tThe Trickleton!\n"
             "\t\t\t\t   Version 2.0\n\n") +
         kByline + credit + crlf("\n\n\n") + "[Press a Key]";
}

// The credit words of the byline in `screen`: what follows "By: " up to the
// line end. Empty when there is no byline.
inline std::string credit_in(const std::string& screen) {
  const std::size_t start = screen.find(kByline);
  if (start == std::string::npos) return {};
  const std::size_t from = start + kByline.size();
  const std::size_t end = screen.find('\r', from);
  return screen.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// What the pause leaves behind once a key is pressed: the prompt wiped.
inline std::string pause_wiped() {
  std::string out;
  for (int i = 0; i < 13; ++i) out += "\b \b";
  return out;
}

inline std::string pad2(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text += ' ';
  return text;
}

// One pass of the main menu, up to the command prompt.
inline std::string menu_screen(const std::string& clear, int points_left, int dick_size = 0,
                               int arm_strength = 0, int will_power = 0, int beers = 0) {
  return clear + crlf(
                     "\n\n\t\tTrickleton - Main Menu\n\n"
                     "                  Points Left : " +
                     std::to_string(points_left) +
                     "\n\n"
                     "     D)ick Size      (Currently " +
                     pad2(dick_size) +
                     ")\n"
                     "     A)rm Strength   (Currently " +
                     pad2(arm_strength) +
                     ")\n"
                     "     W)ill Power     (Currently " +
                     pad2(will_power) +
                     ")\n"
                     "     B)eers          (Currently " +
                     pad2(beers) +
                     ")\n"
                     "     P)iss\n"
                     "     I)nstructions\n"
                     "     Q)uit to the BBS\n\n"
                     "Your Command : ");
}

inline std::string dick_size_entry() {
  return crlf("D\n\n\nInput Integer to Add to Dick Size. (negative to subtract)\n[Enter #]: ");
}

inline std::string closing_screen(const std::string& clear) {
  return clear + crlf("\n\nThanks for Playing the Trickleton!\n\n");
}

}  // namespace trickleton::test
