// The text toolbox: the integer read that every number goes through, text
// fields filled to their exact capacity, the lines of the dropfiles other
// than CHAIN.TXT and of league.cfg, blanks trimmed, and ASCII case.
#include "console/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trickleton::test {
namespace {

using namespace std::literals;

// A number too large and text without digits both give no value, but they differ in the rest. The
// number's digits are consumed even when out of range, and so are leading blanks and a sign with
// nothing after them: "-" leaves "", while "x1" stays whole.
TEST(LeadingInteger, GivesTheValueInRangeAndWhatFollows) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::int64_t> value;
    std::string_view rest;
    // The digits modulo 2^64, negated in unsigned arithmetic after a minus sign, and kept even
    // when `value` is empty. For "-9223372036854775809" that is 2^64 - (2^63 + 1) = 2^63 - 1;
    // without digits it is 0.
    std::uint64_t wrapped;
  };
  const Case cases[] = {
      {"digits then text", "42abc", 42, "abc", 42},
      {"blanks and sign before, blank after", " \t-12 ", -12, " ", 0 - std::uint64_t{12}},
      {"empty text", "", std::nullopt, "", 0},
      {"sign alone", "-", std::nullopt, "", 0},
      {"blanks alone", "  ", std::nullopt, "", 0},
      {"letters", "x1", std::nullopt, "x1", 0},
      {"largest value", "9223372036854775807", kMax, "", (std::uint64_t{1} << 63) - 1},
      {"smallest value", "-9223372036854775808", kMin, "", std::uint64_t{1} << 63},
      {"one past the largest", "9223372036854775808", std::nullopt, "", std::uint64_t{1} << 63},
      {"one past the smallest", "-9223372036854775809", std::nullopt, "",
       (std::uint64_t{1} << 63) - 1},
      {"twenty digits: no value, low bits kept", "18446744073709551617", std::nullopt, "", 1},
      {"forty nines: 10^40 - 1 modulo 2^64", "9999999999999999999999999999999999999999",
       std::nullopt, "", 0xb9f560ffffffffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LeadingInteger read = leading_integer(c.text);
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(read.rest, c.rest);
    EXPECT_EQ(read.wrapped, c.wrapped);
  }
}

// A field of 4 bytes holds at most 3 characters, since the cut always leaves room for the
// terminator. Bytes behind the terminator keep their old content: "a" copied over "wxyz" gives
// 'a', 0, 'y', 'z'.
TEST(TextField, CopyAndAppendCutAtCapacityAndLeaveTheTail) {
  struct Case {
    const char* name;
    std::string before;  // the field's 4 bytes
    std::string_view copied;
    std::string_view appended;
    // All 4 bytes, zeros included; the `s` suffix keeps a zero that a plain C string would end at.
    std::string after;
  };
  const Case cases[] = {
      {"fits with its terminator", "wxyz", "abc", "", "abc\0"s},
      {"one too long is cut", "wxyz", "abcd", "", "abc\0"s},
      {"shorter keeps the old tail", "wxyz", "a", "", "a\0yz"s},
      {"empty text", "wxyz", "", "", "\0xyz"s},
      {"append to the exact capacity", "wxyz", "a", "bc", "abc\0"s},
      {"append past the capacity is cut", "wxyz", "ab", "cde", "abc\0"s},
      {"append to a full field adds nothing", "wxyz", "abc", "d", "abc\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<char, 4> field;
    // std::string::copy adds no terminator, so `before` must supply all 4 bytes or the rest of the
    // array stays uninitialised.
    c.before.copy(field.data(), field.size());
    copy_text(field, c.copied);
    // Runs in every row, so the rows with nothing to append also check that an empty append
    // changes no byte.
    append_text(field, c.appended);
    EXPECT_EQ(std::string(field.data(), field.size()), c.after);
  }
}

// With no zero byte the text is the whole array, bounded by its size. Appending then gives the
// last byte to the terminator, so 'd' is lost and 'e' finds no room.
TEST(TextField, AppendToAFieldWithoutTerminatorEndsIt) {
  std::array<char, 4> field{'a', 'b', 'c', 'd'};
  EXPECT_EQ(field_text(field), "abcd");
  append_text(field, "e");
  EXPECT_EQ(std::string(field.data(), field.size()), "abc\0"s);
}

TEST(TextLines, SplitsAtCrLfLfAndLoneCr) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"CR then CR LF is an empty line", "a\r\r\nb", {"a", "", "b"}},
      {"LF then CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines count", "\r\n\n", {"", ""}},
      {"empty text has no lines", "", {}},
      {"a zero byte is text", "a\0b\n"sv, {"a\0b"sv}},
      {"only the first three lines", "a\nb\nc\nd\n", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextLines<3> lines(c.text);
    for (std::size_t n = 1; n <= 4; ++n)
      EXPECT_EQ(lines.line(n), n <= c.lines.size() ? c.lines[n - 1] : "") << "line " << n;
  }
}

TEST(TrimBlanks, TakesSpacesAndTabsOffBothEndsOnly) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"spaces and tabs at both ends", " \t a b\t ", "a b"},
      {"blanks alone", " \t", ""},
      {"empty", "", ""},
      {"other white space stays", "\fa\r", "\fa\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_blanks(c.text), c.trimmed);
  }
}

TEST(Case, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(equal_ignoring_case("CHAIN.TXT", "chain.txt"));
  EXPECT_TRUE(equal_ignoring_case("Door32.Sys", "DOOR32.sys"));
  EXPECT_FALSE(equal_ignoring_case("chain.txt", "chain.tx"));
  // Only A-Z and a-z pair up: 0x40 with 0x60, 0x5b with 0x7b stay apart.
  EXPECT_FALSE(equal_ignoring_case("@", "`"));
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
  // These bytes differ by 0x20, as ASCII pairs do, and are one letter's two cases in Latin-1, so a
  // locale's folding could match them.
  EXPECT_FALSE(equal_ignoring_case("\xc9", "\xe9"));
  EXPECT_EQ(upper_case('z'), 'Z');
  // '{' directly follows 'z' and '@' directly precedes 'A', so a range check one too wide would
  // change them.
  EXPECT_EQ(upper_case('{'), '{');
  EXPECT_EQ(lower_case('@'), '@');
}

}  // namespace
}  // namespace trickleton::test
