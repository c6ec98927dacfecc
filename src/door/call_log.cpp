/*
 * Builds the log line of one call and appends it to the log file. The put_ helpers each write at a
 * pointer and return the place just past their bytes, so log_line() chains them through the
 * caller's buffer; none checks for room or adds a zero byte. log_call() hands the line over whole
 * in a single call and turns a failure into one message on standard error.
 */
#include "door/call_log.h"

#include <cstring>
#include <ctime>

#include "console/format.h"
#include "console/text.h"
#include "platform/files.h"
#include "platform/line.h"

namespace trickleton {

namespace {

char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Fills the width from the right, so 7 in two digits becomes 07; digits beyond the width are
// dropped. `value` must not be negative.
char* put_digits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// YYYY-MM-DD HH:MM:SS on the machine's own clock, as the sysop reads it.
char* put_time(char* out, std::time_t when) {
  // The door runs one thread: the C library's one result is ours.
  const std::tm* time = std::localtime(&when);
  // The zeros fill the same 19 characters as a real time, so the name still starts in the same
  // column.
  if (time == nullptr) return put_text(out, "0000-00-00 00:00:00");
  out = put_digits(out, time->tm_year + 1900, 4);
  *out++ = '-';
  out = put_digits(out, time->tm_mon + 1, 2);
  *out++ = '-';
  out = put_digits(out, time->tm_mday, 2);
  *out++ = ' ';
  out = put_digits(out, time->tm_hour, 2);
  *out++ = ':';
  out = put_digits(out, time->tm_min, 2);
  *out++ = ':';
  return put_digits(out, time->tm_sec, 2);
}

// The record keeps 39 bytes of a name, each at most four in the log.
constexpr std::size_t kMaxNameBytes = 39;

char* put_name(char* out, std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '"';
  for (const char c : name) {
    // Unsigned, because a plain char may be signed: bytes from 128 up would then count as below 32
    // and be escaped instead of passing through as they are.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[byte >> 4];
      *out++ = kHex[byte & 15];
      continue;
    }
    if (c == '"' || c == '\\') *out++ = '\\';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

std::string_view end_word(CallEnd end) {
  switch (end) {
    case CallEnd::quit: return "quit";
    case CallEnd::played: return "played";
    case CallEnd::hung_up: return "hung-up";
    case CallEnd::idle: return "idle";
    case CallEnd::no_dropfile: return "no-dropfile";
  }
  return "?";
}

}  // namespace

std::size_t log_line(const CallEntry& entry, char* out) {
  char* const start = out;
  out = put_time(out, entry.started);
  *out++ = ' ';
  out = put_name(out, first_bytes(entry.name, kMaxNameBytes));
  *out++ = ' ';
  out = put_text(out, end_word(entry.end));
  *out++ = ' ';
  if (entry.best_distance < 0) {
    *out++ = '-';
  } else {
    out += integer_text(entry.best_distance, out);
  }
  out = put_text(out, entry.claim_stored ? " record\n" : " -\n");
  return static_cast<std::size_t>(out - start);
}

void log_call(const char* path, const CallEntry& entry) {
  char line[kMaxLogLine];
  const std::size_t length = log_line(entry, line);
  const platform::Error error = platform::append_whole(path, line, length);
  if (error == 0) return;
  // The path is the sysop's own, from the door's command line.
  char problem[4096 + 128];
  // One byte is held back for the LF added below.
  std::size_t count =
      format_text(problem, sizeof problem - 1, "trickleton: cannot write the log %s: %s"_text, path,
                  platform::error_text(error));
  problem[count++] = '\n';
  platform::write_standard_error(problem, count);
}

}  // namespace trickleton
