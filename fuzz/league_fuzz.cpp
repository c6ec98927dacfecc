// A league packet comes from another board over the mail network: any bytes.
// Reading them must give a well-formed packet or a reason, never more than its
// fields hold; a packet read must be written back as bytes that read as the
// same packet, within the packet's bound. The table's reader, which takes what
// a sysop's tools may have written, is held to the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "door/league_packet.h"

namespace {

using trickleton::LeagueEntry;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "league invariant broken: %s\n", what);
  std::abort();
}

bool same_entry(const LeagueEntry& a, const LeagueEntry& b) {
  return std::strcmp(a.board, b.board) == 0 && std::strcmp(a.address, b.address) == 0 &&
         std::strcmp(a.holder, b.holder) == 0 && std::strcmp(a.comment, b.comment) == 0 &&
         a.distance == b.distance && a.sent == b.sent;
}

void check_entry(const LeagueEntry& entry) {
  using trickleton::is_league_name;
  if (!is_league_name(entry.board, strnlen(entry.board, sizeof entry.board), false))
    fail("a board's name that is not one");
  if (!is_league_name(entry.address, strnlen(entry.address, sizeof entry.address), true))
    fail("an address that is not one");
  if (strnlen(entry.holder, sizeof entry.holder) == sizeof entry.holder) fail("holder unbounded");
  if (strnlen(entry.comment, sizeof entry.comment) == sizeof entry.comment)
    fail("comment unbounded");
  if (entry.sent < 0) fail("a time before 1970");
}

void check_packet(const std::uint8_t* data, std::size_t size) {
  trickleton::LeaguePacket packet;
  const char* problem =
      trickleton::decode_packet(reinterpret_cast<const char*>(data), size, packet);
  if (problem != nullptr) return;
  if (size > trickleton::kMaxPacketBytes) fail("a packet over the bound was read");
  check_entry(packet.entry);
  std::string bytes(2 * trickleton::kMaxPacketBytes, '\0');
  bytes.resize(trickleton::encode_packet(packet, bytes));
  if (bytes.size() > trickleton::kMaxPacketBytes) fail("a packet written over the bound");
  trickleton::LeaguePacket again;
  if (trickleton::decode_packet(bytes.data(), bytes.size(), again) != nullptr)
    fail("a packet written does not read");
  if (std::strcmp(again.league, packet.league) != 0 || !same_entry(again.entry, packet.entry))
    fail("a packet does not survive being written and read back");
}

void check_table(const std::uint8_t* data, std::size_t size) {
  static auto table = std::make_unique<trickleton::LeagueTable>();
  static auto again = std::make_unique<trickleton::LeagueTable>();
  if (trickleton::decode_table(reinterpret_cast<const char*>(data), size, *table) != nullptr)
    return;
  if (table->count > trickleton::kMaxLeagueBoards) fail("too many boards");
  for (std::size_t i = 0; i < table->count; ++i) check_entry(table->entries[i]);
  static std::string bytes;
  bytes.resize(trickleton::kMaxTableTextBytes + 1);
  bytes.resize(trickleton::encode_table(*table, bytes));
  if (trickleton::decode_table(bytes.data(), bytes.size(), *again) != nullptr)
    fail("a table written does not read");
  if (again->count != table->count) fail("a table loses boards");
  for (std::size_t i = 0; i < table->count; ++i)
    if (!same_entry(again->entries[i], table->entries[i])) fail("a table's board changes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_packet(data, size);
  check_table(data, size);
  return 0;
}
