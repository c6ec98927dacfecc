/*
 * Runs a program on the slave end of a new pseudo-terminal and plays the caller on the master end.
 * The constructor prepares the terminal before it spawns the program. Output then arrives through
 * read_more, which appends it to the buffer that output() returns. Two pieces of state steer the
 * rest: reaped_ says that pid_ has been collected and must not be signalled again, and a master_
 * of -1 says that the line is gone.
 */
#include "pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "door_screens.h"
#include "support.h"

namespace trickleton::test {

namespace {

using Clock = std::chrono::steady_clock;

// A BBS line as a fresh pty gives it: canonical input with echo and signal
// keys, CR to NL on input, NL to CR LF on output.
void make_cooked(int fd, int erase_key) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) throw std::runtime_error("tcgetattr on the pty failed");
  settings.c_iflag |= ICRNL | IXON;
  settings.c_oflag |= OPOST | ONLCR;
  settings.c_lflag |= ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN;
  settings.c_cc[VERASE] = static_cast<cc_t>(erase_key);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0)
    throw std::runtime_error("tcsetattr on the pty failed");
}

}  // namespace

PtyDoor::PtyDoor(const PtyOptions& options) {
  // Close-on-exec keeps the master out of the spawned door; a copy left open there would stop
  // hang_up from dropping the line.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slave_name[128];
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, slave_name, sizeof slave_name) != 0)
    throw std::runtime_error("no pseudo-terminal");
  slave_ = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open the pty slave");
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ::ioctl(slave_, TIOCSWINSZ, &size);
  // initial_ is taken after these settings are applied and before the door runs, so it holds none
  // of the door's own changes.
  make_cooked(slave_, options.erase_key);
  ::tcgetattr(slave_, &initial_);

  pid_ = spawn_door({.prefix = options.prefix,
                     .program = options.program,
                     .args = options.args,
                     .in = slave_,
                     .out = slave_,
                     .err = slave_,
                     .cwd = options.cwd,
                     .session = true});
  ::fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtyDoor::~PtyDoor() {
  if (!reaped_ && pid_ > 0) {
    // The door leads a session of its own: nothing it started outlives it.
    kill_door_group(pid_);
    int status = 0;
    reap_door(pid_, &status);
  }
  if (master_ >= 0) ::close(master_);
  ::close(slave_);
}

void PtyDoor::send(const std::string& bytes) {
  std::size_t done = 0;
  // One deadline covers the whole text, however many partial writes it takes. After a hang-up the
  // loop is skipped, and any non-empty text is reported as a failure.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (done < bytes.size() && master_ >= 0) {
    const ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) break;
    if (ms_left(deadline) == 0) break;
    pollfd request{master_, POLLOUT, 0};
    ::poll(&request, 1, ms_left(deadline));
  }
  if (done < bytes.size()) ADD_FAILURE() << "could not type " << printable(bytes);
}

bool PtyDoor::read_more(int timeout_ms) {
  if (master_ < 0) return false;
  pollfd request{master_, POLLIN, 0};
  if (::poll(&request, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = ::read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  append(buffer, static_cast<std::size_t>(got));
  return true;
}

const std::string& PtyDoor::read_for(int quiet_ms) {
  // The quiet time starts again after each chunk, so steady output prolongs the call; 0 takes just
  // what is already waiting.
  while (read_more(quiet_ms)) {
  }
  return output();
}

int PtyDoor::wait_exit(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!reaped_) {
    int status = 0;
    // Polling for the exit between reads keeps the pty drained, so a door blocked on a full
    // terminal can finish writing and end.
    const pid_t done = reap_door(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      status_ = exit_code(status);
      break;
    }
    if (ms_left(deadline) == 0) return -2;
    // With the master closed read_more returns at once, and without this sleep the loop would
    // spin.
    if (!read_more(10) && master_ < 0) ::usleep(10000);
  }
  // The door's last output can still be in the pty after it has been reaped.
  while (read_more(0)) {
  }
  return status_;
}

void PtyDoor::signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

void PtyDoor::hang_up() {
  if (master_ < 0) return;
  // Output not yet read is lost once the master closes, so it is collected first.
  read_for(0);
  ::close(master_);
  master_ = -1;
}

termios PtyDoor::slave_settings() const {
  termios settings{};
  if (::tcgetattr(slave_, &settings) != 0) ADD_FAILURE() << "tcgetattr on the pty slave failed";
  return settings;
}

}  // namespace trickleton::test
