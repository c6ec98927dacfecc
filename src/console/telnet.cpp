#include "console/telnet.h"

#include <cstring>

namespace trickleton {

namespace {
constexpr unsigned char kIac = 255;
constexpr unsigned char kSubnegotiation = 250;
constexpr unsigned char kSubnegotiationEnd = 240;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO and DONT run to 254
constexpr unsigned char kCr = 13;
}  // namespace

std::optional<unsigned char> TelnetDecoder::feed(unsigned char byte) {
  switch (state_) {
    case State::after_cr:
      // Enter is CR NUL or CR LF from a client in NVT mode, a bare CR in
      // binary mode; the CR has acted already, its partner is no key.
      state_ = State::data;
      if (byte == 0 || byte == '\n') return std::nullopt;
      [[fallthrough]];
    case State::data:
      if (byte == kIac) {
        state_ = State::command;
        return std::nullopt;
      }
      if (byte == kCr) state_ = State::after_cr;
      return byte;
    case State::command:
      state_ = State::data;
      if (byte == kIac) return kIac;  // IAC IAC is the key 255
      if (byte >= kWill) state_ = State::option;
      if (byte == kSubnegotiation) state_ = State::subnegotiation;
      return std::nullopt;
    case State::option: state_ = State::data; return std::nullopt;
    case State::subnegotiation:
      if (byte == kIac) state_ = State::subnegotiation_iac;
      return std::nullopt;
    case State::subnegotiation_iac:
      state_ = byte == kSubnegotiationEnd ? State::data : State::subnegotiation;
      return std::nullopt;
  }
  return std::nullopt;
}

std::size_t escape_iac(const char* bytes, std::size_t count, char* out) {
  std::size_t length = 0;
  while (count > 0) {
    const auto* iac = static_cast<const char*>(std::memchr(bytes, static_cast<char>(kIac), count));
    const std::size_t run = iac ? static_cast<std::size_t>(iac - bytes) + 1 : count;
    std::memcpy(out + length, bytes, run);
    length += run;
    if (iac) out[length++] = static_cast<char>(kIac);
    bytes += run;
    count -= run;
  }
  return length;
}

}  // namespace trickleton
