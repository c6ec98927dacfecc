// One whole call, in process: any dropfile, any best.trk, any keys, and a line
// that may drop at any write. Whatever the caller does, the door must end when
// the keys run out, keep the 50 points whole, leave a best.trk that reads as a
// record and leave nothing else behind in the game's directory.
//
// Input: clock byte, flags, line byte, dropfile length (2 bytes, low first),
// best.trk length (2 bytes), the dropfile, best.trk, then the keys.
//   flags bits 0-1: 0 dropfile named on the command line, 1 chain.txt found
//                   with no argument, 2 CHAIN.TXT found with no argument,
//                   3 no dropfile anywhere
//   flags bits 2-3: 0 no best.trk, else best.trk, BEST.TRK or Best.trk
//   line byte: below 128 the line holds; else it drops at write (byte & 127) + 1
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "console/console.h"
#include "door/door.h"
#include "game/clock.h"

namespace {

using trickleton::kExitCallerGone;
using trickleton::kExitNoDropfile;
using trickleton::kExitNormal;

// The caller's line: keys from the input, and a write that may fail.
class FuzzLine final : public trickleton::Console {
 public:
  FuzzLine(const std::uint8_t* keys, std::size_t count, int drop_at_write)
      : keys_(keys), count_(count), drop_at_write_(drop_at_write) {}

  // Everything the door tried to send, the write that failed included.
  const std::string& output() const { return output_; }
  bool keys_ran_out() const { return ran_out_; }
  bool dropped() const { return dropped_; }
  bool used_after_end() const { return used_after_end_; }

 protected:
  trickleton::LineByte read_byte(trickleton::ByteWait /*wait*/) override {
    if (ran_out_ || dropped_) used_after_end_ = true;
    if (next_ == count_) {
      ran_out_ = true;
      return {trickleton::LineByte::Status::ended};
    }
    escape_last_ = keys_[next_] == 27;
    return {trickleton::LineByte::Status::byte, keys_[next_++]};
  }
  bool send(const char* bytes, std::size_t count) override {
    // An ESC that the keys end right after is still a key: the door may send
    // what it made of it, once, and then must end.
    if (dropped_ || (ran_out_ && !(escape_last_ && !sent_after_end_))) used_after_end_ = true;
    if (ran_out_) sent_after_end_ = true;
    output_.append(bytes, count);
    if (++writes_ == drop_at_write_) dropped_ = true;
    return !dropped_;
  }

 private:
  const std::uint8_t* keys_;
  std::size_t count_;
  std::size_t next_ = 0;
  int drop_at_write_;
  int writes_ = 0;
  bool ran_out_ = false;
  bool dropped_ = false;
  bool escape_last_ = false;  // the last key read was an ESC
  bool sent_after_end_ = false;
  bool used_after_end_ = false;
  std::string output_;
};

class FixedClock final : public trickleton::Clock {
 public:
  explicit FixedClock(std::time_t now) : now_(now) {}
  std::time_t now() const override { return now_; }

 private:
  std::time_t now_;
};

struct Input {
  std::uint8_t clock = 0;
  std::uint8_t flags = 0;
  std::uint8_t line = 0;
  std::string dropfile;
  std::string best;
  const std::uint8_t* keys = nullptr;
  std::size_t key_count = 0;
};

Input split_input(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  auto bytes = [&](std::size_t wanted) {
    const std::size_t count = wanted < size - at ? wanted : size - at;
    std::string out(reinterpret_cast<const char*>(data + at), count);
    at += count;
    return out;
  };
  Input input;
  input.clock = byte();
  input.flags = byte();
  input.line = byte();
  auto length = [&]() -> std::size_t {
    const std::size_t low = byte();
    return low | static_cast<std::size_t>(byte()) << 8;
  };
  const std::size_t dropfile_length = length();
  const std::size_t best_length = length();
  input.dropfile = bytes(dropfile_length % 2049);
  input.best = bytes(best_length % 1025);
  input.keys = data + at;
  input.key_count = size - at;
  return input;
}

std::string g_scratch;
int g_home = -1;     // the fuzzer's working directory, where its files go
int g_stderr = -1;   // the fuzzer's own standard error
int g_capture = -1;  // what the door writes to standard error

[[noreturn]] void fail(const char* what, const std::string& output = {}) {
  dup2(g_stderr, STDERR_FILENO);
  if (fchdir(g_home) != 0) std::perror("door_fuzz: back to the working directory");
  std::fprintf(stderr, "door invariant broken: %s\n", what);
  if (!output.empty()) {
    std::fprintf(stderr, "door output (%zu bytes):\n", output.size());
    std::fwrite(output.data(), 1, output.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::abort();
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(got));
  return out;
}

using Files = std::map<std::string, std::string>;

Files directory_files() {
  Files files;
  DIR* dir = opendir(".");
  if (dir == nullptr) fail("cannot list the scratch directory");
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot read a file in the scratch directory");
    files[name] = read_all(fd);
    close(fd);
  }
  closedir(dir);
  return files;
}

void clear_directory() {
  for (const auto& [name, bytes] : directory_files())
    if (unlink(name.c_str()) != 0) fail("cannot clear the scratch directory");
}

void write_file(const char* name, const std::string& bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    fail("cannot write a file in the scratch directory");
  close(fd);
}

void remove_scratch() {
  if (g_scratch.empty() || chdir(g_scratch.c_str()) != 0) return;
  clear_directory();
  if (fchdir(g_home) == 0) rmdir(g_scratch.c_str());
}

// How many record bytes the file form supplies: 13 10 is one byte 10.
std::size_t record_bytes_supplied(const std::string& file) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < file.size() && count < 202; ++i, ++count)
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
  return count;
}

// The build as a main menu screen shows it.
struct Build {
  int points = 0;
  int attributes[4] = {};
};

class Reader {
 public:
  Reader(const std::string& text, std::size_t at) : text_(text), at_(at) {}
  bool literal(const char* expected) {
    const std::size_t length = std::strlen(expected);
    if (text_.compare(at_, length, expected) != 0) return false;
    at_ += length;
    return true;
  }
  // "%-Ni": the number, then spaces up to the width, never cut.
  bool number(int width, int& value) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - digits < 6)
      value = value * 10 + (text_[at_++] - '0');
    if (at_ == digits) return false;
    if (text_[start] == '-') value = -value;
    for (auto shown = static_cast<int>(at_ - start); shown < width; ++shown)
      if (!literal(" ")) return false;
    return true;
  }

 private:
  const std::string& text_;
  std::size_t at_;
};

// What clears the screen: a form feed, or ANSI's sequence for a caller whose
// dropfile says ANSI.
constexpr char kFormFeed[] = "\f";
constexpr char kAnsiClear[] = "\x1b[2J\x1b[H";
constexpr char kMenuHead[] = "\r\n\r\n\t\tTrickleton - Main Menu\r\n\r\n";
constexpr char kFirstStatusHead[] = "\r\n\r\n\t\tStatus Screen For Attempt #1\r\n\r\n";
constexpr char kMessages[] =
    "\r\nData file not found\r\n\r\n\r\nTrying to find CHAIN.TXT in current directory.\r\n\r\n";
constexpr char kTitleStart[] =
    "\r\n\r\n\r\n\t             As you pull down your zipper, you enter....\r\n\r\n";
constexpr char kClosing[] = "\r\n\r\nThanks for Playing the Trickleton!\r\n\r\n";
constexpr char kResult[] = "\r\n\r\nYou Have Pissed ";

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Until the first status screen the door shows no stored text (the record and
// the caller's name come later), so every menu screen found before it is real.
void check_builds(const std::string& output, const std::string& clear) {
  const std::string head = clear + kMenuHead;
  const std::size_t status = output.find(kFirstStatusHead);
  const std::string menus = output.substr(0, status);
  Build last;
  last.points = 50;
  bool any = false;
  for (std::size_t at = menus.find(head); at != std::string::npos; at = menus.find(head, at + 1)) {
    Reader screen(menus, at + head.size());
    Build build;
    if (!screen.literal("                  Points Left : ") || !screen.number(0, build.points) ||
        !screen.literal("\r\n\r\n     D)ick Size      (Currently ") ||
        !screen.number(2, build.attributes[0]) ||
        !screen.literal(")\r\n     A)rm Strength   (Currently ") ||
        !screen.number(2, build.attributes[1]) ||
        !screen.literal(")\r\n     W)ill Power     (Currently ") ||
        !screen.number(2, build.attributes[2]) ||
        !screen.literal(")\r\n     B)eers          (Currently ") ||
        !screen.number(2, build.attributes[3]) || !screen.literal(")\r\n"))
      fail("main menu screen garbled", output);
    int total = build.points;
    int changed = 0;
    if (build.points < 0) fail("points left below 0", output);
    for (int i = 0; i < 4; ++i) {
      total += build.attributes[i];
      if (build.attributes[i] < 0) fail("attribute below 0", output);
      if (last.attributes[i] > 0 && build.attributes[i] == 0)
        fail("a raised attribute went back to 0", output);
      if (build.attributes[i] != last.attributes[i]) {
        ++changed;
        if (build.attributes[i] - last.attributes[i] != last.points - build.points)
          fail("points left did not move against the attribute", output);
      }
    }
    if (total != 50) fail("points left plus attributes is not 50", output);
    if (changed > 1) fail("one entry changed two attributes", output);
    if (changed == 0 && build.points != last.points) fail("points left moved alone", output);
    last = build;
    any = true;
  }
  if (status == std::string::npos) return;
  if (!any) fail("attempts began without a main menu", output);
  Reader screen(output, status + sizeof kFirstStatusHead - 1);
  int shown[4];
  if (!screen.literal("Dick Size     : ") || !screen.number(7, shown[0]) ||
      !screen.literal("               Arm Strength   : ") || !screen.number(2, shown[1]) ||
      !screen.literal("\r\nWill Power    : ") || !screen.number(7, shown[2]) ||
      !screen.literal("\t              Beers          : ") || !screen.number(2, shown[3]) ||
      !screen.literal("\r\n"))
    fail("first status screen garbled", output);
  for (int i = 0; i < 4; ++i)
    if (shown[i] != last.attributes[i]) fail("status screen build differs from the menu's", output);
}

void check_record_file(const Files& before, const Files& after, const std::string& record_name,
                       bool record_step_ran, const std::string& output) {
  if (!record_step_ran) {
    if (after != before) fail("files changed without a record step", output);
    return;
  }
  for (const auto& [name, bytes] : after)
    if (name != record_name && before.count(name) == 0)
      fail("a stray file was left behind", output);
  for (const auto& [name, bytes] : before)
    if (name != record_name && after.count(name) == 0) fail("a file went missing", output);
  for (const auto& [name, bytes] : before)
    if (name != record_name && after.at(name) != bytes) fail("the dropfile changed", output);
  const auto stored = after.find(record_name);
  if (stored == after.end()) fail("no high-score file after a record step", output);
  const auto old = before.find(record_name);
  if (old != before.end() && stored->second.size() < old->second.size())
    fail("the high-score file was shortened", output);
  if (record_bytes_supplied(stored->second) < 202)
    fail("the high-score file does not hold a whole record", output);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") +
                        "/trickleton-door-fuzz.XXXXXX";
  g_home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_home < 0 || mkdtemp(pattern.data()) == nullptr) {
    std::perror("door_fuzz: scratch directory");
    std::exit(1);
  }
  g_scratch = pattern;
  std::atexit(remove_scratch);
  // Sanitizer reports keep going to the real standard error while the door's
  // is captured.
  g_stderr = dup(STDERR_FILENO);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(g_stderr)));
  g_capture = memfd_create("door-stderr", MFD_CLOEXEC);
  if (g_stderr < 0 || g_capture < 0) {
    std::perror("door_fuzz: standard error capture");
    std::exit(1);
  }
  return 0;
}

namespace {

void run_one(const std::uint8_t* data, std::size_t size) {
  const Input input = split_input(data, size);
  const int dropfile_place = input.flags & 3;
  static const char* const kRecordNames[] = {nullptr, "best.trk", "BEST.TRK", "Best.trk"};
  const char* record_name = kRecordNames[(input.flags >> 2) & 3];

  clear_directory();
  if (dropfile_place == 0) write_file("CHAIN.TXT", input.dropfile);
  if (dropfile_place == 1) write_file("chain.txt", input.dropfile);
  if (dropfile_place == 2) write_file("CHAIN.TXT", input.dropfile);
  if (record_name != nullptr) write_file(record_name, input.best);
  const Files before = directory_files();

  const char* const with_path[] = {"trickleton", "CHAIN.TXT", nullptr};
  const char* const with_missing_path[] = {"trickleton", "missing/CHAIN.TXT", nullptr};
  const char* const without_path[] = {"trickleton", nullptr};
  const char* const* argv = dropfile_place == 0   ? with_path
                            : dropfile_place == 3 ? with_missing_path
                                                  : without_path;
  const int argc = dropfile_place == 0 || dropfile_place == 3 ? 2 : 1;

  FuzzLine line(input.keys, input.key_count, input.line < 128 ? 0 : (input.line & 127) + 1);
  // Only the low 16 bits seed an attempt: the clock byte is the seed.
  const FixedClock clock(0x65530000 + input.clock);
  if (ftruncate(g_capture, 0) != 0 || lseek(g_capture, 0, SEEK_SET) != 0 ||
      dup2(g_capture, STDERR_FILENO) < 0)
    fail("cannot capture standard error");
  const int status = trickleton::run_door(argc, argv, line, clock);
  dup2(g_stderr, STDERR_FILENO);
  lseek(g_capture, 0, SEEK_SET);
  const std::string errors = read_all(g_capture);
  const std::string& output = line.output();

  if (line.used_after_end()) fail("the door read or wrote after the caller was gone", output);
  if (dropfile_place == 3) {
    if (status != kExitNoDropfile) fail("no dropfile, yet the door did not end with 3", output);
    if (output != kMessages) fail("no dropfile: other output than the two messages", output);
    if (errors != "Abnormal program termination\r\n") fail("no dropfile: wrong standard error");
    if (directory_files() != before) fail("no dropfile, yet files changed");
    return;
  }
  if (status != kExitNormal && status != kExitCallerGone)
    fail("the door ended with neither 0 nor 1", output);
  if (!errors.empty()) fail("the door wrote to standard error in a writable directory", output);
  // Every dropfile here is read as CHAIN.TXT; whether it says ANSI is the
  // dropfile fuzzer's to check.
  trickleton::DoorSession session;
  trickleton::parse_dropfile(input.dropfile.data(), input.dropfile.size(), session);
  const std::string clear = trickleton::caller_has_ansi(session) ? kAnsiClear : kFormFeed;
  const std::string opening =
      std::string(dropfile_place == 0 ? "" : kMessages) + clear + kTitleStart;
  if (output.compare(0, opening.size(), opening) != 0)
    fail("the call did not open with the title", output);
  if (status == kExitNormal && (!ends_with(output, clear + kClosing) || line.dropped()))
    fail("a normal end without the closing", output);
  if (status == kExitCallerGone && !line.keys_ran_out() && !line.dropped())
    fail("the door gave up with keys left and the line up", output);

  check_builds(output, clear);
  // The result line is shown only by an attempt, just before its record step,
  // and reaches the line at the next key read, after the step.
  const bool record_step_ran = output.find(kResult) != std::string::npos;
  check_record_file(before, directory_files(), record_name != nullptr ? record_name : "best.trk",
                    record_step_ran, output);
}

}  // namespace

// The door works in the current directory; the fuzzer keeps its corpus and
// findings in its own, so each run goes there and back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (chdir(g_scratch.c_str()) != 0) fail("cannot enter the scratch directory");
  run_one(data, size);
  if (fchdir(g_home) != 0) fail("cannot leave the scratch directory");
  return 0;
}
