/*
 * Checks printf-style formatting into a fixed buffer: padding, precision, control characters, and
 * the cut when the text is too long.
 */
#include "console/format.h"

#include <gtest/gtest.h>

#include <string>

namespace trickleton::test {
namespace {

// The string is built from what format_text returns, not by looking for a null, so a formatted
// null character survives. Results must fit in 64 bytes.
std::string formatted(const char* format, auto... args) {
  char out[64];
  return std::string(out, format_text(out, sizeof out, format, args...));
}

TEST(FormatText, ConversionsTheScreensUse) {
  EXPECT_EQ(formatted("(Currently %-2i)", 5), "(Currently 5 )");
  EXPECT_EQ(formatted("(Currently %-2i)", 20), "(Currently 20)");
  EXPECT_EQ(formatted("(Currently %-2i)", 123), "(Currently 123)") << "padding never cuts";
  EXPECT_EQ(formatted("%-7i|", -32768), "-32768 |");
  EXPECT_EQ(formatted("%i", 0), "0");
  EXPECT_EQ(formatted("[%-5s]", "East"), "[East ]");
  EXPECT_EQ(formatted("[%-5s]", "North"), "[North]");
  EXPECT_EQ(formatted("[%-7s]", "Tsunami!"), "[Tsunami!]");
  EXPECT_EQ(formatted("[%-15s]", ""), "[               ]");
  EXPECT_EQ(formatted("%.*s!", 3, "Zanthor"), "Zan!");
  EXPECT_EQ(formatted("%.*s!", 40, "Bob"), "Bob!");
  EXPECT_EQ(formatted("%c %c", 8, 8), "\b \b");
  EXPECT_EQ(formatted("%c\n\n", 12), "\f\n\n");
  EXPECT_EQ(formatted("%c", 0), std::string(1, '\0'));
  EXPECT_EQ(formatted("100%% %s", "sure"), "100% sure");
}

TEST(FormatText, CutsAtTheBufferEnd) {
  char out[8];
  // The text has 14 characters and the buffer 8: all 8 hold text, so no terminating null fits and
  // the result must not be read as a C string.
  EXPECT_EQ(std::string(out, format_text(out, sizeof out, "%s", "a long comment")), "a long c");
}

}  // namespace
}  // namespace trickleton::test
