#include "door/dropfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/number_parse.h"

namespace trickleton {

namespace {

// The door has only ever looked at the first 1024 bytes of the file, and at
// most 30 of its lines.
constexpr std::size_t kMaxBytes = 1024;
constexpr int kMaxLines = 30;

struct Lines {
  std::array<char, kMaxBytes + 1> bytes{};
  std::size_t count = 0;
  std::array<std::size_t, kMaxLines> starts{};
  int lines = 0;

  // Line n (from 1) up to its terminator; empty where the data ends first.
  const char* line(int n) const {
    if (n > lines || starts[n - 1] >= count) return "";
    return bytes.data() + starts[n - 1];
  }
};

void add_start(Lines& text, std::size_t start) {
  if (text.lines < kMaxLines) text.starts[text.lines++] = start;
}

// Each CR ends its line and the next one starts two bytes on, skipping the LF
// of a CR LF pair (or, in an odd file, whatever byte stands there). Linux BBSes
// also write bare LF line ends; an LF that does not follow a CR ends its line
// and the next line starts right after it.
void split_lines(Lines& text) {
  add_start(text, 0);
  bool after_cr = false;
  for (std::size_t i = 0; i < text.count; ++i) {
    const char c = text.bytes[i];
    if (c == '\r') {
      text.bytes[i] = '\0';
      add_start(text, i + 2);
    } else if (c == '\n' && !after_cr) {
      text.bytes[i] = '\0';
      add_start(text, i + 1);
    }
    after_cr = (c == '\r');
  }
}

template <std::size_t N>
void copy_text(std::array<char, N>& field, const char* text) {
  const std::size_t length = strnlen(text, N - 1);
  std::memcpy(field.data(), text, length);
  field[length] = '\0';
}

template <std::size_t N>
void append_text(std::array<char, N>& field, const char* text) {
  const std::size_t used = strnlen(field.data(), N - 1);
  const std::size_t length = strnlen(text, N - 1 - used);
  std::memcpy(field.data() + used, text, length);
  field[used + length] = '\0';
}

double parse_real(const char* text) {
  while (*text == ' ') ++text;
  return static_cast<double>(std::strtof(text, nullptr));
}

}  // namespace

void parse_dropfile(const char* bytes, std::size_t count, DoorSession& session) {
  Lines text;
  text.count = count < kMaxBytes ? count : kMaxBytes;
  std::memcpy(text.bytes.data(), bytes, text.count);
  split_lines(text);

  session.user_number = parse_number(text.line(1));
  copy_text(session.alias, text.line(2));
  copy_text(session.real_name, text.line(3));
  copy_text(session.call_sign, text.line(4));
  session.age = parse_number(text.line(5));
  session.sex = text.line(6)[0];
  session.gold = parse_real(text.line(7));
  copy_text(session.last_logon_date, text.line(8));
  session.screen_width = parse_number(text.line(9));
  session.screen_lines = parse_number(text.line(10));
  session.security_level = parse_number(text.line(11));
  session.co_sysop_flag = parse_number(text.line(12));
  session.sysop_flag = parse_number(text.line(13));
  session.ansi_flag = parse_number(text.line(14));
  session.remote_flag = parse_number(text.line(15));
  session.seconds_left = parse_real(text.line(16));
  copy_text(session.text_files_dir, text.line(17));
  copy_text(session.data_dir, text.line(18));
  copy_text(session.log_path, text.line(17));
  append_text(session.log_path, text.line(19));
  copy_text(session.baud_rate, text.line(20));
  session.com_port = parse_number(text.line(21));
}

int read_dropfile(const char* path, DoorSession& session) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char bytes[kMaxBytes];
  const ssize_t count = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  // A directory opens on Linux but reads as an error: like the system the
  // door was made for, treat it as a file that cannot be opened.
  if (count < 0 && errno == EISDIR) return -1;
  parse_dropfile(bytes, count > 0 ? static_cast<std::size_t>(count) : 0, session);
  return 0;
}

}  // namespace trickleton
