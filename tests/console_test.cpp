// The console's four answer operations, byte for byte as the caller sees them,
// and the number parse every typed amount goes through.
#include "console/console.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/text.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::literals;

// Backspace moves the cursor left, the space blanks the character there, and the second backspace
// returns to the blanked cell.
const std::string kErase = "\b \b";

// The bytes that wipe `times` characters, three for each: erases(2) is "\b \b\b \b". Zero gives an
// empty string.
std::string erases(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += kErase;
  return out;
}

// A console whose line is gone: every write fails.
class DeadLineConsole final : public Console {
 public:
  // Counts calls of read_byte(), so that a test can tell whether a key was asked for after the
  // line failed.
  int key_reads = 0;

 protected:
  // Has a key ready at each call. An end of input on this console therefore cannot come from the
  // reading side, only from the failed send().
  LineByte read_byte(ByteWait /*wait*/) override {
    ++key_reads;
    return {LineByte::Status::byte, 'k'};
  }
  bool send(const char*, std::size_t) override { return false; }
};

// ---- Text output -----------------------------------------------------------

TEST(ConsoleText, LineFeedsLeaveAsCrLfAndOtherBytesPassUnchanged) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view sent;
  };
  // The case with a zero byte needs the sv suffix on both literals: a string_view made from a
  // plain literal would stop at the first zero and leave the rest of the bytes unchecked.
  const Case cases[] = {
      {"plain text unchanged", "Hello", "Hello"},
      {"line feed becomes CR LF", "a\nb\n", "a\r\nb\r\n"},
      {"blank lines each get their CR", "\n\n\n", "\r\n\r\n\r\n"},
      {"lone CR passes unchanged", "a\rb", "a\rb"},
      {"CR already before LF stays, LF still gets its own CR", "a\r\nb", "a\r\r\nb"},
      {"tab, form feed, zero and high bytes pass unchanged", "\t\f\0\xff\x80"sv,
       "\t\f\0\xff\x80"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console;
    console.put(c.text);
    console.flush();
    EXPECT_EQ(console.output(), c.sent);
  }
}

TEST(ConsoleText, PrintFormatsThroughTheSameTranslation) {
  ScriptConsole console;
  console.print("%-7s|%-2i|%c%s\n"_screen, "Beers", 5, 'x', "\ttab");
  // A %c value given as a number goes out as that byte: 8 is a backspace, so this line sends the
  // same three bytes as kErase.
  console.print("%c %c"_screen, 8, 8);
  console.flush();
  EXPECT_EQ(console.output(), "Beers  |5 |x\ttab\r\n\b \b");
}

// Fixed screens are made into line bytes by the compiler; the values in them
// are formatted at run time and must leave exactly as a run-time formatted
// line would: a byte 10 inside a holder's name or comment still gets its CR,
// and widths count the value's own bytes, not what its line feeds grow into.
TEST(ConsoleText, ScreensAndTheirValuesLeaveAsTheDoorAlwaysSentThem) {
  struct Case {
    const char* name;
    // A function for each case rather than a format string as data, because the _screen suffix
    // applies only to a literal written in the code. The lambdas capture nothing, which is what
    // lets them convert to this plain pointer.
    void (*show)(Console&);
    std::string_view sent;
  };
  // In the width case, "a\nb" is 3 bytes, so %-5s adds 2 blanks, and only then does its line feed
  // grow to CR LF; "\n" under %5s gets 4 blanks in front. In the %c case, 255 is written in octal
  // as \377, which ends after three digits; a hex escape would take the 5 and 0 of "50" as digits
  // of its own.
  const Case cases[] = {
      {"fixed text: every line feed, and only it, gets a CR",
       [](Console& c) { c.put("\f\n\n\tMenu\r\n\n"_screen); }, "\f\r\n\r\n\tMenu\r\r\n\r\n"},
      {"numbers, padded on the right, never cut",
       [](Console& c) { c.print("(%-2i)(%-2i)(%-2i)(%3i)\n"_screen, 5, -7, 123, 4); },
       "(5 )(-7)(123)(  4)\r\n"},
      {"the smallest and largest 16-bit values",
       [](Console& c) { c.print("%i %i"_screen, std::int16_t{-32768}, std::int16_t{32767}); },
       "-32768 32767"},
      {"a text value's line feeds become CR LF",
       [](Console& c) { c.print("%s pissing\n"_screen, "Night\rOwl\n\nX"sv); },
       "Night\rOwl\r\n\r\nX pissing\r\n"},
      {"a width counts the value's bytes before its line feeds grow",
       [](Console& c) { c.print("[%-5s][%5s]"_screen, "a\nb", "\n"); }, "[a\r\nb  ][    \r\n]"},
      {"a zero byte inside a text value is sent like any other",
       [](Console& c) { c.print("<%s>"_screen, "a\0b"sv); }, "<a\0b>"sv},
      {"%c of a line feed and of 255, and %% between values",
       [](Console& c) { c.print("%c%c%i%%"_screen, 10, '\xff', 50); }, "\r\n\37750%"},
      {"a value as the whole format", [](Console& c) { c.print("%s"_screen, ""); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console;
    c.show(console);
    console.flush();
    EXPECT_EQ(console.output(), c.sent);
  }
}

TEST(ConsoleText, LongFixedScreenArrivesWholeAcrossInternalSends) {
  ScriptConsole console;
  // One byte ahead of the lines shifts them all by one. Each line leaves as 39 characters and CR
  // LF, 41 bytes, so the whole is 1 + 400 * 41 = 16401 bytes.
  console.put("x"_screen);
  for (int i = 0; i < 400; ++i) console.put("All work and no play makes a dull door.\n"_screen);
  console.flush();
  std::string expected = "x";
  for (int i = 0; i < 400; ++i) expected += "All work and no play makes a dull door.\r\n";
  EXPECT_EQ(console.output(), expected);
  // More than one send shows that the text really was split on its way out; had it gone in one
  // piece, the comparison above would say nothing about the joins.
  EXPECT_GT(console.sends(), 1);
}

// A screen bigger than any buffer the console holds must arrive whole, with
// no CR LF split or lost where the pending output is sent mid-text.
TEST(ConsoleText, LongTextArrivesWholeAcrossInternalSends) {
  std::string text;
  // The runs of letters are 8191 to 8195 long, so the line feeds fall on both sides of a multiple
  // of 8192. In the first block the CR is byte 8192 of the output and its LF byte 8193. A
  // different letter in each block makes a lost or repeated piece show.
  for (int block = 0; block < 5; ++block)
    text += std::string(8191 + block, static_cast<char>('a' + block)) + "\n";
  ScriptConsole console;
  console.put(text);
  console.flush();
  EXPECT_EQ(console.output(), crlf(text));
}

TEST(ConsoleText, PendingOutputGoesOutInOneSendBeforeEachKeyRead) {
  ScriptConsole console("xy");
  console.put("\f");
  console.print("Score: %i"_screen, 5);
  console.put("\n");
  console.put("Your Command : ");
  // No flush() comes before this: read_key() itself must send what is pending, or the caller would
  // be asked for a key without seeing the prompt.
  EXPECT_EQ(console.read_key(), Key{'x'});
  EXPECT_EQ(console.output(), "\fScore: 5\r\nYour Command : ");
  // Two screens' worth of text from four calls, put and print mixed, still makes a single send.
  EXPECT_EQ(console.sends(), 1);

  console.put("X");
  console.put("\n");
  EXPECT_EQ(console.read_key(), Key{'y'});
  EXPECT_EQ(console.output(), "\fScore: 5\r\nYour Command : X\r\n");
  EXPECT_EQ(console.sends(), 2);
}

TEST(ConsoleText, PromptIsSentBeforeTheKeyReadThatFindsTheCallerGone) {
  // With no keys in its script, this console reports the caller gone at the first key read.
  ScriptConsole console;
  console.put("Arc? ");
  EXPECT_EQ(console.read_key(), std::nullopt);
  EXPECT_EQ(console.output(), "Arc? ");
  EXPECT_TRUE(console.ended());

  // Once the caller is gone nothing more reaches the screen, and every
  // further key read ends the same way.
  console.put("more\n");
  console.flush();
  EXPECT_EQ(console.read_key(), std::nullopt);
  EXPECT_EQ(console.output(), "Arc? ");
}

TEST(ConsoleText, FailedWriteCountsAsEndOfInput) {
  DeadLineConsole console;
  console.put("[Press a Key]");
  // read_byte() would have given 'k', so the missing key must come from the failed send of the
  // prompt. The count of 0 below shows that the failure is noticed before any key is awaited.
  EXPECT_EQ(console.read_key(), std::nullopt);
  EXPECT_TRUE(console.ended());
  EXPECT_EQ(console.key_reads, 0);
}

// ---- Erase and the line editor ----------------------------------------------

TEST(EraseChar, WritesBackspaceSpaceBackspace) {
  ScriptConsole console;
  erase_char(console);
  console.flush();
  EXPECT_EQ(console.output(), "\x08\x20\x08"sv);
}

// One typed line and all that it must leave behind: the caller's screen, the buffer and the keys
// not yet read. The keys, screen and buffer are std::string because they may hold zero bytes.
struct LineCase {
  const char* name;
  std::string keys;
  // Characters stored at most, without the terminator: with 2, "123\r" stores "12" and a zero, so
  // a buffer needs max_chars + 1 bytes.
  int max_chars;
  bool keep_case;
  std::string screen;  // every byte the caller receives
  std::string buffer;  // the buffer from its start; the rest keeps its fill
  // True when the keys run out before one that ends the line; no CR LF is then sent, but the
  // terminator is still stored.
  bool hangs_up = false;
  // Keys after the one that ended the line, which must stay for the next read.
  std::size_t keys_left = 0;
};

TEST(LineEditor, KeySequencesGiveExactScreenAndBuffer) {
  // Erasing moves the count and clears nothing, so old characters can remain behind the
  // terminator. After "abcd\b\b\r" the count is 2, the zero lands on 'c' and 'd' stays: "ab\0d".
  // After "abc", Ctrl-X and "x", the 'x' lands on 'a' and the zero on 'b', leaving "x\0c". The
  // Ctrl-N case splits its literal because c and d are hex digits and would join the \x0e escape.
  const LineCase cases[] = {
      {"Enter first gives an empty line", "\r", 3, false, "\r\n", "\0"s},
      {"typed keys echo and store", "12\r", 3, false, "12\r\n", "12\0"s},
      {"full line drops further keys without echo", "123\r", 2, false, "12\r\n", "12\0"s},
      {"full line takes a key again after backspace", "123\b4\r", 2, false, "12" + kErase + "4\r\n",
       "14\0"s},
      {"upper-cases letters unless keep_case", "ab\r", 3, false, "AB\r\n", "AB\0"s},
      {"keep_case stores letters as typed", "aB z\r", 159, true, "aB z\r\n", "aB z\0"s},
      {"upper-casing leaves bytes 128-255 alone", "\xe4\xfa"s + "q\r", 3, false, "\xe4\xfaQ\r\n",
       "\xe4\xfaQ\0"s},
      {"backspace at an empty line writes nothing", "\b\b\r", 3, false, "\r\n", "\0"s},
      {"backspace erases once per stored key and stops at zero", "a\b\b\bb\r", 3, false,
       "A" + kErase + "B\r\n", "B\0"s},
      {"backspace only moves the count back", "abcd\b\b\r", 5, true, "abcd" + erases(2) + "\r\n",
       "ab\0d"s},
      {"Ctrl-X erases the whole line", "ab\x18\r", 3, true, "ab" + erases(2) + "\r\n", "\0b"s},
      {"typing after Ctrl-X starts over at the buffer's start", "abc\x18x\r", 5, true,
       "abc" + erases(3) + "x\r\n", "x\0c"s},
      {"Ctrl-X at an empty line writes nothing", "\x18\r", 3, false, "\r\n", "\0"s},
      {"DEL erases like backspace", "ab\x7f\r", 3, true, "ab" + kErase + "\r\n", "a\0"s},
      {"lone line feed does nothing", "a\nb\r", 3, true, "ab\r\n", "ab\0"s},
      {"tab, Ctrl-C, escape and other control keys do nothing",
       "\x01\x03\x07\t\x0b\x0c\x1b\x1f"s + "5\r", 3, false, "5\r\n", "5\0"s},
      {"Ctrl-N ends the line like Enter",
       "ab\x0e"
       "cd",
       3, true, "ab\r\n", "ab\0"s, false, 2},
      {"keys after Enter stay unread", "7\r89", 3, false, "7\r\n", "7\0"s, false, 2},
      {"two-code key stores its scan code when printable", "\0P\0\x0f\r"s, 3, false, "P\r\n",
       "P\0"s},
      {"comment field holds 159 characters", std::string(170, 'x') + "\r", 159, true,
       std::string(159, 'x') + "\r\n", std::string(159, 'x') + "\0"s},
      {"caller gone mid-line: typed keys echoed, terminator stored", "ab", 5, true, "ab", "ab\0"s,
       true},
      {"caller gone after backspace: terminator at the count", "abcd\b\b", 5, true,
       "abcd" + erases(2), "ab\0d"s, true},
      {"caller gone before any key", "", 3, false, "", "\0"s, true},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<char, 200> buffer;
    // The fill makes each byte that read_line() writes visible, including a write past the
    // terminator or the limit.
    buffer.fill('#');
    ScriptConsole console(c.keys);
    read_line(console, buffer.data(), c.max_chars, c.keep_case);
    EXPECT_EQ(console.ended(), c.hangs_up);
    // Needed for the CR LF that ends a line: no key read follows it to send it.
    console.flush();
    EXPECT_EQ(console.output(), c.screen);
    // Compares all 200 bytes: "12\0" must be followed by 197 fill bytes. An expected buffer longer
    // than 200 would make the subtraction wrap around.
    const std::string expected = c.buffer + std::string(buffer.size() - c.buffer.size(), '#');
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected);
    EXPECT_EQ(console.keys_left(), c.keys_left);
  }
}

// Each echo must be on the caller's screen before the next key is awaited:
// whatever point the caller hangs up at, every earlier echo has been sent.
TEST(LineEditor, EachEchoIsSentBeforeTheNextKeyRead) {
  // Two literals, since 'd' is a hex digit and would otherwise become part of the \x18 escape.
  const std::string keys =
      "ab\bc\x18"
      "d";
  // Indexed by the number of keys typed, so six keys need seven screens. Ctrl-X erases two
  // characters, not three, because the backspace has already removed the 'b'.
  const std::string screens[] = {"",
                                 "a",
                                 "ab",
                                 "ab" + kErase,
                                 "ab" + kErase + "c",
                                 "ab" + kErase + "c" + erases(2),
                                 "ab" + kErase + "c" + erases(2) + "d"};
  for (std::size_t typed = 0; typed <= keys.size(); ++typed) {
    SCOPED_TRACE("hang-up after " + std::to_string(typed) + " keys");
    std::array<char, 8> buffer{};
    ScriptConsole console(keys.substr(0, typed));
    read_line(console, buffer.data(), 5, true);
    EXPECT_TRUE(console.ended());
    // Compared without a flush(), which would send a late echo and hide the very delay this test
    // looks for.
    EXPECT_EQ(console.output(), screens[typed]);
  }
}

// ---- Key chooser -----------------------------------------------------------

TEST(KeyChooser, TakesOnlyValidKeysAndEchoesTheChoice) {
  struct Case {
    const char* name;
    std::string keys;
    unsigned char chosen;
    std::string screen;
    std::size_t keys_left;
  };
  // The high bytes are 'Q' and 'q' with the top bit set (0xd1 is 0x51 + 0x80), so a chooser that
  // dropped that bit would accept them. Key 0 is taken because the search of the valid keys
  // includes the string's terminating zero; it is echoed as a zero byte, and the 'P' behind it
  // stays unread.
  const Case cases[] = {
      {"lower-case key accepted as upper-case", "d", 'D', "D\r\n", 0},
      {"invalid keys refused silently", "x1\rd", 'D', "D\r\n", 0},
      {"upper-case key accepted", "Q", 'Q', "Q\r\n", 0},
      {"Ctrl-C refused silently", "\x03p", 'P', "P\r\n", 0},
      {"line feed refused silently", "\nI", 'I', "I\r\n", 0},
      {"high bytes are not folded into valid keys", "\xd1\xf1w"s, 'W', "W\r\n", 0},
      {"key code 0 matches the terminator", "\0P"s, 0, "\0\r\n"s, 1},
      {"keys after the choice stay unread", "ab", 'A', "A\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console(c.keys);
    EXPECT_EQ(choose_key(console, "QIPBWAD"), c.chosen);
    console.flush();
    EXPECT_EQ(console.output(), c.screen);
    EXPECT_EQ(console.keys_left(), c.keys_left);
  }
}

// The Down arrow arrives as 0 then scan code 80: the 0 is taken at once and
// the scan code then selects P at the next menu pass.
TEST(KeyChooser, TwoCodeKeyGivesZeroThenItsScanCode) {
  ScriptConsole console("\0\x50"s);
  EXPECT_EQ(choose_key(console, "QIPBWAD"), 0);
  EXPECT_EQ(choose_key(console, "QIPBWAD"), 'P');
  console.flush();
  EXPECT_EQ(console.output(), "\0\r\nP\r\n"s);
}

TEST(KeyChooser, CallerGoneWhileRefusingEchoesNothing) {
  ScriptConsole console("xyz");
  console.put("Your Command : ");
  // The same 0 is returned for a key code 0 and for a caller who is gone; only ended() tells the
  // two apart.
  EXPECT_EQ(choose_key(console, "QIPBWAD"), 0);
  EXPECT_TRUE(console.ended());
  EXPECT_EQ(console.output(), "Your Command : ");
}

// ---- Pause ------------------------------------------------------------------

TEST(PausePrompt, ShowsPromptTakesOneKeyAndWipesIt) {
  // Enter, Ctrl-C and a zero byte must serve as well as a letter. The zero needs the s suffix, or
  // its string would be empty.
  for (const std::string& key : {"k"s, "\x03"s, "\r"s, "\0"s}) {
    SCOPED_TRACE("key " + std::to_string(static_cast<unsigned char>(key[0])));
    ScriptConsole console(key + "z");
    press_a_key(console);
    console.flush();
    // The prompt is 13 characters long, and the key itself is not echoed, so 13 erases leave the
    // line as it was.
    EXPECT_EQ(console.output(), "[Press a Key]" + erases(13));
    EXPECT_EQ(console.keys_left(), 1u);
  }
}

TEST(PausePrompt, PromptIsOnScreenWhenTheCallerHangsUp) {
  ScriptConsole console;
  press_a_key(console);
  EXPECT_TRUE(console.ended());
  // The prompt was sent by the key read, and none of the erases follow it once the caller is gone.
  EXPECT_EQ(console.output(), "[Press a Key]");
}

// ---- Number parse -----------------------------------------------------------

TEST(NumberParse, ReadsBlanksSignDigitsAndKeepsLow16Bits) {
  struct Case {
    const char* name;
    std::string_view text;
    std::int16_t value;
  };
  // Values outside 16 bits lose their multiples of 65536: 40000 - 65536 is -25536, and -40000 +
  // 65536 is 25536. 123456789 leaves 52501, which as a signed value is -13035. The twenty nines do
  // not fit in 64 bits either; they are one less than a multiple of 65536, hence -1.
  const Case cases[] = {
      {"empty text is 0", "", 0},
      {"digits", "42", 42},
      {"leading zeros", "007", 7},
      {"leading spaces skipped", "   42", 42},
      {"bytes 9 to 13 are blanks", "\t\n\v\f\r 42", 42},
      {"backspace is not a blank", "\b42", 0},
      {"byte 14 is not a blank",
       "\x0e"
       "42",
       0},
      {"byte 160 is not a blank",
       "\xa0"
       "42",
       0},
      {"plus sign", "+17", 17},
      {"minus sign", "-17", -17},
      {"blanks before the sign", " \t-17", -17},
      {"only one sign", "--17", 0},
      {"plus then minus is no number", "+-17", 0},
      {"no blank between sign and digits", "- 17", 0},
      {"sign alone", "-", 0},
      {"letters give 0", "abc", 0},
      {"stops at the first non-digit", "12abc", 12},
      {"stops at a decimal point", "3.99", 3},
      {"stops at a blank", "1 2", 1},
      {"exponent not read", "1e3", 1},
      {"largest 16-bit value", "32767", 32767},
      {"32768 wraps to the smallest", "32768", -32768},
      {"40000 wraps", "40000", -25536},
      {"65535 is -1", "65535", -1},
      {"65536 wraps to 0", "65536", 0},
      {"smallest 16-bit value", "-32768", -32768},
      {"-32769 wraps", "-32769", 32767},
      {"-40000 wraps", "-40000", 25536},
      {"nine digits keep the low 16 bits", "123456789", -13035},
      {"twenty nines keep the low 16 bits", "99999999999999999999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // parse_number() takes a C string, and a string_view does not promise a terminating zero; the
    // copy supplies one.
    const std::string text(c.text);
    EXPECT_EQ(parse_number(text.c_str()), c.value);
  }
}

}  // namespace
}  // namespace trickleton::test
