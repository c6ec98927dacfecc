#include "console/console.h"

#include <algorithm>
#include <cstring>

namespace trickleton {

namespace {
constexpr auto kIdleLine = "\n\nNo key for too long: back to the BBS.\n"_screen;
}  // namespace

std::optional<Key> Console::read_key() {
  using Status = LineByte::Status;
  flush();
  if (ended_) return std::nullopt;
  ByteWait wait;  // the first read of a key starts the idle wait
  for (;; wait.new_key = false) {
    Status end = line_end_;
    if (end == Status::byte) {
      if (const std::optional<unsigned char> held = keys_.take_held()) {
        if (const std::optional<Key> key = keys_.feed(*held)) return key;
        continue;
      }
      const bool after_escape = keys_.escape_pending();
      wait.ms = after_escape ? KeyDecoder::kEscapeWaitMs : -1;
      const LineByte read = next_byte(wait);
      if (read.status == Status::byte) {
        if (const std::optional<Key> key = keys_.feed(read.byte)) return key;
        continue;
      }
      if (read.status == Status::none_yet) return keys_.escape_alone();
      if (after_escape) {
        line_end_ = read.status;  // the ESC that input ended right after is a key
        return keys_.escape_alone();
      }
      keys_.drop_sequence();  // an unfinished sequence is no key
      end = read.status;
    }
    if (end == Status::idle_too_long) {
      // Ended like a hang-up, but the caller may still be there to read why.
      idled_out_ = true;
      put(kIdleLine);
      flush();
    }
    end_input();
    return std::nullopt;
  }
}

LineByte Console::next_byte(ByteWait wait) {
  for (;; wait.new_key = false) {
    LineByte read = read_byte(wait);
    if (!telnet_ || read.status != LineByte::Status::byte) return read;
    if (const std::optional<unsigned char> key = telnet_decoder_.feed(read.byte)) {
      read.byte = *key;
      return read;
    }
  }
}

bool Console::send_telnet(const char* bytes, std::size_t count) {
  // A stored comment may hold the byte 255, which telnet must double; the
  // output goes through the escaped copy only when it holds one.
  return holds_iac(bytes, count) ? send_escaped(bytes, count) : send(bytes, count);
}

bool Console::send_escaped(const char* bytes, std::size_t count) {
  // Static, not on the stack: only a call that sends a 255 touches it.
  static std::array<char, 2 * kMaxPending> escaped;
  return send(escaped.data(), escape_iac(bytes, count, escaped.data()));
}

void Console::put(std::string_view text) {
  while (!text.empty() && !ended_) {
    // Each byte may grow into two: a part is what fits in the room left.
    if (pending_.size() - used_ < 2) flush();
    const std::size_t part = std::min(text.size(), (pending_.size() - used_) / 2);
    used_ += crlf_copy(text.data(), part, pending_.data() + used_);
    text.remove_prefix(part);
  }
}

void Console::append_in_parts(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (used_ == pending_.size()) flush();
    const std::size_t room = pending_.size() - used_;
    const std::size_t part = count < room ? count : room;
    std::memcpy(pending_.data() + used_, bytes, part);
    used_ += part;
    bytes += part;
    count -= part;
  }
}

void Console::append_spaces_in_parts(std::size_t count) {
  static constexpr char kSpaces[] = "                                ";
  while (count > 0) {
    const std::size_t part = count < sizeof kSpaces - 1 ? count : sizeof kSpaces - 1;
    append(kSpaces, part);
    count -= part;
  }
}

void Console::end_input() {
  ended_ = true;
  used_ = 0;
}

}  // namespace trickleton
