/*
 * Sets up the files that the preloaded probe library works with and passes its settings through
 * the environment. A test builds a Probe, puts the words from env() before the door's command,
 * then follows the log with wait_for() or events(). The log is the only channel back from the
 * door; the FIFO carries the release the other way, through release_link().
 */
#include "probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support.h"

namespace trickleton::test {

Probe::Probe(const ProbeOptions& options) : options_(options) {
  std::string name = temp_template("trickleton-probe");
  // mkstemp fills in the name in place and creates the file, so the log can be read before the
  // door has written any event.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  log_ = name;
  if (options.hold_link) {
    hold_fifo_ = log_ + ".hold";
    if (::mkfifo(hold_fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
}

Probe::~Probe() {
  ::unlink(log_.c_str());
  if (!hold_fifo_.empty()) ::unlink(hold_fifo_.c_str());
}

std::vector<std::string> Probe::env(const std::string& frozen_at) const {
  std::vector<std::string> settings{"TRICKLETON_PROBE_LOG=" + log_};
  // Keys count from 1, so 0 means the setting is left out.
  if (options_.hangup_at > 0)
    settings.push_back("TRICKLETON_PROBE_HANGUP_AT=" + std::to_string(options_.hangup_at));
  if (options_.eagain_at > 0)
    settings.push_back("TRICKLETON_PROBE_EAGAIN_AT=" + std::to_string(options_.eagain_at));
  if (options_.line_fd != 0)
    settings.push_back("TRICKLETON_PROBE_LINE_FD=" + std::to_string(options_.line_fd));
  if (!hold_fifo_.empty()) settings.push_back("TRICKLETON_PROBE_HOLD_LINK=" + hold_fifo_);
  if (!options_.random.empty()) {
    std::string numbers;
    // The comma goes before every number but the first: {1001, 1002} becomes "1001,1002".
    for (const unsigned number : options_.random)
      numbers += (numbers.empty() ? "" : ",") + std::to_string(number);
    settings.push_back("TRICKLETON_PROBE_RANDOM=" + numbers);
  }
  if (frozen_at.empty()) return env_words(settings, {TRICKLETON_PROBE});
  std::vector<std::string> words = frozen_clock_env(frozen_at, {TRICKLETON_PROBE});
  // The settings go in right after the first word, ahead of the rest, so frozen_clock_env must
  // return at least one word.
  words.insert(words.begin() + 1, settings.begin(), settings.end());
  return words;
}

std::vector<std::string> Probe::events() const {
  std::istringstream text(read_file(log_));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

bool Probe::wait_for(const std::string& needle, int timeout_ms,
                     const std::function<bool()>& going) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Searches the whole log each time, so an event from before the call matches too.
    if (read_file(log_).find(needle) != std::string::npos) return true;
    // The door may have logged the event and ended between the read above and this check, so the
    // log is read once more.
    if (going && !going()) return read_file(log_).find(needle) != std::string::npos;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Probe::release_link(int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Non-blocking, so that a door that never came to its link cannot hang
    // the test: ENXIO until the held door has the FIFO open for reading.
    const int fd = ::open(hold_fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Sends one byte, which is all the held door reads before it goes on.
      const bool sent = ::write(fd, "go", 1) == 1;
      ::close(fd);
      return sent;
    }
    // Only ENXIO, no reader yet, is worth another try; other errors fail at once.
    if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace trickleton::test
