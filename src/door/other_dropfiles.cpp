// The dropfiles that boards other than CHAIN.TXT's write. They are plain text
// with one field per line; the caller's name is all the game takes from them.
#include <cstdint>
#include <string_view>

#include "console/text.h"
#include "door/dropfile.h"

namespace trickleton {

namespace {

// The most lines any of these formats has: DOOR.SYS's 52.
constexpr std::size_t kMaxLines = 64;

// Lines ended by CR LF, LF or a lone CR: boards on Linux write LF only for
// native doors, others CR LF. A zero byte ends a line's text, as it ends a C
// text on the boards that write these files.
class Lines {
 public:
  explicit Lines(std::string_view bytes) : lines_(bytes) {}

  // Line n (from 1); empty where the file has no such line.
  std::string_view line(std::size_t n) const { return field_text(lines_.line(n)); }

 private:
  TextLines<kMaxLines> lines_;
};

// A descriptor or a count of minutes or seconds, which must not wrap the way
// the door's 16-bit numbers do; `missing` when the line holds no such number.
int parse_wide(std::string_view text, int missing = 0) {
  constexpr std::int64_t kMax = 1000000000;
  const std::optional<std::int64_t> value = leading_integer(text).value;
  if (!value || *value < -1 || *value > kMax) return missing;
  return static_cast<int>(*value);
}

// DOOR32.SYS: comm type, handle, baud, BBS, user number, real name, handle
// (the name the caller goes by), security level, minutes left, emulation,
// node.
void parse_door32_sys(const Lines& text, DoorSession& session) {
  session.comm_type = parse_wide(text.line(1));
  session.comm_handle = parse_wide(text.line(2), -1);
  session.user_number = parse_number(text.line(5));
  copy_text(session.real_name, text.line(6));
  copy_text(session.alias, text.line(7));
  session.security_level = parse_number(text.line(8));
  session.seconds_left = 60.0 * parse_wide(text.line(9));
  // The emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics. RIP and
  // Max Graphics terminals take ANSI too; Avatar's clear on a form feed.
  const std::int16_t emulation = parse_number(text.line(10));
  session.ansi_flag = emulation == 1 || emulation == 3 || emulation == 4 ? 1 : 0;
}

constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Whether `line` is `word` in any case, with nothing but blanks around it.
bool is_word(std::string_view line, std::string_view word) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  return equal_ignoring_case(line, word);
}

// DOOR.SYS: line 10 is the user's name, line 36 (only in the long form) the
// alias. On a board of aliases line 10 holds the caller's real name, which
// must not end up on the record every caller sees.
void parse_door_sys(const Lines& text, DoorSession& session) {
  constexpr int kAliasLine = 36;
  copy_text(session.real_name, text.line(10));
  const std::string_view alias = text.line(kAliasLine);
  copy_text(session.alias, !alias.empty() ? alias : text.line(10));
  session.security_level = parse_number(text.line(15));
  session.seconds_left = parse_wide(text.line(18));
  // The graphics mode: GR is ANSI; NG, 7E and anything else are not.
  session.ansi_flag = is_word(text.line(20), "gr") ? 1 : 0;
  session.user_number = parse_number(text.line(26));
}

// DORINFO*.DEF: the caller's first name on line 7, the last name on line 8.
void parse_dorinfo(const Lines& text, DoorSession& session) {
  copy_text(session.alias, text.line(7));
  if (!text.line(8).empty()) {
    append_text(session.alias, " ");
    append_text(session.alias, text.line(8));
  }
  // The graphics flag: boards differ on whether 1 or 2 means ANSI.
  const std::int16_t graphics = parse_number(text.line(10));
  session.ansi_flag = graphics == 1 || graphics == 2 ? 1 : 0;
  session.security_level = parse_number(text.line(11));
  session.seconds_left = 60.0 * parse_wide(text.line(12));
}

}  // namespace

void parse_dropfile(DropfileKind kind, const char* bytes, std::size_t count, DoorSession& session) {
  // Every field comes from this file; what the format does not carry is zero.
  session = DoorSession{};
  if (kind == DropfileKind::chain_txt) {
    parse_dropfile(bytes, count, session);
    return;
  }
  const Lines text({bytes, count < kMaxDropfileBytes ? count : kMaxDropfileBytes});
  switch (kind) {
    case DropfileKind::door32_sys: parse_door32_sys(text, session); break;
    case DropfileKind::door_sys: parse_door_sys(text, session); break;
    case DropfileKind::dorinfo: parse_dorinfo(text, session); break;
    case DropfileKind::chain_txt: break;
  }
}

}  // namespace trickleton
