// The league's two file forms: the packet one board sends the others, and the
// table of every board's best that each board keeps. Both are lines of text
// that other tools may read and write; a packet is outside input, so reading
// one checks every field and bounds every text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

// Bytes written into a fixed buffer. What does not fit is dropped but
// counted, so that size() is the length of the whole text.
class TextBuffer {
 public:
  explicit TextBuffer(std::span<char> room) : room_(room) {}
  void put(char c) {
    if (size_ < room_.size()) room_[size_] = c;
    ++size_;
  }
  void append(std::string_view text) {
    for (const char c : text) put(c);
  }
  std::size_t size() const { return size_; }

 private:
  std::span<char> room_;
  std::size_t size_ = 0;
};

// The most bytes one board's lines take in a packet or a table: names as
// they are, texts with every byte escaped, each line with its LF.
constexpr std::size_t kMaxEntryTextBytes = (7 + kMaxLeagueNameBytes + 1) +        // board
                                           (9 + kMaxLeagueNameBytes + 1) +        // address
                                           (6 + 12 + 1) + (10 + 6 + 1) +          // sent, distance
                                           (8 + 4 * kMaxLeagueHolderBytes + 1) +  // holder
                                           (9 + 4 * kMaxLeagueCommentBytes + 1);  // comment
// The most bytes encode_table() writes.
constexpr std::size_t kMaxTableTextBytes =
    26 + (8 + kMaxLeagueNameBytes + 1) + kMaxLeagueBoards * (1 + kMaxEntryTextBytes);

// Writes the packet's bytes, at most kMaxPacketBytes, into `room` and
// returns their length; what does not fit in `room` is left out.
std::size_t encode_packet(const LeaguePacket& packet, std::span<char> room);
// Reads a packet: nullptr when it is well formed, else the reason (a phrase
// for the sysop's line). `packet` is filled only in the first case.
const char* decode_packet(const char* bytes, std::size_t count, LeaguePacket& packet);

// As encode_packet(), at most kMaxTableTextBytes.
std::size_t encode_table(const LeagueTable& table, std::span<char> room);
const char* decode_table(const char* bytes, std::size_t count, LeagueTable& table);

// `count` bytes as a packet's text field holds them: printable ASCII as it
// is but '\', written "\\", and every other byte as "\xHH".
void append_escaped(TextBuffer& out, const char* bytes, std::size_t count);

}  // namespace trickleton
