#include "console/console.h"

#include <cstring>

#include "console/format.h"

namespace trickleton {

namespace {
constexpr std::string_view kIdleLine = "\n\nNo key for too long: back to the BBS.\n";
}  // namespace

int Console::read_key() {
  if (ended_) end_input();
  flush();
  const int key = next_decoded_key();
  if (key == kIdleTooLong) {
    // Ended like a hang-up, but the caller may still be there to read why.
    idled_out_ = true;
    put(kIdleLine);
    flush();
    end_input();
  }
  if (key < 0) end_input();
  return key;
}

int Console::next_decoded_key() {
  for (;;) {
    if (line_end_ < 0) return line_end_;
    if (keys_.has_held()) {
      if (const int key = keys_.feed(keys_.take_held()); key != KeyDecoder::kNoKey) return key;
      continue;
    }
    const bool after_escape = keys_.escape_pending();
    const int byte = after_escape ? next_key_within(KeyDecoder::kEscapeWaitMs) : next_key();
    if (byte == kNoKeyYet) return keys_.escape_alone();
    if (byte < 0) {
      if (!after_escape) {
        keys_.drop_sequence();  // an unfinished sequence is no key
        return byte;
      }
      line_end_ = byte;  // the ESC that input ended right after is a key
      return keys_.escape_alone();
    }
    if (const int key = keys_.feed(static_cast<unsigned char>(byte)); key != KeyDecoder::kNoKey)
      return key;
  }
}

void Console::put(std::string_view text) {
  if (ended_) return;
  const char* from = text.data();
  std::size_t left = text.size();
  // Echoes and erasures are a few bytes: copied byte by byte they cost less
  // than a search would.
  constexpr std::size_t kShort = 8;
  if (left <= kShort && pending_.size() - used_ >= 2 * kShort) {
    char* to = pending_.data() + used_;
    for (; left > 0; --left) {
      const char c = *from++;
      if (c == '\n') *to++ = '\r';
      *to++ = c;
    }
    used_ = static_cast<std::size_t>(to - pending_.data());
    return;
  }
  // Runs between line feeds go in whole; each line feed leaves as CR LF.
  while (left > 0) {
    const auto* line_feed = static_cast<const char*>(std::memchr(from, '\n', left));
    const std::size_t run = line_feed ? static_cast<std::size_t>(line_feed - from) : left;
    append(from, run);
    if (line_feed == nullptr) return;
    append("\r\n", 2);
    from += run + 1;
    left -= run + 1;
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

void Console::put_padded(std::string_view value, int width, bool left, bool is_text) {
  const auto wanted = static_cast<std::size_t>(width);
  const std::size_t padding = value.size() < wanted ? wanted - value.size() : 0;
  if (padding > 0 && !left) append_spaces(padding);
  if (is_text) {
    put(value);
  } else {
    append(value.data(), value.size());
  }
  if (padding > 0 && left) append_spaces(padding);
}

void Console::end_input() {
  ended_ = true;
  used_ = 0;
  throw InputEnded{};
}

}  // namespace trickleton
