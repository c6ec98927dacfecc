#include "door/dropfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/text.h"
#include "platform/files.h"
#include "platform/line.h"

namespace trickleton {

namespace {

// CHAIN.TXT is read as the DOS door read it: its first 1024 bytes, and at
// most 30 lines of them.
constexpr std::size_t kMaxBytes = 1024;
constexpr int kMaxLines = 30;

// Only the bytes read and the starts found are ever looked at, so neither
// array is cleared first.
struct Lines {
  std::array<char, kMaxBytes + 1> bytes;
  std::size_t count = 0;
  std::array<std::size_t, kMaxLines> starts;
  int lines = 0;

  // Line n (from 1) up to its terminator, which split_lines() set or the data
  // held; empty where the data ends first. The byte after it is always zero.
  std::string_view line(int n) const {
    if (n > lines || starts[n - 1] >= count) return "";
    return bytes.data() + starts[n - 1];
  }
};

void add_start(Lines& text, std::size_t start) {
  if (text.lines < kMaxLines) text.starts[text.lines++] = start;
}

// CHAIN.TXT's own line rule, kept from DOS: each CR ends its line and the next
// one starts two bytes on, skipping the LF of a CR LF pair (or, in an odd
// file, whatever byte stands there); the byte after a CR is still looked at,
// so two CRs in a row end two lines. Linux BBSes also write bare LF line ends:
// an LF that does not follow a CR ends its line and the next line starts right
// after it. Only line ends stop the walk.
void split_lines(Lines& text) {
  add_start(text, 0);
  for (std::size_t i = 0; i < text.count; ++i) {
    const char c = text.bytes[i];
    if (c != '\r' && c != '\n') continue;
    text.bytes[i] = '\0';
    if (c == '\n') {
      add_start(text, i + 1);
      continue;
    }
    add_start(text, i + 2);
    if (i + 1 < text.count && text.bytes[i + 1] == '\n') ++i;  // its pair ends nothing more
  }
}

// Short decimals, as dropfiles write them ("   3600.00"), convert exactly with
// one float operation: a mantissa of at most 2^24 and a power of ten up to
// 10^10 are both exact floats, so the product or quotient is rounded once,
// as strtof would round it. Anything else goes to strtof itself, whose
// locale and long-number code would otherwise be paged into every caller's
// process.
bool short_decimal(const char* text, float& value) {
  const char* p = text;
  while (is_space(*p)) ++p;
  const bool negative = (*p == '-');
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
  constexpr std::uint32_t kExactMantissa = 1u << 24;
  std::uint32_t mantissa = 0;
  int exponent = 0;
  bool digits = false;
  for (bool fraction = false;; ++p) {
    if (*p == '.' && !fraction) {
      fraction = true;
      continue;
    }
    if (!is_digit(*p)) break;
    mantissa = mantissa * 10 + static_cast<std::uint32_t>(*p - '0');
    if (mantissa > kExactMantissa) return false;
    if (fraction) --exponent;
    digits = true;
  }
  if (!digits) {
    // "inf" and "nan" are strtof's; anything else holds no number.
    if (*p == 'i' || *p == 'I' || *p == 'n' || *p == 'N') return false;
    value = 0;
    return true;
  }
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    const bool negative_exponent = (*e == '-');
    if (*e == '+' || *e == '-') ++e;
    if (is_digit(*e)) {
      // The fraction's zeros can take the exponent down by a line's length
      // (1 KiB at most), so the power is kept whole up to well past that: a
      // huge power must never be cut to one those zeros cancel.
      int power = 0;
      for (; is_digit(*e); ++e)
        if (power < 100000) power = power * 10 + (*e - '0');
      exponent += negative_exponent ? -power : power;
    }
  }
  static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                           1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (mantissa == 0) exponent = 0;
  if (exponent < -10 || exponent > 10) return false;
  const auto exact = static_cast<float>(mantissa);
  value = exponent >= 0 ? exact * kPowersOfTen[exponent] : exact / kPowersOfTen[-exponent];
  if (negative) value = -value;
  return true;
}

// A real read the way "%f" reads it, in single precision, then widened; `line`
// is followed by a zero byte.
double parse_real(std::string_view line) {
  const char* text = line.data();
  while (*text == ' ') ++text;
  float value = 0;
  if (!short_decimal(text, value)) value = std::strtof(text, nullptr);
  return static_cast<double>(value);
}

// CHAIN.TXT's fields, from its first `text.count` bytes.
void parse_chain_txt(Lines& text, DoorSession& session) {
  text.bytes[text.count] = '\0';  // ends a last line that has no line end
  split_lines(text);

  session.user_number = parse_number(text.line(1));
  copy_text(session.alias, text.line(2));
  copy_text(session.real_name, text.line(3));
  copy_text(session.call_sign, text.line(4));
  session.age = parse_number(text.line(5));
  session.sex = text.line(6).empty() ? '\0' : text.line(6)[0];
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

}  // namespace

void parse_dropfile(const char* bytes, std::size_t count, DoorSession& session) {
  Lines text;
  text.count = count < kMaxBytes ? count : kMaxBytes;
  std::memcpy(text.bytes.data(), bytes, text.count);
  parse_chain_txt(text, session);
}

namespace {

// DORINFO1.DEF and its kin: boards number the file by node, in hex.
bool is_dorinfo_name(std::string_view name) {
  if (equal_ignoring_case(name, "dorinfo.def")) return true;
  constexpr std::string_view kStem = "dorinfo";
  constexpr std::string_view kEnd = ".def";
  if (name.size() != kStem.size() + 1 + kEnd.size()) return false;
  const char node = name[kStem.size()];
  const bool node_ok = is_digit(node) || (lower_case(node) >= 'a' && lower_case(node) <= 'z');
  const std::string_view end{name.data() + kStem.size() + 1, kEnd.size()};
  return node_ok && equal_ignoring_case(first_bytes(name, kStem.size()), kStem) &&
         equal_ignoring_case(end, kEnd);
}

}  // namespace

DropfileKind dropfile_kind(const char* path) {
  const char* name = platform::name_in_path(path);
  if (equal_ignoring_case(name, "door32.sys")) return DropfileKind::door32_sys;
  if (equal_ignoring_case(name, "door.sys")) return DropfileKind::door_sys;
  if (is_dorinfo_name(name)) return DropfileKind::dorinfo;
  return DropfileKind::chain_txt;
}

namespace {

// The other kinds' read, in a frame of its own: never inlined, so that
// CHAIN.TXT's call does not carry their 4 KiB buffer on its stack.
[[gnu::noinline]] int read_other_kind(const char* path, DropfileKind kind, DoorSession& session) {
  char bytes[kMaxDropfileBytes];
  std::size_t count = 0;
  if (!platform::read_file_start(path, bytes, sizeof bytes, count)) return -1;
  parse_dropfile(kind, bytes, count, session);
  return 0;
}

}  // namespace

// One read, bounded: CHAIN.TXT's reader sees its first 1024 bytes, read
// straight into the lines it splits; the largest of the other kinds is well
// under 4 KiB. Never inlined, so that those bytes stay out of the frames
// that last the whole call.
[[gnu::noinline]] int read_dropfile(const char* path, DoorSession& session) {
  const DropfileKind kind = dropfile_kind(path);
  if (kind != DropfileKind::chain_txt) return read_other_kind(path, kind, session);
  Lines text;
  if (!platform::read_file_start(path, text.bytes.data(), kMaxBytes, text.count)) return -1;
  session = DoorSession{};
  parse_chain_txt(text, session);
  return 0;
}

int handed_over_socket(const DoorSession& session, bool socket_named) {
  constexpr int kTelnet = 2;
  // Handles 0 and -1 mean the caller is on standard input and output. Some
  // boards hand the socket over but write another comm type (WWIV writes 0):
  // a sysop who names the socket mode has said the line is a socket.
  if ((session.comm_type != kTelnet && !socket_named) || session.comm_handle <= 0) return -1;
  return platform::is_socket(session.comm_handle) ? session.comm_handle : -1;
}

}  // namespace trickleton
