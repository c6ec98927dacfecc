#include "game/high_score.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/format.h"
#include "console/text.h"
#include "game/caller.h"
#include "platform/file_lookup.h"
#include "platform/files.h"
#include "platform/line.h"

namespace trickleton {

namespace {

using Image = std::array<unsigned char, kRecordBytes>;
constexpr std::size_t kCommentOffset = 2;
constexpr std::size_t kHolderOffset = kCommentOffset + 160;
constexpr int kMaxCommentChars = 159;
constexpr std::size_t kMaxHolderChars = 39;

Image to_image(const HighScoreRecord& record) {
  Image image;  // every byte is one of the three fields' own
  const auto score = static_cast<std::uint16_t>(record.score);
  image[0] = static_cast<unsigned char>(score & 0xff);
  image[1] = static_cast<unsigned char>(score >> 8);
  std::memcpy(image.data() + kCommentOffset, record.comment.data(), record.comment.size());
  std::memcpy(image.data() + kHolderOffset, record.holder.data(), record.holder.size());
  return image;
}

void from_image(const Image& image, HighScoreRecord& record) {
  record.score = static_cast<std::int16_t>(image[0] | (image[1] << 8));
  std::memcpy(record.comment.data(), image.data() + kCommentOffset, record.comment.size());
  std::memcpy(record.holder.data(), image.data() + kHolderOffset, record.holder.size());
}

using platform::File;

bool read_file_form(File file, HighScoreRecord& record) {
  unsigned char bytes[kMaxFileFormBytes];
  std::size_t count = 0;
  if (!platform::read_from_start(file, bytes, sizeof bytes, count)) return false;
  decode_record(bytes, count, record);
  return true;
}

// Always from the start of the file and never shortening it: whatever lies
// behind the record stays there.
bool write_file_form(File file, const HighScoreRecord& record) {
  unsigned char bytes[kMaxFileFormBytes];
  return platform::write_at_start(file, bytes, encode_record(record, bytes));
}

// Other doors hold the lock only while they read or write the record, so
// the wait is short; but a door whose caller has gone is killed by the BBS a
// few seconds after the hang-up, so it waits at most two seconds more and
// then gives up. Returns false only then. A filesystem that cannot lock
// leaves the door as it would be on a single node.
bool lock(File file, platform::Lock kind, const Console& console) {
  constexpr long kMaxPauseMs = 50;
  constexpr long kHurriedMs = 2000;
  long pause_ms = 1;
  long hurried_ms = 0;
  while (platform::try_lock(file, kind) == platform::LockTry::busy) {
    if (console.caller_gone()) {
      if (hurried_ms >= kHurriedMs) return false;
      hurried_ms += pause_ms;
    }
    // Counted rather than timed: a faked clock must not stretch the wait.
    platform::pause_ms(pause_ms);
    if (pause_ms < kMaxPauseMs) pause_ms *= 2;
  }
  return true;
}

// Reads the record under the shared lock and closes the file; returns 0, or
// why it could not be read.
platform::Error read_shared(File file, HighScoreRecord& record, const Console& console) {
  lock(file, platform::Lock::shared, console);  // a caller who has gone sees nothing of it anyway
  const platform::Error error = read_file_form(file, record) ? 0 : platform::last_error();
  platform::close_file(file);
  return error;
}

// The sysop hears once per run that the record could not be stored; the
// caller's screens stay as they are.
void tell_sysop(RecordBook& book, const char* what, const char* name, platform::Error error) {
  if (book.store_failure_told) return;
  book.store_failure_told = true;
  // The file is best.trk to the sysop, even when an old install's BEST.TRK
  // is what the door found.
  const bool other_name = std::strcmp(name, kHighScoreFile) != 0;
  char line[512];
  const std::size_t length =
      format_text(line, sizeof line, "trickleton: %s %s%s%s%s: %s\n"_text, what, kHighScoreFile,
                  other_name ? " (found as " : "", other_name ? name : "", other_name ? ")" : "",
                  platform::error_text(error));
  platform::write_standard_error(line, length);
}

// Makes a new best.trk that other nodes only ever see whole, which fails
// harmlessly if another node got there first. Returns 0 or the error.
platform::Error create_file(const HighScoreRecord& record, const Console& console) {
  unsigned char bytes[kMaxFileFormBytes];
  const platform::Error made =
      platform::create_whole(kHighScoreFile, bytes, encode_record(record, bytes));
  if (made != platform::kCannotCreateWhole) return made;
  // A filesystem that cannot: create in place instead, under the lock.
  const File file = platform::create_new(kHighScoreFile);
  if (file == platform::kNoFile) return platform::last_error();
  const platform::Error result =
      lock(file, platform::Lock::exclusive, console) && write_file_form(file, record)
          ? 0
          : platform::last_error();
  platform::close_file(file);
  return result;
}

// Opens the record for this step, creating it when missing. Returns -1 when
// nothing can be read; `record` then holds what it held, or the default.
File open_record(const char* name, RecordBook& book, const Console& console) {
  const File file = platform::open_file(name, platform::Access::read_write);
  if (file != platform::kNoFile) return file;
  const platform::Error error = platform::last_error();
  set_default_record(book.record);
  if (!platform::is_missing(error)) {
    // It exists but will not open for writing: still show what it holds.
    return platform::open_file(name, platform::Access::read_only);
  }
  const platform::Error created = create_file(book.record, console);
  book.leftovers_swept |= created == 0;  // creating it cleared them
  if (created != 0 && !platform::is_taken(created))
    tell_sysop(book, "cannot create", kHighScoreFile, created);
  return platform::open_file(name, platform::Access::read_write);
}

// Stores the in-memory record unless another node has meanwhile stored one at
// least as high: under the exclusive lock the file must still hold what this
// step read, or a lower score than ours. True when the record went in.
bool write_back(const char* name, RecordBook& book, const HighScoreRecord& as_read,
                const Console& console) {
  const File file = platform::open_file(name, platform::Access::read_write);
  if (file == platform::kNoFile) {
    tell_sysop(book, "cannot store the record in", name, platform::last_error());
    return false;
  }
  if (!lock(file, platform::Lock::exclusive, console)) {
    tell_sysop(book, "cannot store the record in", name, platform::lock_busy_error());
    platform::close_file(file);
    return false;
  }
  HighScoreRecord stored = as_read;
  const bool readable = read_file_form(file, stored);
  bool written = false;
  std::int64_t stored_at = -1;
  if (!readable || stored == as_read || stored.score < book.record.score) {
    // A new record reaches the disk before other nodes may read it.
    const bool stored_new = !(stored == book.record);
    written = write_file_form(file, book.record) && (!stored_new || platform::sync_data(file));
    if (!written) tell_sysop(book, "cannot store the record in", name, platform::last_error());
    if (written && stored_new) stored_at = platform::written_at(file);
  }
  platform::close_file(file);  // drops the lock
  // A door that stores a record clears what killed doors left of best.trk's
  // creation, as one that creates it does: a directory whose best.trk is there
  // sees no creation for a long while.
  if (stored_at >= 0 && !book.leftovers_swept) {
    platform::remove_leftovers(kHighScoreFile, stored_at);
    book.leftovers_swept = true;
  }
  return written;
}

// Texts go in place (copy_text): a shorter text leaves the tail of a longer one
// behind its terminator, and that tail is part of the stored record.
void claim(HighScoreRecord& record, const Caller& caller, std::int16_t distance) {
  copy_text(record.holder, record_name(caller));
  record.score = distance;
}

}  // namespace

std::size_t encode_record(const HighScoreRecord& record, unsigned char* out) {
  const Image image = to_image(record);
  return crlf_copy(reinterpret_cast<const char*>(image.data()), image.size(),
                   reinterpret_cast<char*>(out));
}

void decode_record(const unsigned char* bytes, std::size_t count, HighScoreRecord& record) {
  Image image = to_image(record);
  std::size_t in = 0;
  std::size_t out = 0;
  while (out < image.size() && in < count) {
    const std::size_t room = std::min(image.size() - out, count - in);
    const auto* cr = static_cast<const unsigned char*>(std::memchr(bytes + in, '\r', room));
    const std::size_t run = cr ? static_cast<std::size_t>(cr - (bytes + in)) : room;
    std::memcpy(image.data() + out, bytes + in, run);
    out += run;
    in += run;
    if (cr == nullptr) break;
    // Only the pair 13 10 stands for a 10; a lone 13, or a 26, is itself.
    if (in + 1 < count && bytes[in + 1] == '\n') ++in;
    image[out++] = bytes[in++];
  }
  from_image(image, record);
}

std::string_view record_name(const Caller& caller) {
  return first_bytes(field_text(caller.name), kMaxHolderChars);
}

void set_default_record(HighScoreRecord& record) {
  record.score = 10;
  copy_text(record.comment, "Noone has beat the high score yet.");
  copy_text(record.holder, "Zanthor");
}

// Never inlined: the file work's buffers take stack only during the step,
// not in the frames that last the whole call.
[[gnu::noinline]] void record_step(Console& console, const Caller& caller, RecordBook& book,
                                   std::int16_t distance) {
  const FileName name = find_file(kHighScoreFile);
  HighScoreRecord& record = book.record;
  if (const File file = open_record(name.data(), book, console); file != platform::kNoFile)
    read_shared(file, record, console);
  const HighScoreRecord as_read = record;
  if (distance > book.best_distance) book.best_distance = distance;

  if (distance > record.score) {
    console.put(
        "\n\nYou Got The High Score!\n\n"
        "Please Enter A Comment:\n"_screen);
    read_line(console, record.comment.data(), kMaxCommentChars, true);
    claim(record, caller, distance);
  }
  console.put("\n\n"_screen);
  show_record(console, record);
  const bool stored = write_back(name.data(), book, as_read, console);
  if (distance > as_read.score) book.claim_stored |= stored;
}

void show_record(Console& console, const HighScoreRecord& record) {
  // A damaged or foreign file may lack a terminator: the field's end ends it.
  console.put("Current High Score : \n"_screen);
  console.print("%s pissing in at %i meters!\n\n"_screen, field_text(record.holder), record.score);
  console.print("He had This to say about his victory:\n%s\n"_screen, field_text(record.comment));
}

int read_record_as_shown(const Console& console, HighScoreRecord& record, FileName& found_as) {
  found_as = find_file(kHighScoreFile);
  const File file = platform::open_file(found_as.data(), platform::Access::read_only);
  return file == platform::kNoFile ? platform::last_error() : read_shared(file, record, console);
}

void show_bulletin(Console& console) {
  FileName name;
  RecordBook book;  // all zeros, as at a call's first attempt
  const platform::Error error = read_record_as_shown(console, book.record, name);
  if (error != 0) {
    set_default_record(book.record);
    if (!platform::is_missing(error)) tell_sysop(book, "cannot read", name.data(), error);
  }
  show_record(console, book.record);
}

}  // namespace trickleton
