// The dropfiles that boards other than CHAIN.TXT's write. They are plain text
// with one field per line; the caller's name is all the game takes from them.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/number_parse.h"
#include "door/dropfile.h"
#include "door/dropfile_text.h"

namespace trickleton {

namespace {

// The most lines any of these formats has: DOOR.SYS's 52.
constexpr int kMaxLines = 64;

// Lines ended by CR LF, LF or a lone CR: boards on Linux write LF only for
// native doors, others CR LF.
// Only the bytes copied in and the starts found are ever looked at, so neither
// array is cleared first.
struct Lines {
  std::array<char, kMaxDropfileBytes + 1> bytes;
  std::array<std::size_t, kMaxLines> starts;
  int lines = 0;

  // Line n (from 1) up to its end; empty where the file has no such line.
  const char* line(int n) const { return n <= lines ? bytes.data() + starts[n - 1] : ""; }
};

void split_lines(Lines& text, const char* bytes, std::size_t count) {
  std::memcpy(text.bytes.data(), bytes, count);
  text.bytes[count] = '\0';
  std::size_t start = 0;
  for (std::size_t i = 0; i <= count && text.lines < kMaxLines; ++i) {
    const char c = text.bytes[i];
    if (i < count && c != '\r' && c != '\n') continue;
    // The file's last line counts even without a line end.
    if (i == count && start == count) break;
    text.starts[text.lines++] = start;
    text.bytes[i] = '\0';
    if (c == '\r' && i + 1 < count && text.bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
}

// A descriptor or a count of minutes or seconds, which must not wrap the way
// the door's 16-bit numbers do; `missing` when the line holds no such number.
// Read as strtol reads it (blanks, a sign, digits), without the C library's
// locale machinery, which a door would otherwise page in for two numbers.
int parse_wide(const char* text, int missing = 0) {
  constexpr long long kMax = 1000000000LL;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  if (*text < '0' || *text > '9') return missing;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > kMax + 1) return missing;  // past every value kept, negative ones too
  }
  if (negative) value = -value;
  if (value < -1 || value > kMax) return missing;
  return static_cast<int>(value);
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

constexpr char lower_case(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `line` is `word` (given in lower case) in any case, with nothing but
// blanks around it.
bool is_word(const char* line, std::string_view word) {
  while (is_blank(*line)) ++line;
  std::size_t length = std::strlen(line);
  while (length > 0 && is_blank(line[length - 1])) --length;
  if (length != word.size()) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (lower_case(line[i]) != word[i]) return false;
  return true;
}

// DOOR.SYS: line 10 is the user's name, line 36 (only in the long form) the
// alias. On a board of aliases line 10 holds the caller's real name, which
// must not end up on the record every caller sees.
void parse_door_sys(const Lines& text, DoorSession& session) {
  constexpr int kAliasLine = 36;
  copy_text(session.real_name, text.line(10));
  const char* alias = text.line(kAliasLine);
  copy_text(session.alias, *alias != '\0' ? alias : text.line(10));
  session.security_level = parse_number(text.line(15));
  session.seconds_left = parse_wide(text.line(18));
  // The graphics mode: GR is ANSI; NG, 7E and anything else are not.
  session.ansi_flag = is_word(text.line(20), "gr") ? 1 : 0;
  session.user_number = parse_number(text.line(26));
}

// DORINFO*.DEF: the caller's first name on line 7, the last name on line 8.
void parse_dorinfo(const Lines& text, DoorSession& session) {
  copy_text(session.alias, text.line(7));
  if (*text.line(8) != '\0') {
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
  Lines text;
  split_lines(text, bytes, count < kMaxDropfileBytes ? count : kMaxDropfileBytes);
  switch (kind) {
    case DropfileKind::door32_sys: parse_door32_sys(text, session); break;
    case DropfileKind::door_sys: parse_door_sys(text, session); break;
    case DropfileKind::dorinfo: parse_dorinfo(text, session); break;
    case DropfileKind::chain_txt: break;
  }
}

}  // namespace trickleton
