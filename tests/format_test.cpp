/*
 * Checks byte for byte what format_text leaves in a fixed buffer, with padding, control characters
 * and output that does not fit. The text is taken by the returned length, not up to a terminator,
 * so a zero byte counts as output.
 */
#include "console/format.h"

#include <gtest/gtest.h>

#include <string>

namespace trickleton::test {
namespace {

template <Literal L>
std::string formatted(PlainText<L> format, auto... args) {
  // Expected texts must stay within 64 bytes, or they would be cut here.
  char out[64];
  return std::string(out, format_text(out, sizeof out, format, args...));
}

TEST(FormatText, ConversionsTheScreensUse) {
  EXPECT_EQ(formatted("(Currently %-2i)"_text, 5), "(Currently 5 )");
  EXPECT_EQ(formatted("(Currently %-2i)"_text, 20), "(Currently 20)");
  EXPECT_EQ(formatted("(Currently %-2i)"_text, 123), "(Currently 123)") << "padding never cuts";
  EXPECT_EQ(formatted("%-7i|"_text, -32768), "-32768 |");
  EXPECT_EQ(formatted("%i"_text, 0), "0");
  EXPECT_EQ(formatted("[%-5s]"_text, "East"), "[East ]");
  EXPECT_EQ(formatted("[%-5s]"_text, "North"), "[North]");
  EXPECT_EQ(formatted("[%-7s]"_text, "Tsunami!"), "[Tsunami!]");
  EXPECT_EQ(formatted("[%-15s]"_text, ""), "[               ]");
  EXPECT_EQ(formatted("[%3s]"_text, "a"), "[  a]");
  EXPECT_EQ(formatted("%c %c"_text, 8, 8), "\b \b");
  EXPECT_EQ(formatted("%c\n\n"_text, 12), "\f\n\n") << "a text keeps its line feeds";
  // Comparing against a C string would miss this byte.
  EXPECT_EQ(formatted("%c"_text, 0), std::string(1, '\0'));
  EXPECT_EQ(formatted("100%% %s"_text, "sure"), "100% sure");
}

TEST(FormatText, CutsAtTheBufferEnd) {
  // All eight bytes may hold text; none is kept for a terminator.
  char out[8];
  EXPECT_EQ(std::string(out, format_text(out, sizeof out, "%s"_text, "a long comment")),
            "a long c");
  // The full result would be 11 characters, so the cut falls inside the padding: "ab7" and five of
  // the eight spaces.
  EXPECT_EQ(std::string(out, format_text(out, sizeof out, "ab%-9i"_text, 7)), "ab7     ");
}

}  // namespace
}  // namespace trickleton::test
