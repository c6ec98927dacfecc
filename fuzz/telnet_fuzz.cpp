// The socket line's telnet decoder against what a caller's client may send.
// The fuzz input is read as a script: keys the caller types and, between
// them, the commands a client sends of its own accord (negotiations,
// subnegotiations, other commands), with each Enter in one of the forms a
// client uses (CR NUL, CR LF, a bare CR). The script is put on the line as
// the client would and decoded one byte per call, as the door reads it: the
// keys must come back exactly, each on the byte that completes it. The
// same bytes taken as they are, whatever they hold, must decode without a
// fault, and the door's 255s must go out doubled.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/telnet.h"

namespace {

using trickleton::TelnetDecoder;

constexpr unsigned char kIac = 255;
constexpr unsigned char kSubnegotiation = 250;
constexpr unsigned char kSubnegotiationEnd = 240;
constexpr unsigned char kWill = 251;  // then WONT, DO, DONT
constexpr unsigned char kCr = 13;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "telnet invariant broken: %s\n", what);
  std::abort();
}

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ == size_; }
  unsigned char next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The client's side: what it puts on the line, and where each key it meant
// is complete.
struct Client {
  std::string line;
  std::string keys;
  std::vector<std::size_t> key_ends;  // index in `line` of each key's last byte
  bool bare_cr_last = false;

  void key(unsigned char key, unsigned char enter_form) {
    // A NUL or LF right after a bare CR would read as that Enter's second
    // byte: a client sends such a CR as CR NUL.
    if (bare_cr_last && (key == 0 || key == '\n')) line += '\0';
    bare_cr_last = false;
    if (key == kIac) line += static_cast<char>(kIac);
    line += static_cast<char>(key);
    keys += static_cast<char>(key);
    key_ends.push_back(line.size() - 1);
    if (key != kCr) return;
    switch (enter_form % 3) {
      case 0: line += '\0'; break;
      case 1: line += '\n'; break;
      case 2: bare_cr_last = true; break;
    }
  }
  void command(std::initializer_list<unsigned char> bytes) {
    for (const unsigned char byte : bytes) line += static_cast<char>(byte);
    bare_cr_last = false;
  }
};

void round_trip(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  Client client;
  while (!script.done()) {
    switch (script.next() % 6) {
      case 0:
      case 1:
      case 2: {
        const unsigned char key = script.next();
        client.key(key, script.next());
        break;
      }
      case 3: {  // WILL, WONT, DO or DONT, and any option byte
        const unsigned char verb = static_cast<unsigned char>(kWill + script.next() % 4);
        client.command({kIac, verb, script.next()});
        break;
      }
      case 4: {  // a subnegotiation, its 255s doubled
        client.command({kIac, kSubnegotiation});
        for (int left = script.next() % 24; left > 0; --left) {
          const unsigned char byte = script.next();
          client.command({byte});
          if (byte == kIac) client.command({kIac});
        }
        client.command({kIac, kSubnegotiationEnd});
        break;
      }
      case 5:  // any other command: NOP, AYT, GA, a stray SE, ...
        client.command({kIac, static_cast<unsigned char>(script.next() % kSubnegotiation)});
        break;
    }
  }

  TelnetDecoder decoder;
  std::string keys;
  for (std::size_t i = 0; i < client.line.size(); ++i) {
    const auto key = decoder.feed(static_cast<unsigned char>(client.line[i]));
    if (!key) continue;
    if (keys.size() >= client.keys.size()) fail("a key the caller never typed");
    if (*key != static_cast<unsigned char>(client.keys[keys.size()])) fail("a different key");
    if (i != client.key_ends[keys.size()]) fail("a key that came late");
    keys += static_cast<char>(*key);
  }
  if (keys.size() != client.keys.size()) fail("a typed key went missing");
}

void any_bytes(const std::uint8_t* data, std::size_t size) {
  TelnetDecoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    // Every key is a byte by its type; what is checked is that no byte makes
    // the decoder misbehave.
    static_cast<void>(decoder.feed(data[i]));
  }

  // The door's output: twice the room at most, every 255 doubled.
  std::vector<char> out(2 * size);
  const std::size_t length =
      trickleton::escape_iac(reinterpret_cast<const char*>(data), size, out.data());
  std::size_t from = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (from >= length || static_cast<unsigned char>(out[from]) != data[i]) fail("escape_iac");
    ++from;
    if (data[i] == kIac && (from >= length || static_cast<unsigned char>(out[from++]) != kIac))
      fail("a 255 not doubled");
  }
  if (from != length) fail("escape_iac added bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  any_bytes(data, size);
  round_trip(data, size);
  return 0;
}
