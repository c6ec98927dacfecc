// The telnet side of a socket door: the BBS has already negotiated the session
// with the caller's client, so the door only has to read through the commands
// the client may still send, and escape its own 255s.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>

namespace trickleton {

// How the door speaks on a socket that the BBS hands over.
enum class SocketMode {
  telnet,  // the caller's own telnet connection
  raw,     // a board that does the telnet work itself: bytes as on a pipe
};

// Bytes off the line in, the caller's keys out; no I/O, one byte at a time,
// so that keys typed ahead stay in the socket for the BBS.
class TelnetDecoder {
 public:
  // The key that `byte` completes, or nothing when it belongs to a command
  // or is the NUL or LF that a client sends after CR.
  std::optional<unsigned char> feed(unsigned char byte);

 private:
  enum class State { data, after_cr, command, option, subnegotiation, subnegotiation_iac };
  State state_ = State::data;
};

// Whether the bytes hold a 255, which telnet would take for a command.
inline bool holds_iac(const char* bytes, std::size_t count) {
  return std::memchr(bytes, 255, count) != nullptr;
}

// Copies `count` bytes to `out` with each 255 doubled; returns the length
// (at most twice `count`).
std::size_t escape_iac(const char* bytes, std::size_t count, char* out);

}  // namespace trickleton
