// CHAIN.TXT as BBSes really write it: small files on disk, read the way the
// door reads them at the start of every call.
#include "door/dropfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::literals;

// The session as plain values, so a failing row names the field that broke.
struct Fields {
  // The defaults are what an empty or absent line must read as. A row therefore sets just the
  // fields its file fills, and `{}` stands for a session read from an empty file.
  int user_number = 0;
  std::string alias;
  std::string real_name;
  std::string call_sign;
  int age = 0;
  int sex = 0;
  double gold = 0;
  std::string last_logon_date;
  int screen_width = 0;
  int screen_lines = 0;
  int security_level = 0;
  int co_sysop_flag = 0;
  int sysop_flag = 0;
  int ansi_flag = 0;
  int remote_flag = 0;
  double seconds_left = 0;
  std::string text_files_dir;
  std::string data_dir;
  std::string log_path;
  std::string baud_rate;
  int com_port = 0;
};

// A text field up to its terminator, which must lie inside the field.
template <std::size_t N>
std::string text_of(const std::array<char, N>& field, const char* name) {
  // strnlen looks at no more than N bytes and returns N when none of them is zero, so a field
  // without a terminator shows as length N. The string below is then built from those N bytes and
  // still does not read past the array.
  const std::size_t length = strnlen(field.data(), N);
  EXPECT_LT(length, N) << name << " has no terminator inside its field";
  return std::string(field.data(), length);
}

// Every check is an EXPECT, so one call reports all the fields that differ instead of stopping at
// the first. The label after each names the field in the failure message.
void expect_session(const DoorSession& s, const Fields& want) {
  EXPECT_EQ(s.user_number, want.user_number) << "user_number";
  EXPECT_EQ(text_of(s.alias, "alias"), want.alias) << "alias";
  EXPECT_EQ(text_of(s.real_name, "real_name"), want.real_name) << "real_name";
  EXPECT_EQ(text_of(s.call_sign, "call_sign"), want.call_sign) << "call_sign";
  EXPECT_EQ(s.age, want.age) << "age";
  // The cast keeps a character code above 127 from turning negative where char is signed, so it
  // can be compared with the int in Fields.
  EXPECT_EQ(static_cast<unsigned char>(s.sex), want.sex) << "sex";
  // Compared exactly, with no tolerance. That works because each expected value is either exact in
  // single precision, like 12.5, or is itself widened from a float.
  EXPECT_EQ(s.gold, want.gold) << "gold";
  EXPECT_EQ(text_of(s.last_logon_date, "last_logon_date"), want.last_logon_date)
      << "last_logon_date";
  EXPECT_EQ(s.screen_width, want.screen_width) << "screen_width";
  EXPECT_EQ(s.screen_lines, want.screen_lines) << "screen_lines";
  EXPECT_EQ(s.security_level, want.security_level) << "security_level";
  EXPECT_EQ(s.co_sysop_flag, want.co_sysop_flag) << "co_sysop_flag";
  EXPECT_EQ(s.sysop_flag, want.sysop_flag) << "sysop_flag";
  EXPECT_EQ(s.ansi_flag, want.ansi_flag) << "ansi_flag";
  EXPECT_EQ(s.remote_flag, want.remote_flag) << "remote_flag";
  EXPECT_EQ(s.seconds_left, want.seconds_left) << "seconds_left";
  EXPECT_EQ(text_of(s.text_files_dir, "text_files_dir"), want.text_files_dir) << "text_files_dir";
  EXPECT_EQ(text_of(s.data_dir, "data_dir"), want.data_dir) << "data_dir";
  EXPECT_EQ(text_of(s.log_path, "log_path"), want.log_path) << "log_path";
  EXPECT_EQ(text_of(s.baud_rate, "baud_rate"), want.baud_rate) << "baud_rate";
  EXPECT_EQ(s.com_port, want.com_port) << "com_port";
}

// A full CHAIN.TXT, one entry per line, as a BBS writes it.
const std::vector<std::string> kLines = {
    "7",                  // 1 user number
    "Night Owl",          // 2 alias
    "Jane Q Public",      // 3 real name
    "NIGHTOWL1",          // 4 call sign
    "31",                 // 5 age
    "F",                  // 6 sex
    "      12.50",        // 7 gold
    "01/02/93",           // 8 last logon date
    "80",                 // 9 screen width
    "24",                 // 10 screen lines
    "100",                // 11 security level
    "0",                  // 12 co-sysop flag
    "1",                  // 13 sysop flag
    "1",                  // 14 ANSI flag
    "1",                  // 15 remote flag
    "   3600.00",         // 16 seconds left
    "C:\\BBS\\GFILES\\",  // 17 text-files directory
    "C:\\BBS\\DATA\\",    // 18 data directory
    "CALLER.LOG",         // 19 log file name
    "14400",              // 20 baud rate
    "2",                  // 21 com port
};

// What kLines must read as, and the base that full_but changes. When a line of kLines changes,
// change its field here too, and log_path as well if the line is 17 or 19.
const Fields kFull = {
    .user_number = 7,
    .alias = "Night Owl",
    .real_name = "Jane Q Public",
    .call_sign = "NIGHTOWL1",
    .age = 31,
    .sex = 'F',
    .gold = 12.5,
    .last_logon_date = "01/02/93",
    .screen_width = 80,
    .screen_lines = 24,
    .security_level = 100,
    .co_sysop_flag = 0,
    .sysop_flag = 1,
    .ansi_flag = 1,
    .remote_flag = 1,
    .seconds_left = 3600.0,
    .text_files_dir = "C:\\BBS\\GFILES\\",
    .data_dir = "C:\\BBS\\DATA\\",
    .log_path = "C:\\BBS\\GFILES\\CALLER.LOG",
    .baud_rate = "14400",
    .com_port = 2,
};

// Line i (from 0) ends with end_of(i); the last one too unless `last_ends`
// is false.
std::string join(const std::vector<std::string>& lines,
                 const std::function<std::string(std::size_t)>& end_of, bool last_ends = true) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || last_ends) out += end_of(i);
  }
  return out;
}

std::string crlf_file(const std::vector<std::string>& lines) {
  return join(lines, [](std::size_t) { return "\r\n"s; });
}

// The full file with some lines (numbered from 1) replaced.
std::string full_with(std::initializer_list<std::pair<int, std::string>> changes) {
  // Works on a copy, so one row's changes cannot reach the next.
  std::vector<std::string> lines = kLines;
  // Line numbers start at 1 and indexes at 0, so {7, "0.1"} replaces lines[6], the gold. The index
  // is not checked: a number outside 1 to 21 would write outside the vector.
  for (const auto& [line, text] : changes) lines[line - 1] = text;
  return crlf_file(lines);
}

// The partner of full_with: for each line a row replaces there, the change made here sets the
// field that must come out different. Everything left alone must still equal kFull.
Fields full_but(const std::function<void(Fields&)>& change) {
  Fields fields = kFull;
  change(fields);
  return fields;
}

// Lines 1 to 16 padded through line 3 so that line 17 starts at byte
// `line17_at`, 10 bytes before the 1024-byte limit unless told otherwise, then
// more lines until the file is 2,000 bytes long.
std::string two_thousand_byte_file(std::size_t line17_at = 1014) {
  std::vector<std::string> head(kLines.begin(), kLines.begin() + 16);
  head[2].clear();
  const std::size_t padding = line17_at - crlf_file(head).size();
  head[2] = std::string(padding, 'r');
  std::string bytes = crlf_file(head) + "ABCDEFGHIJKLMNOPQRST\r\n";
  for (std::size_t line = 18; line <= 21; ++line) bytes += kLines[line - 1] + "\r\n";
  while (bytes.size() < 2000) bytes += "filler line\r\n";
  // Filler comes 13 bytes at a time and overshoots, so the last one is cut to land on 2,000
  // exactly.
  bytes.resize(2000);
  return bytes;
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  const char* name;
  // A std::string, not a char pointer, because one row holds a zero byte in mid-line. That row's
  // literal needs its `s` suffix, or the bytes would end at the zero.
  std::string bytes;
  Fields expected;
};

std::vector<Case> reader_cases() {
  std::vector<std::string> forty = kLines;
  for (int line = 22; line <= 40; ++line) forty.push_back("extra " + std::to_string(line));

  return {
      {"CR LF file gives every field", crlf_file(kLines), kFull},
      {"LF-only file gives every field", join(kLines, [](std::size_t) { return "\n"s; }), kFull},
      {"mixed CR LF and LF give every field",
       join(kLines, [](std::size_t i) { return i % 2 ? "\n"s : "\r\n"s; }), kFull},
      {"last line without CR LF is still read",
       join(
           kLines, [](std::size_t) { return "\r\n"s; }, false),
       kFull},
      {"last LF-only line without a line end is still read",
       join(
           kLines, [](std::size_t) { return "\n"s; }, false),
       kFull},
      {"two lines: alias, everything after empty",
       "7\r\nNight Owl\r\n",
       {.user_number = 7, .alias = "Night Owl"}},
      {"data ends right after a CR", "7\r", {.user_number = 7}},
      {"no line end at all is one line", "1234 Night Owl", {.user_number = 1234}},
      {"CR followed by an ordinary byte costs the next line that byte",
       "7\rXNight Owl\r\nJane Q Public\r\n",
       {.user_number = 7, .alias = "Night Owl", .real_name = "Jane Q Public"}},
      {"CR CR ends two lines: X, Y, empty, Z",
       "1\r\nAnn\r\rB\r\n42\r\n",
       {.user_number = 1, .alias = "Ann", .real_name = "B", .call_sign = "", .age = 42}},
      {"line after the second CR of CR CR starts one byte into the next",
       "1\r\nA\r\rBob\r\n31\r\n",
       {.user_number = 1, .alias = "A", .real_name = "Bob", .call_sign = "ob", .age = 31}},
      {"empty line in an LF-only file", "1\n\nBob\n", {.user_number = 1, .real_name = "Bob"}},
      {"bare LF after CR LF is an empty line",
       "1\r\n\nBob\r\n",
       {.user_number = 1, .real_name = "Bob"}},
      {"text kept as it stands, blanks and tabs included",
       "1\r\n  Night Owl \t\r\n\tJane \r\nCS\r\n30\r\n F\r\n",
       {.user_number = 1,
        .alias = "  Night Owl \t",
        .real_name = "\tJane ",
        .call_sign = "CS",
        .age = 30,
        .sex = ' '}},
      {"a zero byte ends a text line",
       "1\r\nNight\0Owl\r\nJane\r\n"s,
       {.user_number = 1, .alias = "Night", .real_name = "Jane"}},
      {"integers stop at the first non-digit and keep 16 bits",
       full_with({{1, "12abc"}, {5, "70000"}, {11, ""}, {21, " -2"}}), full_but([](Fields& f) {
         f.user_number = 12;
         // 70000 does not fit 16 bits: 70000 - 65536 = 4464.
         f.age = 4464;
         f.security_level = 0;
         f.com_port = -2;
       })},
      {"reals are single precision widened", full_with({{7, "0.1"}, {16, "16777217.00"}}),
       full_but([](Fields& f) {
         // The nearest float to 0.1 is not the nearest double to it, so a plain 0.1 here would not
         // compare equal.
         f.gold = static_cast<double>(0.1f);
         // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it rounds to the even
         // neighbour, 16777216.
         f.seconds_left = 16777216.0;
       })},
      {"reals take sign, exponent and stop at text",
       full_with({{7, "  -3.5 coins"}, {16, "1.5e2"}}), full_but([](Fields& f) {
         f.gold = -3.5;
         f.seconds_left = 150.0;
       })},
      {"no number in a real line gives 0", full_with({{7, "none"}, {16, ""}}),
       full_but([](Fields& f) {
         f.gold = 0;
         f.seconds_left = 0;
       })},
      {"text cut to capacity: call sign 9, others 80",
       full_with({{2, std::string(120, 'a')},
                  {3, std::string(100, 'r')},
                  {4, "ABCDEFGHIJKL"},
                  {8, std::string(90, 'd')},
                  {18, std::string(85, 'e')},
                  {20, std::string(81, 'b')}}),
       full_but([](Fields& f) {
         f.alias = std::string(80, 'a');
         f.real_name = std::string(80, 'r');
         f.call_sign = "ABCDEFGHI";
         f.last_logon_date = std::string(80, 'd');
         f.data_dir = std::string(80, 'e');
         f.baud_rate = std::string(80, 'b');
       })},
      {"joined path cut at 80 in all",
       full_with({{17, std::string(50, 'd')}, {19, std::string(50, 'f')}}), full_but([](Fields& f) {
         f.text_files_dir = std::string(50, 'd');
         f.log_path = std::string(50, 'd') + std::string(30, 'f');
       })},
      {"long line 17 fills the joined path alone", full_with({{17, std::string(90, 'd')}}),
       full_but([](Fields& f) {
         f.text_files_dir = std::string(80, 'd');
         f.log_path = std::string(80, 'd');
       })},
      {"empty line 17 leaves line 19 as the path", full_with({{17, ""}}), full_but([](Fields& f) {
         f.text_files_dir = "";
         f.log_path = "CALLER.LOG";
       })},
      {"2,000-byte file: only the first 1024 bytes count", two_thousand_byte_file(),
       full_but([](Fields& f) {
         f.real_name = std::string(80, 'r');
         f.text_files_dir = "ABCDEFGHIJ";
         f.data_dir = "";
         f.log_path = "ABCDEFGHIJ";
         f.baud_rate = "";
         f.com_port = 0;
       })},
      {"40 lines: lines past 30 change nothing", crlf_file(forty), kFull},
      {"1024 carriage returns: every field empty", std::string(1024, '\r'), {}},
      {"1024 line feeds: every field empty", std::string(1024, '\n'), {}},
      {"2,048 bytes of CR LF: every field empty", repeat("\r\n", 1024), {}},
  };
}

TEST(DropfileReader, FixturesGiveTheirFields) {
  for (const Case& c : reader_cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("CHAIN.TXT"), c.bytes);
    DoorSession session;
    // ASSERT leaves the whole test, so a read that fails also skips the rows after it, while wrong
    // fields are reported and the loop goes on.
    ASSERT_EQ(read_dropfile(dir.file("CHAIN.TXT").c_str(), session), 0);
    expect_session(session, c.expected);
  }
}

// The limit falls inside line 17 of a 2,000-byte file: the reader keeps exactly
// the bytes before byte 1024, not one fewer or one more.
TEST(DropfileReader, TwoThousandByteFileIsCutAtByte1024) {
  struct Case {
    std::size_t line17_at;
    std::string line17;  // as read
  };
  const Case cases[] = {{1014, "ABCDEFGHIJ"}, {1023, "A"}, {1024, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("line 17 from byte " + std::to_string(c.line17_at));
    const std::string bytes = two_thousand_byte_file(c.line17_at);
    ASSERT_EQ(bytes.size(), 2000u);
    ASSERT_EQ(bytes.substr(c.line17_at - 2, 22), "\r\nABCDEFGHIJKLMNOPQRST");
    ScratchDir dir;
    write_file(dir.file("CHAIN.TXT"), bytes);
    DoorSession session;
    ASSERT_EQ(read_dropfile(dir.file("CHAIN.TXT").c_str(), session), 0);
    expect_session(session, full_but([&](Fields& f) {
                     f.real_name = std::string(80, 'r');
                     f.text_files_dir = c.line17;
                     f.data_dir = "";
                     f.log_path = c.line17;
                     f.baud_rate = "";
                     f.com_port = 0;
                   }));
  }
}

// A session that already holds a full file, to show what a later read leaves.
DoorSession filled_session(const ScratchDir& dir) {
  write_file(dir.file("full.txt"), crlf_file(kLines));
  DoorSession session;
  // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(read_dropfile(dir.file("full.txt").c_str(), session), 0);
  return session;
}

TEST(DropfileReader, MissingFileFailsAndLeavesSessionUnchanged) {
  ScratchDir dir;
  DoorSession session = filled_session(dir);
  EXPECT_EQ(read_dropfile(dir.file("nothing.txt").c_str(), session), -1);
  // The same failure for a bare name, which is looked up in the current directory.
  EXPECT_EQ(read_dropfile("nothing.txt", session), -1);
  // One check after both reads is enough, since neither may change a field.
  expect_session(session, kFull);
}

TEST(DropfileReader, DirectoryCountsAsFileThatCannotBeOpened) {
  ScratchDir dir;
  // On Linux a directory can be opened for reading and only the read itself fails, so a successful
  // open does not prove there is a file to read.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("CHAIN.TXT")));
  DoorSession session = filled_session(dir);
  EXPECT_EQ(read_dropfile(dir.file("CHAIN.TXT").c_str(), session), -1);
  EXPECT_EQ(read_dropfile(".", session), -1);
  expect_session(session, kFull);
}

TEST(DropfileReader, EmptyFileOpensAndLeavesEveryFieldEmpty) {
  ScratchDir dir;
  DoorSession session = filled_session(dir);
  write_file(dir.file("chain.txt"), "");
  // An empty file counts as a successful read, unlike a missing one. The bare name relies on the
  // scratch directory being the current one.
  EXPECT_EQ(read_dropfile("chain.txt", session), 0);
  // The session was full before the read, so this also shows that old values are cleared, not
  // merely left unset.
  expect_session(session, {});
}

}  // namespace
}  // namespace trickleton::test

namespace trickleton::test {
namespace {

// Reals convert exactly as strtof converts them, whichever way the reader
// takes to get there.
TEST(DropfileReals, ReadLikeStrtofInSinglePrecision) {
  const std::string many_zeros(120, '0');
  // 120 zeros and then 5e1111 is 5e990, far beyond a float, so infinity is expected. Judging by
  // the digits or the exponent alone would give the wrong size.
  const std::string tiny_with_huge_power = "0." + many_zeros + "5e1111";
  // Here the two nearly cancel: 5e-121 times 1e115 is 5e-6, an ordinary float, though the digits
  // alone would underflow to 0.
  const std::string tiny_with_power = "0." + many_zeros + "5e115";
  // Among the edge cases, "1e" and "1e+" read as 1, since an exponent without digits is not part
  // of the number; "1e39" is past the largest float and gives infinity; "1e-46" is too small and
  // gives 0. The first two pointers need the strings above to outlive the array.
  const char* const reals[] = {
      tiny_with_huge_power.c_str(),
      tiny_with_power.c_str(),
      "3600.00",
      "   3600.00",
      "0.00",
      "-0.00",
      "12.50",
      "0.1",
      "16777216",
      "16777217",
      "16777217.00",
      "1677721.7",
      "0.3333333",
      "99999999",
      "1e10",
      "1e11",
      "1.5e-3",
      "2E+5",
      "1e",
      "1e+",
      "7.",
      ".5",
      ".",
      "-",
      "+4",
      "-.25e1",
      "0x1p3",
      "0X10",
      "inf",
      "-Infinity",
      "nan",
      "none",
      "",
      "\t 42",
      "12.5.6",
      "1e-11",
      "0e99",
      "123456789e-9",
      "340282350000000000000000000000000000000",
      "1e39",
      "1e-46",
  };
  for (const char* real : reals) {
    SCOPED_TRACE(real);
    ScratchDir dir;
    const std::string file = dir.file("CHAIN.TXT");
    write_file(file, std::string("1\r\nA\r\n\r\n\r\n\r\n\r\n") + real + "\r\n");
    DoorSession session;
    ASSERT_EQ(read_dropfile(file.c_str(), session), 0);
    const double expected = static_cast<double>(std::strtof(real, nullptr));
    // NaN is not equal even to itself, so it needs its own check.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(session.gold));
    } else {
      EXPECT_EQ(session.gold, expected);
      // -0.0 equals 0.0, so the check above cannot tell them apart: "-0.00" must keep its sign,
      // while "-" holds no number and gives plain 0.
      EXPECT_EQ(std::signbit(session.gold), std::signbit(expected));
    }
  }
}

}  // namespace
}  // namespace trickleton::test
