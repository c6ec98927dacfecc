// The all-time record every caller shares, kept in best.trk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trickleton {

class Console;
struct Caller;

// 202 bytes on disk: score (16-bit, low byte first), comment, holder. Texts
// are written in place, so the bytes behind a terminator stay as they were
// and go to the file with the rest; other nodes and old installs rely on
// exactly this layout.
struct HighScoreRecord {
  std::int16_t score = 0;
  std::array<char, 160> comment{};
  std::array<char, 40> holder{};

  bool operator==(const HighScoreRecord&) const = default;
};

constexpr std::size_t kRecordBytes = 202;
// Every record byte 10 may be stored as 13 10.
constexpr std::size_t kMaxFileFormBytes = 2 * kRecordBytes;
constexpr const char* kHighScoreFile = "best.trk";

// The file form: each record byte 10 becomes 13, 10; returns the length.
std::size_t encode_record(const HighScoreRecord& record, unsigned char* out);
// Reverses the file form over the bytes given. Record bytes they do not
// supply keep their value in `record`.
void decode_record(const unsigned char* bytes, std::size_t count, HighScoreRecord& record);
void set_default_record(HighScoreRecord& record);

// The in-memory record of the run, and whether the sysop has been told that
// it could not be stored; and for the sysop's log, the call's longest
// distance and whether a record it claimed went into best.trk.
struct RecordBook {
  HighScoreRecord record{};
  bool store_failure_told = false;
  std::int16_t best_distance = -1;  // -1: no attempt got that far; distances are never below 0
  bool claim_stored = false;
  // What killed doors left of best.trk's creation is cleared once a call:
  // what comes of age later goes with the next door that creates or stores.
  bool leftovers_swept = false;
};

// The caller's name as it goes on the record: the dropfile's, cut to 39.
std::string_view record_name(const Caller& caller);

// After each attempt: read the shared record, let the caller claim it if
// `distance` beats it, show it, write it back. A caller who goes while
// typing the comment keeps the record, with the comment as far as typed.
void record_step(Console& console, const Caller& caller, RecordBook& book, std::int16_t distance);

// The record as every attempt shows it, from "Current High Score : " to the
// end of the comment's line.
void show_record(Console& console, const HighScoreRecord& record);

// The record for the board's own screens: what the next caller's first
// attempt will show, read under the shared lock with nothing created or
// written. No file gives the default record; so does one that cannot be read,
// with a line to the sysop on standard error.
void show_bulletin(Console& console);

// best.trk as the bulletin reads it, into `record` (all zeros first, as at a
// call's first attempt): 0, or the system's number for why it could not be
// read, the record then untouched. `found_as` gets the name the file was
// found under.
int read_record_as_shown(const Console& console, HighScoreRecord& record,
                         std::array<char, 256>& found_as);

}  // namespace trickleton
