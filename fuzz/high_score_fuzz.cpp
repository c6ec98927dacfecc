// best.trk is shared by every node and may hold anything an old install or a
// crash left there. Reading any bytes must give a record; writing that record
// and reading it back must give it again, whatever stands behind it in a file
// that is never shortened.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game/high_score.h"

namespace {

using trickleton::HighScoreRecord;
using trickleton::kMaxFileFormBytes;
using trickleton::kRecordBytes;
using Image = std::array<unsigned char, kRecordBytes>;

// The 202 record bytes in file order.
Image image_of(const HighScoreRecord& record) {
  Image image{};
  const auto score = static_cast<std::uint16_t>(record.score);
  image[0] = static_cast<unsigned char>(score & 0xff);
  image[1] = static_cast<unsigned char>(score >> 8);
  std::memcpy(&image[2], record.comment.data(), record.comment.size());
  std::memcpy(&image[162], record.holder.data(), record.holder.size());
  return image;
}

HighScoreRecord filled(unsigned char seed) {
  HighScoreRecord record;
  record.score = static_cast<std::int16_t>(seed * 257);
  for (std::size_t i = 0; i < record.comment.size(); ++i)
    record.comment[i] = static_cast<char>(seed + 3 * i);
  for (std::size_t i = 0; i < record.holder.size(); ++i)
    record.holder[i] = static_cast<char>(seed + 5 * i);
  return record;
}

// The record bytes the file form supplies, read the long way round: the pair
// 13 10 is one 10, every other byte is itself, and nothing past 202.
std::vector<unsigned char> record_bytes(const unsigned char* bytes, std::size_t count) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < count && out.size() < kRecordBytes; ++i) {
    if (bytes[i] == 13 && i + 1 < count && bytes[i + 1] == 10) ++i;
    out.push_back(bytes[i]);
  }
  return out;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "high-score invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks what the in-memory record held before the read.
  const unsigned char seed = size > 0 ? data[0] : 0;
  HighScoreRecord before = filled(seed);
  HighScoreRecord record = before;
  trickleton::decode_record(data, size, record);

  // Bytes the file supplies replace the record's; the rest keep their value.
  Image expected = image_of(before);
  const std::vector<unsigned char> supplied = record_bytes(data, size);
  std::copy(supplied.begin(), supplied.end(), expected.begin());
  if (image_of(record) != expected) fail("decoded record differs from the file's bytes");

  // The file form fits the largest buffer the door keeps for it, and each 10
  // costs exactly one byte more.
  auto encoded = std::make_unique<unsigned char[]>(kMaxFileFormBytes);
  const std::size_t length = trickleton::encode_record(record, encoded.get());
  std::size_t tens = 0;
  for (const unsigned char byte : expected) tens += byte == 10;
  if (length != kRecordBytes + tens) fail("encoded length is not 202 plus one per byte 10");

  HighScoreRecord again = filled(static_cast<unsigned char>(~seed));
  trickleton::decode_record(encoded.get(), length, again);
  if (!(again == record)) fail("record does not survive being written and read back");

  // Rewritten over a longer file, the old tail stays behind the record and is
  // ignored, with one exception the file form cannot avoid: a record ending in
  // 13 followed by an old 10 reads that last byte as 10.
  std::vector<unsigned char> file(encoded.get(), encoded.get() + length);
  file.insert(file.end(), data, data + size);
  HighScoreRecord over_old = filled(static_cast<unsigned char>(seed ^ 0x55));
  trickleton::decode_record(file.data(), file.size(), over_old);
  Image reread = image_of(record);
  if (reread[kRecordBytes - 1] == 13 && size > 0 && data[0] == 10) reread[kRecordBytes - 1] = 10;
  if (image_of(over_old) != reread) fail("old bytes behind the record changed it");
  return 0;
}
