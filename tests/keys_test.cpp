// What callers' keyboards send, turned into the door's keys: the decoder on
// its own, as a table of byte streams, and the four operations that take its
// keys, on a scripted line.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "support.h"

namespace trickleton::test {
namespace {

using namespace std::literals;

// In a stream, this stands for "no byte came within the wait after an ESC"
// (the key Ctrl-A is left out of the streams for it).
constexpr char kPause = '\x01';
// A cursor or function key among the bytes: outside 0-255.
constexpr int kCursor = 256;

// Each byte through its own feed(), as the console reads them; a kPause
// while an ESC waits is the wait running out. Keys come out as ints, so that
// a cursor key is told from every byte.
std::vector<int> decode(const std::string& stream) {
  KeyDecoder decoder;
  std::vector<int> keys;
  const auto take = [&](std::optional<Key> key) {
    if (key) keys.push_back(key->cursor ? kCursor : key->byte);
  };
  for (const char byte : stream) {
    if (byte == kPause) {
      if (decoder.escape_pending()) take(decoder.escape_alone());
      continue;
    }
    take(decoder.feed(static_cast<unsigned char>(byte)));
    while (const std::optional<unsigned char> held = decoder.take_held()) take(decoder.feed(*held));
  }
  return keys;
}

std::vector<int> keys_of(const std::string& bytes) {
  std::vector<int> keys;
  for (const char byte : bytes) keys.push_back(static_cast<unsigned char>(byte));
  return keys;
}

TEST(KeyDecoder, KeyboardsBytesBecomeTheDoorsKeys) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"plain keys pass as they are, 0 to 255 but 27 and 127",
       "aZ 9\x02\x08\x0e\x18\x1f\x80\xfe\xff"s, keys_of("aZ 9\x02\x08\x0e\x18\x1f\x80\xfe\xff"s)},
      {"DEL is Backspace", "ab\x7f\x7f"s, keys_of("ab\b\b")},
      {"bare CR is Enter at once", "12\r"s, keys_of("12\r")},
      {"CR NUL is one Enter",
       "1\r\0"
       "2"s,
       keys_of("1\r2")},
      {"CR LF is one Enter", "1\r\n2"s, keys_of("1\r2")},
      {"only one byte after each CR is dropped", "\r\n\n\r\0\0"s, keys_of("\r\n\r\0"s)},
      {"CR CR LF: two Enters", "\r\r\n"s, keys_of("\r\r")},
      {"a lone LF and a NUL elsewhere are keys", "\na\0\x0e"s, keys_of("\na\0\x0e"s)},
      {"after CR any other byte is a key", "\ra\r\x7f\r "s, keys_of("\ra\r\b\r ")},
      {"arrow keys", "\x1b[A\x1b[B\x1b[C\x1b[D"s, {kCursor, kCursor, kCursor, kCursor}},
      {"application cursor and F1 to F4: ESC O and one byte, even an ESC",
       "\x1bOA\x1bOP\x1bOS\x1bO\x1b"s,
       {kCursor, kCursor, kCursor, kCursor}},
      {"parameters and intermediates belong to the sequence",
       "\x1b[11~\x1b[1;5C\x1b[?25h\x1b[ q"s,
       {kCursor, kCursor, kCursor, kCursor}},
      {"a final byte outside 0x40-0x7E still ends the sequence", "\x1b[2\r\n"s, {kCursor, '\n'}},
      {"the 16th byte after [ ends the sequence whatever it is",
       "\x1b[" + std::string(15, '1') + "9x",
       {kCursor, 'x'}},
      {"a 17th byte is a key of its own", "\x1b[" + std::string(16, ';') + "~", {kCursor, '~'}},
      {"ESC and another byte: the ESC is a key, the byte is read as usual",
       "\x1bx\x1b\x7f\x1b\r\n"s, keys_of("\x1bx\x1b\b\x1b\r")},
      {"ESC ESC [ A: the first is a key, the second starts afresh", "\x1b\x1b[A"s, {27, kCursor}},
      {"ESC with nothing after it within the wait is a key", "\x1b\x01[A"s, keys_of("\x1b[A")},
      {"once [ has come, no wait ends the sequence",
       "\x1b[\x01\x01"
       "1\x01~z"s,
       {kCursor, 'z'}},
      {"a sequence's bytes are no Enter's partner", "\r\x1b[A\n"s, {'\r', kCursor, '\n'}},
      {"the byte after CR starts a sequence as usual", "\r\x1b[B"s, {'\r', kCursor}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.stream), c.keys);
  }
}

// The keyboard's rules as the four operations see them, on a line whose keys
// are all there at once (every ESC has its next byte, if any, at hand).
TEST(KeyboardOnTheLine, LineEditorTakesDelAsBackspaceAndIgnoresCursorKeys) {
  struct Case {
    const char* name;
    std::string keys;
    std::string shown;
    std::string stored;
  };
  const std::string erase = "\b \b";
  const Case cases[] = {
      {"DEL erases, the byte stays behind the terminator", "abc\x7f\r", "abc" + erase + "\r\n",
       "ab\0"s},
      {"DEL at an empty line writes nothing",
       "\x7f"
       "a\r"s,
       "a\r\n", "a\0"s},
      {"arrows and function keys are neither stored nor echoed",
       "a\x1b[Db\x1bOP\x1b[11~\x1b[1;5Cc\r"s, "abc\r\n", "abc\0"s},
      {"a lone ESC is a control key, ignored",
       "a\x1b"
       "b\r"s,
       "ab\r\n", "ab\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console(c.keys);
    char buffer[16] = {};
    read_line(console, buffer, 10, true);
    console.flush();
    EXPECT_EQ(console.output(), c.shown);
    EXPECT_EQ(std::string(buffer, c.stored.size()), c.stored);
  }
}

TEST(KeyboardOnTheLine, MenuRefusesCursorKeysAndTheNulOfAnEnter) {
  struct Case {
    const char* name;
    std::string keys;
    unsigned char chosen;
  };
  const Case cases[] = {
      {"Down arrow selects nothing, not P", "\x1b[Bq", 'Q'},
      {"F1 selects nothing", "\x1bOPd", 'D'},
      {"the NUL of CR NUL is no key", "\r\0d"s, 'D'},
      {"Backspace as DEL is refused like Backspace",
       "\x7f"
       "a"s,
       'A'},
      {"a lone ESC is refused and the key after it counts", "\x1bw", 'W'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console(c.keys);
    EXPECT_EQ(choose_key(console, "QIPBWAD"), c.chosen);
    console.flush();
    EXPECT_EQ(console.output(), std::string(1, static_cast<char>(c.chosen)) + "\r\n");
    EXPECT_EQ(console.keys_left(), 0u);
  }
}

TEST(KeyboardOnTheLine, PauseTakesAWholeSequenceOrAnEnterAsOneKey) {
  struct Case {
    const char* name;
    std::string keys;
  };
  // Each is followed by q, the key that must come next.
  const Case cases[] = {
      {"arrow key", "\x1b[Aq"}, {"function key", "\x1b[15~q"}, {"CR LF", "\r\nq"},
      {"CR NUL", "\r\0q"s},     {"a lone ESC", "\x1bq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptConsole console(c.keys);
    press_a_key(console);
    EXPECT_EQ(console.read_key(), Key{'q'});
    EXPECT_EQ(console.keys_left(), 0u);
  }
}

// After an enter's CR the pause that follows must not take the LF: the
// caller would never see what the pause holds on the screen.
TEST(KeyboardOnTheLine, TheLfOfAnEnterIsNotThePauseAfterIt) {
  ScriptConsole console("7\r\nk");
  char entry[3] = {};
  read_line(console, entry, 2, false);
  press_a_key(console);
  EXPECT_EQ(console.keys_left(), 0u);
}

TEST(KeyboardOnTheLine, InputEndingAroundAnEscape) {
  {
    SCOPED_TRACE("an ESC that input ends right after is a key, then the end");
    ScriptConsole console("\x1b");
    EXPECT_EQ(console.read_key(), Key{27});
    EXPECT_EQ(console.read_key(), std::nullopt);
  }
  {
    SCOPED_TRACE("input that ends inside a sequence ends there, with no key");
    ScriptConsole console("ab\x1b[1;");
    char buffer[8] = {};
    read_line(console, buffer, 5, true);
    EXPECT_TRUE(console.ended());
    EXPECT_STREQ(buffer, "ab");
  }
}

}  // namespace
}  // namespace trickleton::test
