#include "door/call_log.h"

#include <cstring>

#include "console/format.h"
#include "door/log_io.h"

namespace trickleton {

namespace {

char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_digits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

char* put_time(char* out, const CalendarTime& time) {
  out = put_digits(out, time.year, 4);
  *out++ = '-';
  out = put_digits(out, time.month, 2);
  *out++ = '-';
  out = put_digits(out, time.day, 2);
  *out++ = ' ';
  out = put_digits(out, time.hour, 2);
  *out++ = ':';
  out = put_digits(out, time.minute, 2);
  *out++ = ':';
  return put_digits(out, time.second, 2);
}

// The record keeps 39 bytes of a name, each at most four in the log.
constexpr std::size_t kMaxNameBytes = 39;

char* put_name(char* out, std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '"';
  for (const char c : name) {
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

std::size_t log_line(const CallEntry& entry, const CalendarTime& started, char* out) {
  char* const start = out;
  out = put_time(out, started);
  *out++ = ' ';
  out = put_name(out, entry.name.substr(0, kMaxNameBytes));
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
  const std::size_t length = log_line(entry, local_time(entry.started), line);
  const int error = append_to_file(path, line, length);
  if (error == 0) return;
  // The path is the sysop's own, from the door's command line.
  char problem[4096 + 128];
  std::size_t count =
      format_text(problem, sizeof problem - 1, "trickleton: cannot write the log %s: %s", path,
                  std::strerror(error));
  problem[count++] = '\n';
  write_to_standard_error(problem, count);
}

}  // namespace trickleton
