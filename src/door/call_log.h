// The sysop's log: one line per call, which every node appends to one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace trickleton {

// How a call ended, in the log's words: quit, played, hung-up, idle and
// no-dropfile.
enum class CallEnd { quit, played, hung_up, idle, no_dropfile };

// What the log tells of one call.
struct CallEntry {
  std::time_t started = 0;
  std::string_view name;  // as it goes on the record
  CallEnd end = CallEnd::hung_up;
  std::int16_t best_distance = -1;  // -1: no attempt got that far
  bool claim_stored = false;        // a record of this call went into best.trk
};

constexpr std::size_t kMaxLogLine = 256;

// The entry as its line in the log, LF at its end, into `out` (room for
// kMaxLogLine bytes); returns its length. The name goes in double quotes,
// with a quote or backslash in it escaped by a backslash and every control
// byte (0-31, 127) as \xNN in lower-case hex, so that a caller's name can
// neither break a line nor send the sysop's terminal a command.
std::size_t log_line(const CallEntry& entry, char* out);

// Appends the entry's line to the log at `path`. A log that cannot be written
// costs the caller nothing: the sysop gets one line on standard error.
void log_call(const char* path, const CallEntry& entry);

}  // namespace trickleton
