// Dropfiles come from whatever the BBS wrote: the readers must take any bytes,
// keep every text field terminated inside its array, and put each line where
// the line rules say. The lines are worked out here a second, simpler way and
// the fields are compared with them.
//
// Input: a first byte of 1, 2 or 3 picks DOOR32.SYS, DOOR.SYS or DORINFO.DEF
// for the rest of the bytes; any other input is a whole CHAIN.TXT.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/dropfile.h"

namespace {

using trickleton::DoorSession;

constexpr std::size_t kMaxBytes = 1024;
constexpr std::size_t kMaxLines = 30;

// The data as the reader sees it: its first 1024 bytes, with line ends zeroed,
// and the start of each line.
struct Lines {
  std::string bytes;
  std::vector<std::size_t> starts;

  std::string line(std::size_t n) const {
    if (n > starts.size() || starts[n - 1] >= bytes.size()) return {};
    const std::size_t start = starts[n - 1];
    const std::size_t end = bytes.find('\0', start);
    return bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
};

Lines split(const std::uint8_t* data, std::size_t size) {
  Lines lines;
  lines.bytes.assign(reinterpret_cast<const char*>(data), size < kMaxBytes ? size : kMaxBytes);
  lines.starts.push_back(0);
  auto start_at = [&lines](std::size_t at) {
    if (lines.starts.size() < kMaxLines) lines.starts.push_back(at);
  };
  for (std::size_t i = 0; i < lines.bytes.size(); ++i) {
    const bool follows_cr = i > 0 && static_cast<std::uint8_t>(data[i - 1]) == '\r';
    if (data[i] == '\r') {
      lines.bytes[i] = '\0';
      start_at(i + 2);  // the byte after a CR never starts a line
    } else if (data[i] == '\n' && !follows_cr) {
      lines.bytes[i] = '\0';
      start_at(i + 1);
    }
  }
  return lines;
}

std::int16_t number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint16_t value = 0;  // wraps exactly like the low 16 bits of the full value
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

double real(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return static_cast<double>(std::strtof(text.c_str() + i, nullptr));
}

// The other kinds' lines: ended by CR LF, LF or a lone CR, in the first
// 4 KiB; a line the file does not have is empty.
std::vector<std::string> split_any(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size < trickleton::kMaxDropfileBytes
                                                                   ? size
                                                                   : trickleton::kMaxDropfileBytes);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') {
      line += bytes[i];
      continue;
    }
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Text as it stands up to its first zero byte, which ends a C text anyway.
std::string text_line(const std::vector<std::string>& lines, std::size_t n) {
  if (n > lines.size()) return {};
  const std::string& line = lines[n - 1];
  return line.substr(0, line.find('\0'));
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "dropfile invariant broken: %s\n", what);
  std::abort();
}

template <std::size_t N>
void expect_text(const std::array<char, N>& field, std::string expected, const char* name) {
  if (std::memchr(field.data(), '\0', N) == nullptr) fail(name);
  if (expected.size() > N - 1) expected.resize(N - 1);
  if (std::strcmp(field.data(), expected.c_str()) != 0) fail(name);
}

void expect_number(std::int16_t field, const std::string& line, const char* name) {
  if (field != number(line)) fail(name);
}

void expect_real(double field, const std::string& line, const char* name) {
  const double expected = real(line);
  if (std::isnan(expected) ? !std::isnan(field) : field != expected) fail(name);
}

// The flag is in CHAIN.TXT's terms: 1 when the caller has ANSI, else 0.
void expect_ansi(std::int16_t field, bool ansi, const char* name) {
  if (field != (ansi ? 1 : 0)) fail(name);
}

// A line that holds one word and blanks, the word lower-cased.
std::string bare_word(std::string line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
  for (char& c : line)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return line;
}

void check_other_kind(trickleton::DropfileKind kind, const std::uint8_t* data, std::size_t size) {
  using trickleton::DropfileKind;
  DoorSession session;
  std::memset(static_cast<void*>(&session), 0x5a, sizeof session);
  trickleton::parse_dropfile(kind, reinterpret_cast<const char*>(data), size, session);
  const std::vector<std::string> lines = split_any(data, size);
  switch (kind) {
    case DropfileKind::door32_sys:
      expect_text(session.real_name, text_line(lines, 6), "DOOR32.SYS real_name");
      expect_text(session.alias, text_line(lines, 7), "DOOR32.SYS alias");
      {
        const int emulation = number(text_line(lines, 10));
        expect_ansi(session.ansi_flag, emulation == 1 || emulation == 3 || emulation == 4,
                    "DOOR32.SYS ansi_flag");
      }
      break;
    case DropfileKind::door_sys: {
      const std::string alias = text_line(lines, 36);
      expect_text(session.real_name, text_line(lines, 10), "DOOR.SYS real_name");
      expect_text(session.alias, alias.empty() ? text_line(lines, 10) : alias, "DOOR.SYS alias");
      expect_ansi(session.ansi_flag, bare_word(text_line(lines, 20)) == "gr", "DOOR.SYS ansi_flag");
      break;
    }
    case DropfileKind::dorinfo: {
      const std::string last = text_line(lines, 8);
      std::string name = text_line(lines, 7);
      // The first name is cut to the field first, as the copy into it is.
      if (name.size() > 80) name.resize(80);
      expect_text(session.alias, last.empty() ? name : name + " " + last, "DORINFO alias");
      expect_text(session.real_name, "", "DORINFO real_name");
      const int graphics = number(text_line(lines, 10));
      expect_ansi(session.ansi_flag, graphics == 1 || graphics == 2, "DORINFO ansi_flag");
      break;
    }
    case DropfileKind::chain_txt: break;
  }
  // Fields these formats do not carry stay empty.
  expect_text(session.call_sign, "", "call_sign");
  expect_text(session.log_path, "", "log_path");
  if (session.age != 0 || session.com_port != 0) fail("fields the format does not carry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using trickleton::DropfileKind;
  if (size > 0 && data[0] >= 1 && data[0] <= 3) {
    constexpr DropfileKind kKinds[] = {DropfileKind::door32_sys, DropfileKind::door_sys,
                                       DropfileKind::dorinfo};
    check_other_kind(kKinds[data[0] - 1], data + 1, size - 1);
    return 0;
  }
  DoorSession session;
  // Whatever the record held before, every field must come from this file.
  std::memset(static_cast<void*>(&session), 0x5a, sizeof session);
  trickleton::parse_dropfile(reinterpret_cast<const char*>(data), size, session);

  const Lines lines = split(data, size);
  expect_number(session.user_number, lines.line(1), "user_number");
  expect_text(session.alias, lines.line(2), "alias");
  expect_text(session.real_name, lines.line(3), "real_name");
  expect_text(session.call_sign, lines.line(4), "call_sign");
  expect_number(session.age, lines.line(5), "age");
  if (session.sex != (lines.line(6).empty() ? '\0' : lines.line(6)[0])) fail("sex");
  expect_real(session.gold, lines.line(7), "gold");
  expect_text(session.last_logon_date, lines.line(8), "last_logon_date");
  expect_number(session.screen_width, lines.line(9), "screen_width");
  expect_number(session.screen_lines, lines.line(10), "screen_lines");
  expect_number(session.security_level, lines.line(11), "security_level");
  expect_number(session.co_sysop_flag, lines.line(12), "co_sysop_flag");
  expect_number(session.sysop_flag, lines.line(13), "sysop_flag");
  expect_number(session.ansi_flag, lines.line(14), "ansi_flag");
  expect_number(session.remote_flag, lines.line(15), "remote_flag");
  expect_real(session.seconds_left, lines.line(16), "seconds_left");
  expect_text(session.text_files_dir, lines.line(17), "text_files_dir");
  expect_text(session.data_dir, lines.line(18), "data_dir");
  std::string joined = lines.line(17);
  if (joined.size() > 80) joined.resize(80);
  expect_text(session.log_path, joined + lines.line(19), "log_path");
  expect_text(session.baud_rate, lines.line(20), "baud_rate");
  expect_number(session.com_port, lines.line(21), "com_port");
  return 0;
}
