#include "door/league.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/format.h"
#include "console/text.h"
#include "door/door.h"
#include "door/league_packet.h"
#include "game/clock.h"
#include "game/high_score.h"
#include "platform/files.h"
#include "platform/line.h"

namespace trickleton {

namespace {

constexpr std::size_t kMaxSettingsBytes = 8192;
constexpr std::size_t kMaxTableBytes = std::size_t{512} * 1024;
constexpr std::string_view kPacketEnd = ".tlp";
constexpr std::string_view kSetAsideEnd = ".bad";

// One line to the sysop, on standard error. Room for the longest: a path of
// 400 bytes and a file's name in it, each byte shown as up to four, and the
// system's words.
template <Literal L, typename... Args>
void tell_sysop(PlainText<L> format, const Args&... values) {
  char line[4096];
  platform::write_standard_error(line, format_text(line, sizeof line, format, values...));
}

// A name from a directory or a setting, for the sysop's line: whatever bytes
// it holds are shown as a packet's text shows them.
std::string shown(std::string_view text) {
  std::string out;
  append_escaped(out, text.data(), text.size());
  return out;
}

// --- settings ---

bool refuse_setting(char (&problem)[200], const char* what, int line_number) {
  problem[format_text(problem, sizeof problem - 1, "trickleton: %s line %i: %s"_text,
                      kLeagueSettingsFile, line_number, what)] = '\0';
  return false;
}

bool path_setting(std::string_view value) {
  if (value.empty() || value.size() > kMaxLeaguePathBytes) return false;
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 32 && c != 127; });
}

bool take_setting(std::string_view key, std::string_view value, LeagueSettings& settings,
                  char (&problem)[200], int line_number) {
  if (key == "league" || key == "board" || key == "address") {
    const bool is_address = key == "address";
    if (!is_league_name(value.data(), value.size(), is_address))
      return refuse_setting(problem,
                            "a name is 1 to 39 printable ASCII characters (the address 0 to 39)",
                            line_number);
    const std::span<char> out = key == "league"  ? std::span<char>(settings.league)
                                : key == "board" ? std::span<char>(settings.board)
                                                 : std::span<char>(settings.address);
    if (out[0] != '\0') return refuse_setting(problem, "set twice", line_number);
    copy_text(out, value);
    return true;
  }
  if (key == "outbound" || key == "inbound") {
    if (!path_setting(value))
      return refuse_setting(problem, "a directory's path is 1 to 400 bytes", line_number);
    if (key == "inbound") {
      if (settings.inbound[0] != '\0') return refuse_setting(problem, "set twice", line_number);
      copy_text(settings.inbound, value);
      return true;
    }
    if (settings.outbounds == kMaxLeagueOutbounds)
      return refuse_setting(problem, "more than 8 outbound directories", line_number);
    copy_text(settings.outbound[settings.outbounds++], value);
    return true;
  }
  return refuse_setting(problem, "unknown setting", line_number);
}

// --- the sync's files ---

bool read_whole(const char* path, std::string& bytes, std::size_t max, platform::Error& error) {
  const platform::File file = platform::open_file(path, platform::Access::read_only);
  if (file == platform::kNoFile) {
    error = platform::last_error();
    return false;
  }
  bytes.resize(max + 1);
  std::size_t count = 0;
  const bool read = platform::read_from_start(file, reinterpret_cast<unsigned char*>(bytes.data()),
                                              bytes.size(), count);
  error = read ? 0 : platform::last_error();
  platform::close_file(file);
  bytes.resize(count);
  return read;
}

platform::Error write_whole(const char* path, const std::string& bytes) {
  return platform::replace_whole(path, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
}

// What syncs killed while replacing `path` left beside it, by the clock of
// the filesystem that holds it: the age of a private file is counted from the
// file just written there.
void remove_leftovers_beside(const std::string& path) {
  const platform::File file = platform::open_file(path.c_str(), platform::Access::read_only);
  if (file == platform::kNoFile) return;  // the mailer may have taken a packet already
  const std::int64_t now = platform::written_at(file);
  platform::close_file(file);
  platform::remove_leftovers(path.c_str(), now);
}

std::string path_in(const char* dir, const char* name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + name;
}

bool is_packet_name(std::string_view name) {
  return name.size() > kPacketEnd.size() && name[0] != '.' &&
         equal_ignoring_case(name.substr(name.size() - kPacketEnd.size()), kPacketEnd);
}

void collect_packet(const char* name, void* context) {
  if (is_packet_name(name)) static_cast<std::vector<std::string>*>(context)->emplace_back(name);
}

// The packet's name in every outbound: the same for every packet of this
// board, so that a newer one replaces one the mailer has not sent yet; eight
// hex digits and an extension, which every mailer carries.
std::string packet_name(const LeagueSettings& settings) {
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](const char* text) {
    for (; *text != '\0'; ++text) {
      hash = (hash ^ static_cast<unsigned char>(lower_case(*text))) * 16777619u;
    }
    hash = (hash ^ 10u) * 16777619u;
  };
  mix(settings.league);
  mix(settings.board);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(8, '0');
  for (int i = 7; i >= 0; --i, hash >>= 4) name[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return name + std::string(kPacketEnd);
}

// Waits for the sync's lock, as long as a sync may take, so that two syncs
// run one after the other; false when it could not be had in that time. A
// filesystem that cannot lock leaves the sync as it would be alone, as it
// leaves best.trk.
bool lock_league(platform::File file) {
  constexpr long kMaxPauseMs = 100;
  constexpr long kGiveUpMs = 60000;
  long waited_ms = 0;
  long pause_ms = 1;
  for (;;) {
    const platform::LockTry got = platform::try_lock(file, platform::Lock::exclusive);
    if (got != platform::LockTry::busy) return true;
    if (waited_ms >= kGiveUpMs) return false;
    platform::pause_ms(pause_ms);  // counted rather than timed, as best.trk's wait
    waited_ms += pause_ms;
    if (pause_ms < kMaxPauseMs) pause_ms *= 2;
  }
}

// best.trk's lock wait asks whether a caller has gone: a sync has no caller.
class NoCaller final : public Console {
 protected:
  LineByte read_byte(ByteWait /*wait*/) override { return {}; }
  bool send(const char* /*bytes*/, std::size_t /*count*/) override { return true; }
};

LeagueEntry* find_board(LeagueTable& table, const char* board) {
  for (std::size_t i = 0; i < table.count; ++i)
    if (equal_ignoring_case(table.entries[i].board, board)) return &table.entries[i];
  return nullptr;
}

struct Sync {
  const LeagueSettings& settings;
  const Clock& clock;
  LeagueTable& table;
  bool failed = false;
  bool set_aside_any = false;
  bool table_changed = false;
  int sent = 0;
  int taken = 0;
  int older = 0;
  int other_league = 0;
  int set_aside = 0;
  std::vector<std::string> processed;  // inbound packets to remove once the table is stored
};

// This board's record as the next caller would see it, as an entry: false
// when there is nothing to send (no best.trk, or still the default record).
bool own_record(Sync& sync, LeagueEntry& entry) {
  NoCaller no_caller;
  HighScoreRecord record;
  std::array<char, 256> found_as{};
  const int error = read_record_as_shown(no_caller, record, found_as);
  if (error != 0) {
    if (platform::is_missing(error)) return false;
    tell_sysop("trickleton: league: cannot read %s: %s\n"_text, kHighScoreFile,
               platform::error_text(error));
    sync.failed = true;
    return false;
  }
  HighScoreRecord fresh;
  set_default_record(fresh);
  if (record == fresh) return false;
  copy_text(entry.board, sync.settings.board);
  copy_text(entry.address, sync.settings.address);
  copy_text(entry.holder, field_text(record.holder));
  copy_text(entry.comment, field_text(record.comment));
  entry.distance = record.score;
  return true;
}

bool same_record(const LeagueEntry& a, const LeagueEntry& b) {
  return a.distance == b.distance && std::strcmp(a.holder, b.holder) == 0 &&
         std::strcmp(a.comment, b.comment) == 0 && std::strcmp(a.address, b.address) == 0;
}

// A packet into every outbound when this board's record is not the one it
// last sent; the table keeps what was sent.
void send_own_record(Sync& sync) {
  LeagueEntry entry;
  if (!own_record(sync, entry)) return;
  LeagueEntry* last = find_board(sync.table, sync.settings.board);
  if (last != nullptr && same_record(*last, entry)) return;
  if (last == nullptr && sync.table.count == kMaxLeagueBoards) {
    tell_sysop("trickleton: league: the table is full\n"_text);
    sync.failed = true;
    return;
  }
  const std::int64_t now = sync.clock.now();
  // Later than the last one sent, whatever the clock says: the newest wins.
  entry.sent = last != nullptr && last->sent >= now ? last->sent + 1 : now;
  LeaguePacket packet;
  copy_text(packet.league, sync.settings.league);
  packet.entry = entry;
  const std::string bytes = encode_packet(packet);
  const std::string name = packet_name(sync.settings);
  bool all_written = true;
  for (std::size_t i = 0; i < sync.settings.outbounds; ++i) {
    const std::string path = path_in(sync.settings.outbound[i], name.c_str());
    if (const platform::Error error = write_whole(path.c_str(), bytes); error != 0) {
      tell_sysop("trickleton: league: cannot write %s: %s\n"_text, shown(path),
                 platform::error_text(error));
      all_written = false;
    } else {
      remove_leftovers_beside(path);
    }
  }
  if (!all_written) {
    sync.failed = true;  // the next sync sends it again, to every outbound
    return;
  }
  if (last == nullptr) last = &sync.table.entries[sync.table.count++];
  *last = entry;
  sync.table_changed = true;
  sync.sent = 1;
}

void put_aside(Sync& sync, const std::string& path, const std::string& name, std::string_view why) {
  ++sync.set_aside;
  sync.set_aside_any = true;
  const platform::Error error =
      platform::move_file(path.c_str(), (path + std::string(kSetAsideEnd)).c_str());
  if (error != 0) {
    tell_sysop("trickleton: league: cannot set aside %s (%s): %s\n"_text, shown(name), why,
               platform::error_text(error));
    return;
  }
  tell_sysop("trickleton: league: set aside %s as %s%s: %s\n"_text, shown(name), shown(name),
             kSetAsideEnd, why);
}

void take_packet(Sync& sync, const std::string& name) {
  const std::string path = path_in(sync.settings.inbound, name.c_str());
  std::string bytes;
  platform::Error error = 0;
  if (!read_whole(path.c_str(), bytes, kMaxPacketBytes, error)) {
    if (platform::is_missing(error)) return;  // another sync took it meanwhile
    return put_aside(sync, path, name, std::string("unreadable: ") + platform::error_text(error));
  }
  LeaguePacket packet;
  if (const char* problem = decode_packet(bytes.data(), bytes.size(), packet))
    return put_aside(sync, path, name, problem);
  if (!equal_ignoring_case(packet.league, sync.settings.league)) {
    ++sync.other_league;  // another league's, for another program to read
    return;
  }
  // Only a board's own packets change its entry, and this board's entry only
  // ever comes from its own best.trk.
  if (equal_ignoring_case(packet.entry.board, sync.settings.board))
    return put_aside(sync, path, name, "it names this board");
  LeagueEntry* entry = find_board(sync.table, packet.entry.board);
  if (entry == nullptr) {
    if (sync.table.count == kMaxLeagueBoards) {
      tell_sysop("trickleton: league: the table is full: %s waits\n"_text, shown(name));
      sync.set_aside_any = true;
      return;
    }
    entry = &sync.table.entries[sync.table.count++];
    entry->sent = -1;
  }
  if (packet.entry.sent > entry->sent) {
    *entry = packet.entry;
    sync.table_changed = true;
    ++sync.taken;
  } else {
    ++sync.older;
  }
  sync.processed.push_back(path);
}

void take_inbound(Sync& sync) {
  std::vector<std::string> names;
  if (!platform::list_files(sync.settings.inbound, collect_packet, &names)) {
    tell_sysop("trickleton: league: cannot read the inbound directory %s: %s\n"_text,
               shown(sync.settings.inbound), platform::error_text(platform::last_error()));
    sync.failed = true;
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) take_packet(sync, name);
}

// The table as it is on disk: false, with a line to the sysop, when it is
// there but cannot be read or is not a table.
bool load_table(const LeagueSettings& settings, LeagueTable& table) {
  std::string bytes;
  platform::Error error = 0;
  copy_text(table.league, settings.league);
  table.count = 0;
  if (!read_whole(kLeagueTableFile, bytes, kMaxTableBytes, error)) {
    if (platform::is_missing(error)) return true;
    tell_sysop("trickleton: league: cannot read %s: %s\n"_text, kLeagueTableFile,
               platform::error_text(error));
    return false;
  }
  if (bytes.size() > kMaxTableBytes) {
    tell_sysop("trickleton: league: %s is too long\n"_text, kLeagueTableFile);
    return false;
  }
  if (const char* problem = decode_table(bytes.data(), bytes.size(), table)) {
    tell_sysop("trickleton: league: %s is damaged: %s\n"_text, kLeagueTableFile, problem);
    return false;
  }
  if (!equal_ignoring_case(table.league, settings.league)) {
    // The sysop moved the board to another league: its table starts afresh.
    copy_text(table.league, settings.league);
    table.count = 0;
  }
  return true;
}

bool store_table(Sync& sync) {
  const std::string bytes = encode_table(sync.table);
  if (const platform::Error error = write_whole(kLeagueTableFile, bytes); error != 0) {
    tell_sysop("trickleton: league: cannot store %s: %s\n"_text, kLeagueTableFile,
               platform::error_text(error));
    return false;
  }
  remove_leftovers_beside(kLeagueTableFile);
  return true;
}

void summarise(const Sync& sync) {
  char line[400];
  const std::size_t length = format_text(
      line, sizeof line,
      "trickleton: league %s: %i sent, %i taken, %i older, %i of another league, %i set aside; "
      "boards in the table: %i\n"_text,
      shown(sync.settings.league), sync.sent, sync.taken, sync.older, sync.other_league,
      sync.set_aside, sync.table.count);
  platform::write_standard_output(line, length);
}

bool load_settings(LeagueSettings& settings) {
  std::string bytes;
  platform::Error error = 0;
  if (!read_whole(kLeagueSettingsFile, bytes, kMaxSettingsBytes, error)) {
    tell_sysop("trickleton: league: cannot read %s: %s\n"_text, kLeagueSettingsFile,
               platform::error_text(error));
    return false;
  }
  char problem[200];
  if (bytes.size() > kMaxSettingsBytes) {
    tell_sysop("trickleton: %s is too long\n"_text, kLeagueSettingsFile);
    return false;
  }
  if (!parse_league_settings(bytes.data(), bytes.size(), settings, problem)) {
    tell_sysop("%s\n"_text, problem);
    return false;
  }
  return true;
}

// Best first; of equals, the one sent first, then by board.
bool ranks_before(const LeagueEntry& a, const LeagueEntry& b) {
  if (a.distance != b.distance) return a.distance > b.distance;
  if (a.sent != b.sent) return a.sent < b.sent;
  return std::strcmp(a.board, b.board) < 0;
}

void show_league(Console& console, const LeagueTable& table) {
  console.print("League High Scores : %s\n\n"_screen, table.league);
  if (table.count == 0) {
    console.put("No board has a record in the league yet.\n"_screen);
    return;
  }
  std::vector<const LeagueEntry*> order;
  for (std::size_t i = 0; i < table.count; ++i) order.push_back(&table.entries[i]);
  std::stable_sort(order.begin(), order.end(),
                   [](const LeagueEntry* a, const LeagueEntry* b) { return ranks_before(*a, *b); });
  int rank = 0;
  for (const LeagueEntry* entry : order)
    console.print("%2i. %s\n    %s pissing in at %i meters!\n    %s\n\n"_screen, ++rank,
                  entry->board, entry->holder, entry->distance, entry->comment);
}

}  // namespace

bool parse_league_settings(const char* bytes, std::size_t count, LeagueSettings& settings,
                           char (&problem)[200]) {
  settings = LeagueSettings{};
  std::string_view rest(bytes, count);
  for (int line_number = 1; !rest.empty(); ++line_number) {
    const std::string_view line = trim_blanks(next_line(rest));
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return refuse_setting(problem, "not of the form key = value", line_number);
    if (!take_setting(trim_blanks(line.substr(0, equals)), trim_blanks(line.substr(equals + 1)),
                      settings, problem, line_number))
      return false;
  }
  const char* missing = settings.league[0] == '\0'    ? "league"
                        : settings.board[0] == '\0'   ? "board"
                        : settings.outbounds == 0     ? "outbound"
                        : settings.inbound[0] == '\0' ? "inbound"
                                                      : nullptr;
  if (missing != nullptr) {
    problem[format_text(problem, sizeof problem - 1, "trickleton: %s sets no %s"_text,
                        kLeagueSettingsFile, missing)] = '\0';
    return false;
  }
  return true;
}

int run_league_sync(const Clock& clock) {
  LeagueSettings settings;
  if (!load_settings(settings)) return kExitLeagueFailed;
  const platform::File lock = platform::open_or_create(kLeagueLockFile);
  if (lock == platform::kNoFile) {
    tell_sysop("trickleton: league: cannot open %s: %s\n"_text, kLeagueLockFile,
               platform::error_text(platform::last_error()));
    return kExitLeagueFailed;
  }
  if (!lock_league(lock)) {
    tell_sysop("trickleton: league: cannot lock %s: %s\n"_text, kLeagueLockFile,
               platform::error_text(platform::lock_busy_error()));
    platform::close_file(lock);
    return kExitLeagueFailed;
  }
  // Large: on the heap, not among the static data every call holds.
  const auto table = std::make_unique<LeagueTable>();
  if (!load_table(settings, *table)) {
    platform::close_file(lock);
    return kExitLeagueFailed;
  }
  Sync sync{.settings = settings, .clock = clock, .table = *table, .processed = {}};
  send_own_record(sync);
  take_inbound(sync);
  // The packets go only once the table that holds what they said is stored:
  // a sync killed before that reads them again.
  if (sync.table_changed && !store_table(sync)) {
    sync.failed = true;
  } else {
    for (const std::string& path : sync.processed) {
      if (const platform::Error error = platform::remove_file(path.c_str());
          error != 0 && !platform::is_missing(error)) {
        tell_sysop("trickleton: league: cannot remove %s: %s\n"_text, shown(path),
                   platform::error_text(error));
        sync.set_aside_any = true;
      }
    }
  }
  platform::close_file(lock);  // drops the lock
  summarise(sync);
  if (sync.failed) return kExitLeagueFailed;
  return sync.set_aside_any ? kExitLeagueSetAside : kExitNormal;
}

int run_league_bulletin(Console& console) {
  LeagueSettings settings;
  if (!load_settings(settings)) return kExitLeagueFailed;
  // Large: on the heap, not among the static data every call holds.
  const auto table = std::make_unique<LeagueTable>();
  if (!load_table(settings, *table)) return kExitLeagueFailed;
  return write_bulletin(console, "league bulletin", [&](Console& on) { show_league(on, *table); });
}

}  // namespace trickleton
