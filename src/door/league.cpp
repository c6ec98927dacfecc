#include "door/league.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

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
// A file's name in a directory: NAME_MAX on POSIX systems, MAX_PATH - 1 on
// Windows.
constexpr std::size_t kMaxFileNameBytes = 259;
// A directory's file, or one set aside.
constexpr std::size_t kMaxFilePathBytes =
    kMaxLeaguePathBytes + 1 + kMaxFileNameBytes + kSetAsideEnd.size();
using FilePath = char[kMaxFilePathBytes + 1];
// The inbound's packets one round of a sync takes.
constexpr std::size_t kPacketsPerRound = 256;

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
class Shown {
 public:
  explicit Shown(std::string_view text) {
    TextBuffer out(text_);
    append_escaped(out, text.data(), text.size());
    length_ = std::min(out.size(), sizeof text_);
  }
  // NOLINTNEXTLINE(google-explicit-constructor): shown where a text goes
  operator std::string_view() const { return {text_, length_}; }

 private:
  char text_[4 * kMaxFilePathBytes];
  std::size_t length_ = 0;
};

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

// Reads at most room.size() bytes of the file into `room`: a file longer
// than the longest it may be is told by a room one byte longer.
bool read_whole(const char* path, std::span<char> room, std::size_t& count,
                platform::Error& error) {
  count = 0;
  const platform::File file = platform::open_file(path, platform::Access::read_only);
  if (file == platform::kNoFile) {
    error = platform::last_error();
    return false;
  }
  const bool read = platform::read_from_start(file, reinterpret_cast<unsigned char*>(room.data()),
                                              room.size(), count);
  error = read ? 0 : platform::last_error();
  platform::close_file(file);
  if (!read) count = 0;
  return read;
}

platform::Error write_whole(const char* path, const char* bytes, std::size_t count) {
  return platform::replace_whole(path, reinterpret_cast<const unsigned char*>(bytes), count);
}

// What syncs killed while replacing `path` left beside it, by the clock of
// the filesystem that holds it: the age of a private file is counted from the
// file just written there.
void remove_leftovers_beside(const char* path) {
  const platform::File file = platform::open_file(path, platform::Access::read_only);
  if (file == platform::kNoFile) return;  // the mailer may have taken a packet already
  const std::int64_t now = platform::written_at(file);
  platform::close_file(file);
  platform::remove_leftovers(path, now);
}

// `name` in the directory `dir`: both within their bounds, so it fits.
void path_in(FilePath& path, const char* dir, const char* name) {
  copy_text(path, dir);
  const std::size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] != '/' && path[length - 1] != '\\') append_text(path, "/");
  append_text(path, name);
}

bool is_packet_name(std::string_view name) {
  if (name.size() <= kPacketEnd.size() || name[0] == '.') return false;
  name.remove_prefix(name.size() - kPacketEnd.size());
  return equal_ignoring_case(name, kPacketEnd);
}

// One round's packets of the inbound: the first kPacketsPerRound names, in
// byte order, of those after `after`, so that rounds take the inbound in the
// order one list of all its packets would.
struct InboundRound {
  char after[kMaxFileNameBytes + 1];  // empty in the first round
  char names[kPacketsPerRound][kMaxFileNameBytes + 1];
  char* order[kPacketsPerRound];  // the names held, in byte order
  std::size_t count;
  bool more;                     // names past the last one held wait for the next round
  bool taken[kPacketsPerRound];  // by place in `order`: to remove once the table is stored
};

void collect_packet(const char* name, void* context) {
  auto& round = *static_cast<InboundRound*>(context);
  // A longer name is none that either system gives.
  if (!is_packet_name(name) || std::strlen(name) > kMaxFileNameBytes) return;
  if (std::strcmp(name, round.after) <= 0) return;
  char* slot = nullptr;
  if (round.count < kPacketsPerRound) {
    slot = round.names[round.count++];
  } else {
    round.more = true;
    if (std::strcmp(name, round.order[kPacketsPerRound - 1]) >= 0) return;
    slot = round.order[kPacketsPerRound - 1];  // the last gives way
  }
  std::size_t at = round.count - 1;
  for (; at > 0 && std::strcmp(round.order[at - 1], name) > 0; --at)
    round.order[at] = round.order[at - 1];
  copy_text({slot, kMaxFileNameBytes + 1}, name);
  round.order[at] = slot;
}

// The packet's name in every outbound: the same for every packet of this
// board, so that a newer one replaces one the mailer has not sent yet; eight
// hex digits and an extension, which every mailer carries.
void packet_name(const LeagueSettings& settings, char (&name)[13]) {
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
  for (int i = 7; i >= 0; --i, hash >>= 4) name[static_cast<std::size_t>(i)] = kHex[hash & 15];
  name[8] = '\0';
  append_text(name, kPacketEnd);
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

// What a sync or a bulletin works in: large, so taken from the heap for the
// time they run rather than held among the static data of every call.
struct LeagueWork {
  LeagueTable table;
  char bytes[kMaxTableBytes + 1];  // a file read or written whole
  InboundRound round;
};
static_assert(kMaxTableTextBytes <= kMaxTableBytes);
static_assert(kMaxPacketBytes <= kMaxTableBytes);

// Zero-filled: a LeagueWork of empty texts and no boards.
class HeldWork {
 public:
  HeldWork() : work_(static_cast<LeagueWork*>(std::calloc(1, sizeof(LeagueWork)))) {}
  ~HeldWork() { std::free(work_); }
  HeldWork(const HeldWork&) = delete;
  HeldWork& operator=(const HeldWork&) = delete;
  LeagueWork* get() const { return work_; }

 private:
  LeagueWork* work_;
};

struct Sync {
  const LeagueSettings& settings;
  const Clock& clock;
  LeagueTable& table;
  std::span<char> bytes;
  bool failed = false;
  bool set_aside_any = false;
  bool table_changed = false;
  int sent = 0;
  int taken = 0;
  int older = 0;
  int other_league = 0;
  int set_aside = 0;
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
  char bytes[kMaxPacketBytes];
  const std::size_t length = encode_packet(packet, bytes);
  char name[13];
  packet_name(sync.settings, name);
  bool all_written = true;
  for (std::size_t i = 0; i < sync.settings.outbounds; ++i) {
    FilePath path;
    path_in(path, sync.settings.outbound[i], name);
    if (const platform::Error error = write_whole(path, bytes, length); error != 0) {
      tell_sysop("trickleton: league: cannot write %s: %s\n"_text, Shown(path),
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

void put_aside(Sync& sync, const FilePath& path, const char* name, std::string_view why,
               std::string_view why_more = {}) {
  ++sync.set_aside;
  sync.set_aside_any = true;
  FilePath aside;
  copy_text(aside, path);
  append_text(aside, kSetAsideEnd);
  const platform::Error error = platform::move_file(path, aside);
  if (error != 0) {
    tell_sysop("trickleton: league: cannot set aside %s (%s%s): %s\n"_text, Shown(name), why,
               why_more, platform::error_text(error));
    return;
  }
  tell_sysop("trickleton: league: set aside %s as %s%s: %s%s\n"_text, Shown(name), Shown(name),
             kSetAsideEnd, why, why_more);
}

// Takes one packet of the inbound into the table: true when it is to be
// removed once the table is stored.
bool take_packet(Sync& sync, const char* name) {
  FilePath path;
  path_in(path, sync.settings.inbound, name);
  const std::span<char> bytes = sync.bytes.first(kMaxPacketBytes + 1);
  std::size_t count = 0;
  platform::Error error = 0;
  if (!read_whole(path, bytes, count, error)) {
    if (platform::is_missing(error)) return false;  // another sync took it meanwhile
    put_aside(sync, path, name, "unreadable: ", platform::error_text(error));
    return false;
  }
  LeaguePacket packet;
  if (const char* problem = decode_packet(bytes.data(), count, packet)) {
    put_aside(sync, path, name, problem);
    return false;
  }
  if (!equal_ignoring_case(packet.league, sync.settings.league)) {
    ++sync.other_league;  // another league's, for another program to read
    return false;
  }
  // Only a board's own packets change its entry, and this board's entry only
  // ever comes from its own best.trk.
  if (equal_ignoring_case(packet.entry.board, sync.settings.board)) {
    put_aside(sync, path, name, "it names this board");
    return false;
  }
  LeagueEntry* entry = find_board(sync.table, packet.entry.board);
  if (entry == nullptr) {
    if (sync.table.count == kMaxLeagueBoards) {
      tell_sysop("trickleton: league: the table is full: %s waits\n"_text, Shown(name));
      sync.set_aside_any = true;
      return false;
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
  return true;
}

bool store_table(Sync& sync);

// Stores the table when it changed; false when it could not be.
bool store_changes(Sync& sync) {
  if (!sync.table_changed) return true;
  sync.table_changed = false;
  if (store_table(sync)) return true;
  sync.failed = true;
  return false;
}

// Takes the inbound's packets in rounds. The packets a round took go only
// once the table that holds what they said is stored: a sync killed before
// that reads them again.
void take_inbound(Sync& sync, InboundRound& round) {
  round.after[0] = '\0';
  do {
    round.count = 0;
    round.more = false;
    if (!platform::list_files(sync.settings.inbound, collect_packet, &round)) {
      tell_sysop("trickleton: league: cannot read the inbound directory %s: %s\n"_text,
                 Shown(sync.settings.inbound), platform::error_text(platform::last_error()));
      sync.failed = true;
      return;
    }
    for (std::size_t i = 0; i < round.count; ++i)
      round.taken[i] = take_packet(sync, round.order[i]);
    if (!store_changes(sync)) return;
    for (std::size_t i = 0; i < round.count; ++i) {
      if (!round.taken[i]) continue;
      FilePath path;
      path_in(path, sync.settings.inbound, round.order[i]);
      if (const platform::Error error = platform::remove_file(path);
          error != 0 && !platform::is_missing(error)) {
        tell_sysop("trickleton: league: cannot remove %s: %s\n"_text, Shown(path),
                   platform::error_text(error));
        sync.set_aside_any = true;
      }
    }
    if (round.count > 0) copy_text(round.after, round.order[round.count - 1]);
  } while (round.more);
}

// The table as it is on disk: false, with a line to the sysop, when it is
// there but cannot be read or is not a table.
bool load_table(const LeagueSettings& settings, LeagueTable& table, std::span<char> bytes) {
  std::size_t count = 0;
  platform::Error error = 0;
  copy_text(table.league, settings.league);
  table.count = 0;
  if (!read_whole(kLeagueTableFile, bytes, count, error)) {
    if (platform::is_missing(error)) return true;
    tell_sysop("trickleton: league: cannot read %s: %s\n"_text, kLeagueTableFile,
               platform::error_text(error));
    return false;
  }
  if (count > kMaxTableBytes) {
    tell_sysop("trickleton: league: %s is too long\n"_text, kLeagueTableFile);
    return false;
  }
  if (const char* problem = decode_table(bytes.data(), count, table)) {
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
  const std::size_t length = encode_table(sync.table, sync.bytes);
  if (const platform::Error error = write_whole(kLeagueTableFile, sync.bytes.data(), length);
      error != 0) {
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
      Shown(sync.settings.league), sync.sent, sync.taken, sync.older, sync.other_league,
      sync.set_aside, sync.table.count);
  platform::write_standard_output(line, length);
}

bool load_settings(LeagueSettings& settings) {
  char bytes[kMaxSettingsBytes + 1];
  std::size_t count = 0;
  platform::Error error = 0;
  if (!read_whole(kLeagueSettingsFile, bytes, count, error)) {
    tell_sysop("trickleton: league: cannot read %s: %s\n"_text, kLeagueSettingsFile,
               platform::error_text(error));
    return false;
  }
  char problem[200];
  if (count > kMaxSettingsBytes) {
    tell_sysop("trickleton: %s is too long\n"_text, kLeagueSettingsFile);
    return false;
  }
  if (!parse_league_settings(bytes, count, settings, problem)) {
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
  // Sorted by insertion: stable, and in place.
  std::array<const LeagueEntry*, kMaxLeagueBoards> order{};
  for (std::size_t i = 0; i < table.count; ++i) {
    const LeagueEntry* entry = &table.entries[i];
    std::size_t at = i;
    for (; at > 0 && ranks_before(*entry, *order[at - 1]); --at) order[at] = order[at - 1];
    order[at] = entry;
  }
  int rank = 0;
  for (const LeagueEntry* entry : std::span(order).first(table.count))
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
    std::string_view value = line;
    value.remove_prefix(equals + 1);
    if (!take_setting(trim_blanks(first_bytes(line, equals)), trim_blanks(value), settings, problem,
                      line_number))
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
  const HeldWork held;
  LeagueWork* const work = held.get();
  if (work == nullptr) {
    tell_sysop("trickleton: league: out of memory\n"_text);
    platform::close_file(lock);
    return kExitLeagueFailed;
  }
  if (!load_table(settings, work->table, work->bytes)) {
    platform::close_file(lock);
    return kExitLeagueFailed;
  }
  Sync sync{.settings = settings, .clock = clock, .table = work->table, .bytes = work->bytes};
  send_own_record(sync);
  take_inbound(sync, work->round);
  store_changes(sync);         // this board's record, when the inbound could not be read
  platform::close_file(lock);  // drops the lock
  summarise(sync);
  if (sync.failed) return kExitLeagueFailed;
  return sync.set_aside_any ? kExitLeagueSetAside : kExitNormal;
}

int run_league_bulletin(Console& console) {
  LeagueSettings settings;
  if (!load_settings(settings)) return kExitLeagueFailed;
  const HeldWork held;
  LeagueWork* const work = held.get();
  if (work == nullptr) {
    tell_sysop("trickleton: league: out of memory\n"_text);
    return kExitLeagueFailed;
  }
  if (!load_table(settings, work->table, work->bytes)) return kExitLeagueFailed;
  return write_bulletin(console, "league bulletin",
                        [&](Console& on) { show_league(on, work->table); });
}

}  // namespace trickleton
