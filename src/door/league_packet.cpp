#include "door/league_packet.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/format.h"
#include "console/text.h"

namespace trickleton {

namespace {

constexpr std::string_view kPacketHeader = "TRICKLETON LEAGUE PACKET 1";
constexpr std::string_view kTableHeader = "TRICKLETON LEAGUE TABLE 1";
static_assert(kTableHeader.size() + 1 == 26, "kMaxTableTextBytes counts the header's line");
static_assert(kPacketHeader.size() + 1 + 8 + kMaxLeagueNameBytes + 1 + kMaxEntryTextBytes <=
              kMaxPacketBytes);

// As string_view's starts_with(), which checks a range that could throw and
// would link the C++ library's exceptions into the door. Never inlined into a
// compare with a constant key: as immediates, a key's bytes would stand in
// the machine code in pieces that a packager's spelling check reads as words.
[[gnu::noinline]] bool begins_with(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && first_bytes(text, start.size()) == start;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower_case(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_number(TextBuffer& out, std::int64_t value) {
  char digits[kLongestInteger];
  out.append({digits, integer_text(value, digits)});
}

void append_field(TextBuffer& out, std::string_view key, const char* text) {
  out.append(key);
  out.put(':');
  if (*text != '\0') {
    out.put(' ');
    append_escaped(out, text, std::strlen(text));
  }
  out.put('\n');
}

void append_number_field(TextBuffer& out, std::string_view key, std::int64_t value) {
  out.append(key);
  out.append(": ");
  append_number(out, value);
  out.put('\n');
}

void append_entry(TextBuffer& out, const LeagueEntry& entry) {
  append_field(out, "board", entry.board);
  append_field(out, "address", entry.address);
  append_number_field(out, "sent", entry.sent);
  append_number_field(out, "distance", entry.distance);
  append_field(out, "holder", entry.holder);
  append_field(out, "comment", entry.comment);
}

// The lines of a packet or table. Their form ends a line at LF, or CR LF;
// the last line may lack its end. A lone CR is a byte of its line, which no
// field admits, unlike the dropfiles' and league.cfg's lines.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  bool done() const { return rest_.empty(); }
  std::string_view next() {
    const std::size_t end = std::min(rest_.find('\n'), rest_.size());
    std::string_view line = first_bytes(rest_, end);
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
};

// The escaped value after "KEY:" or "KEY: ", undone into `out` (room for
// `max` bytes and a terminator); false when the line is not that field or
// the value is not a well-formed text of at most `max` bytes.
bool take_text(std::string_view line, std::string_view key, char* out, std::size_t max) {
  if (!begins_with(line, key)) return false;
  std::string_view value = line;
  value.remove_prefix(key.size());
  if (!value.starts_with(':')) return false;
  value.remove_prefix(1);
  if (!value.empty()) {
    if (value[0] != ' ' || value.size() == 1) return false;
    value.remove_prefix(1);
  }
  std::size_t length = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c < 32 || c > 126) return false;
    if (c == '\\') {
      if (i + 1 < value.size() && value[i + 1] == '\\') {
        ++i;
      } else if (i + 3 < value.size() && value[i + 1] == 'x' && hex_value(value[i + 2]) >= 0 &&
                 hex_value(value[i + 3]) >= 0) {
        c = static_cast<char>(hex_value(value[i + 2]) * 16 + hex_value(value[i + 3]));
        if (c == '\0') return false;  // a text ends at its first 0
        i += 3;
      } else {
        return false;
      }
    }
    if (length == max) return false;
    out[length++] = c;
  }
  out[length] = '\0';
  return true;
}

bool take_name(std::string_view line, std::string_view key, char* out, bool may_be_empty) {
  return take_text(line, key, out, kMaxLeagueNameBytes) &&
         is_league_name(out, std::strlen(out), may_be_empty);
}

// Decimal digits, a '-' first for a value below 0, within [low, high]: no
// blank, no '+', at most 18 digits.
bool take_number(std::string_view line, std::string_view key, std::int64_t low, std::int64_t high,
                 std::int64_t& value) {
  if (!begins_with(line, key)) return false;
  std::string_view text = line;
  text.remove_prefix(key.size());
  if (!begins_with(text, ": ")) return false;
  text.remove_prefix(2);
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18 || !is_digit(digits[0])) return false;
  const LeadingInteger read = leading_integer(text);
  if (!read.value || !read.rest.empty()) return false;
  value = *read.value;
  return value >= low && value <= high;
}

const char* take_entry(Lines& lines, LeagueEntry& entry) {
  std::int64_t sent = 0;
  std::int64_t distance = 0;
  if (!take_name(lines.next(), "board", entry.board, false)) return "no board's name";
  if (!take_name(lines.next(), "address", entry.address, true)) return "a bad address";
  if (!take_number(lines.next(), "sent", 0, 999999999999, sent)) return "a bad time sent";
  if (!take_number(lines.next(), "distance", INT16_MIN, INT16_MAX, distance))
    return "a bad distance";
  if (!take_text(lines.next(), "holder", entry.holder, kMaxLeagueHolderBytes))
    return "a bad holder";
  if (!take_text(lines.next(), "comment", entry.comment, kMaxLeagueCommentBytes))
    return "a bad comment";
  entry.sent = sent;
  entry.distance = static_cast<std::int16_t>(distance);
  return nullptr;
}

}  // namespace

bool is_league_name(const char* text, std::size_t length, bool may_be_empty) {
  if (length == 0) return may_be_empty;
  if (length > kMaxLeagueNameBytes || text[0] == ' ' || text[length - 1] == ' ') return false;
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] < 32 || text[i] > 126) return false;
  return true;
}

void append_escaped(TextBuffer& out, const char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\') {
      out.append("\\\\");
    } else if (byte >= 32 && byte <= 126) {
      out.put(static_cast<char>(byte));
    } else {
      out.append("\\x");
      out.put(kHex[byte >> 4]);
      out.put(kHex[byte & 15]);
    }
  }
}

std::size_t encode_packet(const LeaguePacket& packet, std::span<char> room) {
  TextBuffer out(room);
  out.append(kPacketHeader);
  out.put('\n');
  append_field(out, "league", packet.league);
  append_entry(out, packet.entry);
  return out.size();
}

const char* decode_packet(const char* bytes, std::size_t count, LeaguePacket& packet) {
  if (count > kMaxPacketBytes) return "too long";
  Lines lines({bytes, count});
  if (lines.next() != kPacketHeader) return "not a league packet of version 1";
  LeaguePacket read;
  if (!take_name(lines.next(), "league", read.league, false)) return "no league's name";
  if (const char* problem = take_entry(lines, read.entry)) return problem;
  if (!lines.done()) return "more after the comment";
  packet = read;
  return nullptr;
}

std::size_t encode_table(const LeagueTable& table, std::span<char> room) {
  TextBuffer out(room);
  out.append(kTableHeader);
  out.put('\n');
  append_field(out, "league", table.league);
  for (std::size_t i = 0; i < table.count; ++i) {
    out.put('\n');
    append_entry(out, table.entries[i]);
  }
  return out.size();
}

const char* decode_table(const char* bytes, std::size_t count, LeagueTable& table) {
  Lines lines({bytes, count});
  if (lines.next() != kTableHeader) return "not a league table of version 1";
  if (!take_name(lines.next(), "league", table.league, false)) return "no league's name";
  table.count = 0;
  while (!lines.done()) {
    if (!lines.next().empty()) return "no blank line between boards";
    if (table.count == kMaxLeagueBoards) return "too many boards";
    if (const char* problem = take_entry(lines, table.entries[table.count])) return problem;
    for (std::size_t i = 0; i < table.count; ++i)
      if (equal_ignoring_case(table.entries[i].board, table.entries[table.count].board))
        return "a board twice";
    ++table.count;
  }
  return nullptr;
}

}  // namespace trickleton
