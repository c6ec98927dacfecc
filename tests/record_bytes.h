// The high-score record spelled out byte by byte, for the tests of best.trk.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/high_score.h"

namespace trickleton::test {

inline constexpr const char* kDefaultComment = "Noone has beat the high score yet.";

// `text` padded with zero bytes (or cut) to `size` bytes.
inline std::string field(std::string text, std::size_t size) {
  text.resize(size, '\0');
  return text;
}

// The 202 record bytes: score low byte first, 160 of comment, 40 of holder.
inline std::string image(int score, const std::string& comment, const std::string& holder) {
  const auto value = static_cast<std::uint16_t>(score);
  std::string bytes;
  bytes += static_cast<char>(value & 0xff);
  bytes += static_cast<char>(value >> 8);
  return bytes + field(comment, 160) + field(holder, 40);
}

inline HighScoreRecord record_of(const std::string& image) {
  HighScoreRecord record;
  const auto low = static_cast<unsigned char>(image.at(0));
  const auto high = static_cast<unsigned char>(image.at(1));
  record.score = static_cast<std::int16_t>(low | (high << 8));
  std::memcpy(record.comment.data(), image.data() + 2, 160);
  std::memcpy(record.holder.data(), image.data() + 162, 40);
  return record;
}

inline std::string image_of(const HighScoreRecord& record) {
  std::string comment(record.comment.data(), record.comment.size());
  std::string holder(record.holder.data(), record.holder.size());
  return image(record.score, comment, holder);
}

inline std::string file_form(const HighScoreRecord& record) {
  unsigned char bytes[kMaxFileFormBytes];
  const std::size_t count = encode_record(record, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), count);
}

// What a reader of `bytes` gets, starting from an all-zero record.
inline HighScoreRecord read_record(const std::string& bytes) {
  HighScoreRecord record;
  decode_record(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), record);
  return record;
}

// A text field up to its terminator, or all of it when there is none.
template <std::size_t N>
std::string text_of(const std::array<char, N>& text) {
  return std::string(text.data(), strnlen(text.data(), N));
}

template <std::size_t N>
bool terminated(const std::array<char, N>& text) {
  return std::memchr(text.data(), '\0', N) != nullptr;
}

}  // namespace trickleton::test
