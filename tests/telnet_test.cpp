// The telnet side of the socket line: what a caller's client may send between
// and around its keys, and the door's 255s going out.
#include "console/telnet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"

namespace trickleton::test {
namespace {

using namespace std::literals;

// Each byte through its own feed(), as the socket console reads them: one
// byte per read, the decoder's state carried from one call to the next.
std::string decode(TelnetDecoder& decoder, const std::string& bytes) {
  std::string keys;
  for (const char byte : bytes) {
    if (const auto key = decoder.feed(static_cast<unsigned char>(byte)))
      keys += static_cast<char>(*key);
  }
  return keys;
}

// A row whose keys end on its last byte shows that the key came out on the
// byte that completes it, without waiting for one more.
TEST(TelnetDecoder, CommandsDropOutAndKeysComeThrough) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string keys;
  };
  const Case cases[] = {
      {"plain keys, 0 to 254, pass as they are", "a Z~\x01\x08\x18\xfe\x80\xfa\xf0\x0e"s,
       "a Z~\x01\x08\x18\xfe\x80\xfa\xf0\x0e"s},
      {"NUL and LF not after a CR are keys", "a\0b\nc"s, "a\0b\nc"s},
      {"IAC IAC is the key 255, at once", "x\xff\xff"s, "x\xff"s},
      {"two escaped 255s in a row", "\xff\xff\xff\xff"s, "\xff\xff"s},
      {"IAC WILL, WONT, DO, DONT take one more byte",
       "a\xff\xfb\x01"
       "b\xff\xfc\x03"
       "c\xff\xfd\x18"
       "d\xff\xfe\x1f"
       "e"s,
       "abcde"},
      {"the option byte may be anything, even 255 or CR",
       "\xff\xfd\xff"
       "a\xff\xfb\r"
       "b\xff\xfe\0c"s,
       "abc"},
      {"a subnegotiation is dropped whole",
       "a\xff\xfa\x18\x00xterm\xff\xf0"
       "b"s,
       "ab"},
      {"window size with a width of 255 sent as IAC IAC inside SB",
       "a\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0"
       "b"s,
       "ab"},
      {"SE without IAC, CR and LF inside SB are data of the SB", "\xff\xfa\x18\xf0\r\n\0\xff\xf0q"s,
       "q"},
      {"IAC IAC IAC SE: an escaped 255, then the end", "\xff\xfa\x18\xff\xff\xff\xf0z"s, "z"},
      {"IAC with any other command drops both bytes",
       "\xff\xf1"
       "a\xff\xf6"
       "b\xff\xf9"
       "c\xff\xf0"
       "d\xff"
       "ae\xff\r"s,
       "abcde"},
      {"a command at the end of the input leaves no key", "k\xff\xfd"s, "k"},
      {"bare CR is 13 at once", "ab\r"s, "ab\r"},
      {"CR NUL is one Enter",
       "1\r\0"
       "2"s,
       "1\r2"},
      {"CR LF is one Enter", "1\r\n2"s, "1\r2"},
      {"after CR any other byte is a key", "\ra\r \r\x7f"s, "\ra\r \r\x7f"s},
      {"CR CR is two Enters", "\r\r"s, "\r\r"},
      {"CR CR NUL: the NUL goes with the second CR", "\r\r\0"s, "\r\r"},
      {"only the one byte after CR is dropped", "\r\0\0\r\n\n"s, "\r\0\r\n"s},
      {"a command right after CR, then its NUL is a key", "\r\xff\xf1\0"s, "\r\0"s},
      {"IAC IAC right after CR is 255", "\r\xff\xff"s, "\r\xff"s},
      {"negotiation between the keys of a whole answer",
       "4\xff\xfb\x1f"
       "0\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\r\0"s,
       "40\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetDecoder decoder;
    EXPECT_EQ(decode(decoder, c.bytes), c.keys);
  }
}

// The state lives in the decoder between key reads: a command or an Enter's
// second byte that arrives with the next read is still recognised there.
TEST(TelnetDecoder, StateCarriesFromOneReadToTheNext) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> keys;  // after each read
  };
  const Case cases[] = {
      {"Enter split over two reads", {"\r", "\0x"s}, {"\r", "x"}},
      {"CR LF split, then a bare CR and a key", {"a\r", "\n", "\r", "b"}, {"a\r", "", "\r", "b"}},
      {"IAC alone, then IAC", {"\xff", "\xff"}, {"", "\xff"}},
      {"IAC DO, then its option",
       {"\xff\xfd",
        "\x01"
        "a"},
       {"", "a"}},
      {"subnegotiation over three reads",
       {"\xff\xfa", "\x18\x00xt\xff"s,
        "\xf0"
        "q"},
       {"", "", "q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetDecoder decoder;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(decode(decoder, c.reads[i]), c.keys[i]) << "read " << i;
    }
  }
}

TEST(EscapeIac, DoublesEvery255AndNothingElse) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing", "", ""},
      {"no 255", "\f\r\nHi\0\xfe\xfd\xfb\x80"s, "\f\r\nHi\0\xfe\xfd\xfb\x80"s},
      {"a lone 255", "\xff", "\xff\xff"},
      {"255 first, inside and last",
       "\xff"
       "a\xff\xff"
       "b\xff"s,
       "\xff\xff"
       "a\xff\xff\xff\xff"
       "b\xff\xff"s},
      {"a comment line with 255", "Caf\xff!\r\n"s, "Caf\xff\xff!\r\n"s},
      {"a whole pending screen of 255", std::string(8192, '\xff'), std::string(16384, '\xff')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the room the console gives: twice the bytes, nothing more.
    std::vector<char> out(2 * c.bytes.size());
    const std::size_t length = escape_iac(c.bytes.data(), c.bytes.size(), out.data());
    ASSERT_LE(length, out.size());
    EXPECT_EQ(std::string(out.data(), length), c.sent);
  }
}

// A caller's telnet connection as the console sees it: the client's bytes
// one per read, each read's wait noted, and every send kept.
class TelnetLine final : public Console {
 public:
  explicit TelnetLine(std::string bytes) : bytes_(std::move(bytes)) { speak_telnet(); }
  std::string sent;
  std::string waits;  // per read: 'k' began a key wait, '.' went on with one

 protected:
  LineByte read_byte(ByteWait wait) override {
    waits += wait.new_key ? 'k' : '.';
    if (next_ == bytes_.size()) return {LineByte::Status::ended};
    return {LineByte::Status::byte, static_cast<unsigned char>(bytes_[next_++])};
  }
  bool send(const char* bytes, std::size_t count) override {
    sent.append(bytes, count);
    return true;
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

// The console over a telnet line: commands and the partner of a CR are no
// keys, a cursor key's sequence is one key, and the idle wait begins once per
// key, at the first read for it, whatever else comes before the key.
TEST(TelnetConsole, KeysComeThroughTheCommandsAndEachKeyIsOneWait) {
  TelnetLine line(
      "\xff\xfb\x1f"
      "a\r\0"
      "\xff\xf1\x1b[A"
      "\xff\xff"s);
  std::vector<Key> keys;
  while (const std::optional<Key> key = line.read_key()) keys.push_back(*key);
  const std::vector<Key> expected{Key{'a'}, Key{13}, Key{0, true}, Key{255}};
  EXPECT_EQ(keys, expected);
  // a: its commands and itself; Enter: its CR; the cursor key: the NUL
  // after the CR, a NOP and its three bytes; 255: IAC IAC; then the end.
  EXPECT_EQ(line.waits,
            "k..."
            "k"
            "k....."
            "k."
            "k");
}

TEST(TelnetConsole, The255sTheDoorSendsGoOutDoubled) {
  TelnetLine line("");
  line.put("Caf\xff!\n");
  line.flush();
  line.put("plain");
  line.flush();
  EXPECT_EQ(line.sent, "Caf\xff\xff!\r\nplain");
}

}  // namespace
}  // namespace trickleton::test
