#include "door/league_packet.h"

#include <cstring>
#include <string_view>

namespace trickleton {

namespace {

constexpr std::string_view kPacketHeader = "TRICKLETON LEAGUE PACKET 1";
constexpr std::string_view kTableHeader = "TRICKLETON LEAGUE TABLE 1";

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = fold(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_number(std::string& out, std::int64_t value) {
  char digits[24];
  std::size_t count = 0;
  const bool negative = value < 0;
  auto magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) out += '-';
  while (count > 0) out += digits[--count];
}

void append_field(std::string& out, std::string_view key, const char* text) {
  out += key;
  out += ':';
  if (*text != '\0') {
    out += ' ';
    append_escaped(out, text, std::strlen(text));
  }
  out += '\n';
}

void append_number_field(std::string& out, std::string_view key, std::int64_t value) {
  out += key;
  out += ": ";
  append_number(out, value);
  out += '\n';
}

void append_entry(std::string& out, const LeagueEntry& entry) {
  append_field(out, "board", entry.board);
  append_field(out, "address", entry.address);
  append_number_field(out, "sent", entry.sent);
  append_number_field(out, "distance", entry.distance);
  append_field(out, "holder", entry.holder);
  append_field(out, "comment", entry.comment);
}

// The lines of a packet or table: LF ends a line, CR LF too; the last line
// may lack its end.
class Lines {
 public:
  Lines(const char* bytes, std::size_t count) : at_(bytes), end_(bytes + count) {}
  bool done() const { return at_ == end_; }
  std::string_view next() {
    const auto* line_end = static_cast<const char*>(std::memchr(at_, '\n', end_ - at_));
    const char* stop = line_end != nullptr ? line_end : end_;
    std::string_view line(at_, static_cast<std::size_t>(stop - at_));
    at_ = line_end != nullptr ? line_end + 1 : end_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  const char* at_;
  const char* end_;
};

// The escaped value after "KEY:" or "KEY: ", undone into `out` (room for
// `max` bytes and a terminator); false when the line is not that field or
// the value is not a well-formed text of at most `max` bytes.
bool take_text(std::string_view line, std::string_view key, char* out, std::size_t max) {
  if (line.size() < key.size() + 1 || line.substr(0, key.size()) != key || line[key.size()] != ':')
    return false;
  std::string_view value = line.substr(key.size() + 1);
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

// Decimal digits, a '-' first when `negative_allowed`, within [low, high].
bool take_number(std::string_view line, std::string_view key, std::int64_t low, std::int64_t high,
                 std::int64_t& value) {
  if (line.size() < key.size() + 2 || line.substr(0, key.size()) != key ||
      line.substr(key.size(), 2) != ": ")
    return false;
  std::string_view digits = line.substr(key.size() + 2);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return false;
  std::int64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
  }
  value = negative ? -magnitude : magnitude;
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

bool same_league_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

void append_escaped(std::string& out, const char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 32 && byte <= 126) {
      out += static_cast<char>(byte);
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
}

std::string encode_packet(const LeaguePacket& packet) {
  std::string out(kPacketHeader);
  out += '\n';
  append_field(out, "league", packet.league);
  append_entry(out, packet.entry);
  return out;
}

const char* decode_packet(const char* bytes, std::size_t count, LeaguePacket& packet) {
  if (count > kMaxPacketBytes) return "too long";
  Lines lines(bytes, count);
  if (lines.next() != kPacketHeader) return "not a league packet of version 1";
  LeaguePacket read;
  if (!take_name(lines.next(), "league", read.league, false)) return "no league's name";
  if (const char* problem = take_entry(lines, read.entry)) return problem;
  if (!lines.done()) return "more after the comment";
  packet = read;
  return nullptr;
}

std::string encode_table(const LeagueTable& table) {
  std::string out(kTableHeader);
  out += '\n';
  append_field(out, "league", table.league);
  for (std::size_t i = 0; i < table.count; ++i) {
    out += '\n';
    append_entry(out, table.entries[i]);
  }
  return out;
}

const char* decode_table(const char* bytes, std::size_t count, LeagueTable& table) {
  Lines lines(bytes, count);
  if (lines.next() != kTableHeader) return "not a league table of version 1";
  if (!take_name(lines.next(), "league", table.league, false)) return "no league's name";
  table.count = 0;
  while (!lines.done()) {
    if (!lines.next().empty()) return "no blank line between boards";
    if (table.count == kMaxLeagueBoards) return "too many boards";
    if (const char* problem = take_entry(lines, table.entries[table.count])) return problem;
    for (std::size_t i = 0; i < table.count; ++i)
      if (same_league_name(table.entries[i].board, table.entries[table.count].board))
        return "a board twice";
    ++table.count;
  }
  return nullptr;
}

}  // namespace trickleton
