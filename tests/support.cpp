/*
 * Helpers that let tests work in throwaway directories, start the door program and collect what it
 * prints. The file and text helpers build on every platform, while whatever deals with processes,
 * preloads or a frozen clock is left out on Windows. The word lists from env_words and
 * frozen_clock_env form a command prefix, which run_binary can put before the door through its
 * options. run_binary then feeds input, gathers both output streams until they close or time runs
 * out, and hands the process to kill_door_group and reap_door. The door's path, whether it takes
 * preloads and where libfaketime lies are worked out on first use and kept in function statics.
 */
#include "support.h"

#if !defined(_WIN32)
#include "door_process.h"
#endif

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace trickleton::test {

namespace {

std::string make_scratch_dir() {
#if defined(_WIN32)
  // Windows has no mkdtemp: a random name, tried until one is free.
  std::random_device random;
  for (;;) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("trickleton-test-" + std::to_string(random()));
    // A false result means the name is already taken, so another is drawn; other failures throw
    // and end the loop.
    if (std::filesystem::create_directory(path)) return path.generic_string();
  }
#else
  std::string path = temp_template("trickleton-test");
  // mkdtemp replaces the trailing X characters in place, which is why path is a modifiable string
  // and holds the real name afterwards.
  if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(path.c_str(), 0777);  // tests that drop to nobody write here too
  return path;
#endif
}

}  // namespace

// The working directory belongs to the whole process, so overlapping instances must end in reverse
// order of creation for each to restore the right one.
ScratchDir::ScratchDir() : path_(make_scratch_dir()) {
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // Errors are dropped because a destructor must not throw. The directory is left before it is
  // removed, since Windows refuses to delete a current directory.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, because it already leaves the stream in a failed state.
  if (!file) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symlink counts as existing. A path that
  // cannot be examined counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Each newline gains a carriage return, even one that already has it: "a\r\n" becomes "a\r\r\n".
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Replaces line n, counted from 1, and keeps its line ending. With "a\r\nb\r\nc" and n = 2, start
// is 3 and end moves from 5 back to 4, so only "b" is exchanged.
std::string with_line(const std::string& file, int n, const std::string& text) {
  std::size_t start = 0;
  for (int line = 1; line < n; ++line) {
    start = file.find('\n', start);
    if (start == std::string::npos) throw std::invalid_argument("the file has no such line");
    ++start;
  }
  std::size_t end = file.find('\n', start);
  if (end == std::string::npos) end = file.size();
  if (end > start && file[end - 1] == '\r') --end;
  return file.substr(0, start) + text + file.substr(end);
}

std::set<std::string> directory_entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::string source_dir() {
  return TRICKLETON_SOURCE_DIR;
}

#if !defined(_WIN32)

// The environment is read on the first call only, so later changes to the variable have no effect.
// An empty value counts as unset.
const char* door_binary() {
  // Absolute: the tests start the door from directories of their own.
  static const char* const door = [] {
    const char* named = std::getenv("TRICKLETON_TEST_DOOR");
    if (named == nullptr || *named == '\0') return TRICKLETON_BIN;
    if (*named != '/') throw std::runtime_error("TRICKLETON_TEST_DOOR must be an absolute path");
    return named;
  }();
  return door;
}

namespace {

// Little-endian ELF, 32 or 64 bits: every machine the door is built for.
template <typename Number>
Number number_at(const std::string& bytes, std::size_t at) {
  Number value = 0;
  // Goes from the highest byte down: for a 16-bit number stored as 34 12 (hex), value is 0x12 and
  // then 0x1234. at() throws if the number would run past the end of the bytes.
  for (std::size_t i = sizeof(Number); i-- > 0;)
    value = static_cast<Number>((value << 8) | static_cast<unsigned char>(bytes.at(at + i)));
  return value;
}

// A program with no interpreter among its program headers is linked
// statically: nothing loads it, so nothing can be preloaded into it.
bool has_interpreter(const std::string& elf) {
  // 64 bytes is the size of the 64-bit header, so the header reads below stay in range. An
  // unreadable door also ends here, as read_file returns nothing for it.
  if (elf.size() < 64 ||
      elf.compare(0, 4,
                  "\x7f"
                  "ELF") != 0 ||
      elf[5] != 1)
    throw std::runtime_error(std::string("not a little-endian ELF program: ") + door_binary());
  // The two ELF classes keep the table offset, entry size and entry count at different places. The
  // type is the first field of an entry in both, so one loop serves them.
  const bool wide = elf[4] == 2;
  const std::uint64_t table =
      wide ? number_at<std::uint64_t>(elf, 32) : number_at<std::uint32_t>(elf, 28);
  const std::size_t entry_size = number_at<std::uint16_t>(elf, wide ? 54 : 42);
  const std::size_t entries = number_at<std::uint16_t>(elf, wide ? 56 : 44);
  constexpr std::uint32_t kInterpreter = 3;  // PT_INTERP
  for (std::size_t i = 0; i < entries; ++i)
    if (number_at<std::uint32_t>(elf, table + i * entry_size) == kInterpreter) return true;
  return false;
}

}  // namespace

bool door_takes_preloads() {
  static const bool takes = has_interpreter(read_file(door_binary()));
  return takes;
}
// Splits on whitespace without any quoting; an empty result means the door runs without an
// emulator.
std::vector<std::string> door_emulator() {
  std::vector<std::string> words;
  std::istringstream text(TRICKLETON_EMULATOR);
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}
std::vector<std::string> env_words(const std::vector<std::string>& settings,
                                   const std::vector<std::string>& libraries) {
  std::vector<std::string> words{"env"};
  words.insert(words.end(), settings.begin(), settings.end());
  if (!libraries.empty()) {
    std::string preload = "LD_PRELOAD=";
    for (const std::string& library : libraries) {
      // Compares addresses, not text, so a library listed twice still gets its separator. Two
      // libraries a.so and b.so give LD_PRELOAD=a.so:b.so.
      if (&library != &libraries.front()) preload += ':';
      preload += library;
    }
    // Under an emulator the preload is the door's alone: handed to it through
    // qemu-user's own variable, so that neither env(1) nor the emulator, both
    // programs of the machine that runs the tests, try to load a library built
    // for another (their loader would complain on the door's standard error).
    words.push_back(door_emulator().empty() ? preload : "QEMU_SET_ENV=" + preload);
  }
  return words;
}

namespace {

// The faketime package puts its library in a directory of its own under the
// system's library directory, which is multiarch on Debian.
std::string find_libfaketime() {
  const std::string name = "faketime/libfaketime.so.1";
  std::vector<std::string> candidates;
  if (std::strlen(TRICKLETON_MULTIARCH) > 0)
    candidates.push_back(std::string("/usr/lib/") + TRICKLETON_MULTIARCH + "/" + name);
  for (const char* dir : {"/usr/lib/", "/usr/lib64/", "/usr/local/lib/", "/usr/lib32/"})
    candidates.push_back(dir + name);
  for (const std::string& path : candidates)
    if (::access(path.c_str(), R_OK) == 0) return path;
  // Elsewhere, the package manager knows.
  if (FILE* listing = ::popen("dpkg -L libfaketime 2>/dev/null", "r")) {
    std::string found;
    char line[4096];
    // Reads on after a match so that the child can finish writing before the pipe is closed.
    while (std::fgets(line, sizeof line, listing) != nullptr) {
      std::string path(line);
      if (!path.empty() && path.back() == '\n') path.pop_back();
      if (found.empty() && path.ends_with("/libfaketime.so.1") && ::access(path.c_str(), R_OK) == 0)
        found = path;
    }
    ::pclose(listing);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

const std::string& libfaketime_path() {
  static const std::string path = find_libfaketime();
  // A failed search is remembered as an empty path, so later calls throw again without searching.
  if (path.empty())
    throw std::runtime_error(
        "libfaketime.so.1 is not installed; the tests that freeze the door's clock need it "
        "(apt-get install faketime)");
  return path;
}

// Finds whichever marker comes first in text from cursor on, and moves cursor just past it. For
// "ab>cd$" with markers "$" and ">", the result is 1, before gets "ab" and cursor becomes 3. With
// no match it returns -1 and leaves cursor and before untouched.
int take_marker(const std::string& text, std::size_t& cursor,
                std::initializer_list<std::string_view> markers, std::string* before) {
  std::size_t best = std::string::npos;
  int index = -1, i = 0;
  for (const std::string_view marker : markers) {
    const std::size_t at = text.find(marker, cursor);
    // Strictly less: when two markers start at the same place the one listed earlier wins, so a
    // longer marker must precede its own prefix.
    if (at < best) {
      best = at;
      index = i;
    }
    ++i;
  }
  if (index < 0) return -1;
  if (before != nullptr) *before = text.substr(cursor, best - cursor);
  cursor = best + markers.begin()[index].size();
  return index;
}

// Formats in UTC, matching the TZ that frozen_clock_env sets; 0 gives "1970-01-01 00:00:00".
std::string clock_at(std::time_t seconds) {
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::vector<std::string> frozen_clock_env(const std::string& at) {
  return frozen_clock_env(at, {});
}

std::vector<std::string> frozen_clock_env(const std::string& at,
                                          const std::vector<std::string>& libraries) {
  std::vector<std::string> preload = libraries;
  // Goes last, so the caller's libraries come before it in symbol lookup.
  preload.push_back(libfaketime_path());
  // Only the calendar is frozen: the idle limit and the wait after a lone ESC
  // run on the monotonic clock, which keeps going as it does on a board.
  return env_words({"TZ=UTC", "FAKETIME=" + at, "FAKETIME_DONT_FAKE_MONOTONIC=1"}, preload);
}

void kill_door_group(pid_t pid) {
  // To kill, 0 means the caller's own group and -1 every process it may signal, so a failed
  // spawn's pid must not get through.
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

pid_t reap_door(pid_t pid, int* status, int flags) {
  siginfo_t ended{};
  // WNOWAIT leaves the ended process unreaped, so its pid cannot be reused while the files named
  // after it are removed. Only then does waitpid collect it. Without WNOHANG in flags this blocks
  // until the process ends.
  if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT | (flags & WNOHANG)) != 0)
    return -1;
  if (ended.si_pid == 0) return 0;  // still running
  const std::string id = std::to_string(pid);
  for (const std::string& name : {"/dev/shm/faketime_shm_" + id, "/dev/shm/sem.faketime_sem_" + id})
    ::unlink(name.c_str());
  return ::waitpid(pid, status, 0);
}

std::string temp_template(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name + "-XXXXXX";
}

int exit_code(int wait_status) {
  // Death by signal follows the shell's convention: SIGKILL, 9, gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

int ms_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  // Clamped at zero because poll takes a negative timeout as waiting without limit.
  return left > 0 ? static_cast<int>(left) : 0;
}

RunResult run_binary(const RunOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the door; a door holding the write end of
  // its own input would never see end of file.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // The parent drops its copies of the child's ends right after this, or the reads below would
  // never reach end of file.
  const pid_t pid = spawn_door({.prefix = options.prefix,
                                .args = options.args,
                                .in = in[0],
                                .out = out[1],
                                .err = err[1],
                                .cwd = options.cwd,
                                .drop_privileges = options.drop_privileges});
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  RunResult result;
  std::size_t written = 0;
  int in_fd = in[1];
  // With nothing to send, closing at once gives the door end of file. Otherwise the pipe is made
  // non-blocking, so a door that is slow to read cannot stall the collecting of its output.
  if (options.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  int out_fd = out[0], err_fd = err[0];
  bool timed_out = false;
  // Runs until both output streams close, not until the door exits, so a descendant that still
  // holds one keeps the loop going up to the deadline.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    // An interrupted poll falls through with every revents still zero, and the next round
    // recomputes the time left.
    if (::poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      // Tests for any bit, because poll reports hang-ups and errors without being asked.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t put =
            ::write(in_fd, options.input.data() + written, options.input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        if (put < 0 || written == options.input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[4096];
      // Zero is end of file and negative an error; either way the stream is closed and leaves the
      // poll set.
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  // Must precede reap_door, which waits here without a time limit.
  if (timed_out) kill_door_group(pid);
  int status = 0;
  reap_door(pid, &status);
  result.status = exit_code(status);
  // Replaces the 137 that the kill would otherwise give, so a timeout can be told from a door that
  // died by itself.
  if (timed_out) result.status = -2;
  return result;
}

#endif  // !defined(_WIN32)

}  // namespace trickleton::test
