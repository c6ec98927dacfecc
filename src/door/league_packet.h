// The league's two file forms: the packet one board sends the others, and the
// table of every board's best that each board keeps. Both are lines of text
// that other tools may read and write; a packet is outside input, so reading
// one checks every field and bounds every text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trickleton {

// League, board and network address: printable ASCII (32-126), no blank at
// either end, at most 39 bytes; a league and a board have at least one.
constexpr std::size_t kMaxLeagueNameBytes = 39;
// As best.trk bounds them.
constexpr std::size_t kMaxLeagueHolderBytes = 39;
constexpr std::size_t kMaxLeagueCommentBytes = 159;
// A packet longer than this is set aside unread.
constexpr std::size_t kMaxPacketBytes = 2048;
// Boards one table keeps; a packet of one more board waits in the inbound.
constexpr std::size_t kMaxLeagueBoards = 200;

// One board's best as the league knows it.
struct LeagueEntry {
  char board[kMaxLeagueNameBytes + 1] = {};
  char address[kMaxLeagueNameBytes + 1] = {};   // may be empty
  char holder[kMaxLeagueHolderBytes + 1] = {};  // any bytes but 0
  char comment[kMaxLeagueCommentBytes + 1] = {};
  std::int16_t distance = 0;
  std::int64_t sent = 0;  // seconds since 1970 by the sending board's clock
};

struct LeaguePacket {
  char league[kMaxLeagueNameBytes + 1] = {};
  LeagueEntry entry;
};

struct LeagueTable {
  char league[kMaxLeagueNameBytes + 1] = {};
  std::size_t count = 0;
  LeagueEntry entries[kMaxLeagueBoards];
};

// Whether `text` (`length` bytes) is a league's, board's or address's name.
bool is_league_name(const char* text, std::size_t length, bool may_be_empty);
// Boards and leagues are told apart with ASCII case folded, as
// equal_ignoring_case() compares them.

// The packet's bytes, at most kMaxPacketBytes.
std::string encode_packet(const LeaguePacket& packet);
// Reads a packet: nullptr when it is well formed, else the reason (a phrase
// for the sysop's line). `packet` is filled only in the first case.
const char* decode_packet(const char* bytes, std::size_t count, LeaguePacket& packet);

std::string encode_table(const LeagueTable& table);
const char* decode_table(const char* bytes, std::size_t count, LeagueTable& table);

// `count` bytes as a packet's text field holds them: printable ASCII as it
// is but '\', written "\\", and every other byte as "\xHH".
void append_escaped(std::string& out, const char* bytes, std::size_t count);

}  // namespace trickleton
