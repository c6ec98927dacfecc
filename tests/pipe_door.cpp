/*
 * Runs a door process with a pipe on each of its standard streams and plays the caller from the
 * other ends. The constructor spawns it, send() feeds keys, and output comes in through
 * read_more(), the hook DoorOutput calls. Either running() or finish() reaps the process; both
 * store its status and set pid_ to -1, so it is reaped once.
 */
#include "pipe_door.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support.h"

namespace trickleton::test {

PipeDoor::PipeDoor(const PipeOptions& options) {
  int in[2], out[2], err[2];
  // O_CLOEXEC matters most for the input's write end: a copy surviving in the door would keep it
  // from ever seeing end of file.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // The flag belongs to the door's end alone; the test's end stays blocking.
  if (options.nonblocking_input) ::fcntl(in[0], F_SETFL, O_NONBLOCK);
  if (options.nonblocking_output) {
    ::fcntl(out[1], F_SETFL, O_NONBLOCK);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  }
  pid_ = spawn_door({.prefix = options.prefix,
                     .program = options.program,
                     .args = options.args,
                     .in = in[0],
                     .out = out[1],
                     .err = err[1],
                     .cwd = options.cwd,
                     .umask = options.umask});
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

PipeDoor::~PipeDoor() {
  if (pid_ > 0) {
    kill_door_group(pid_);
    reap_door(pid_, nullptr);
  }
  for (const int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
}

void PipeDoor::send(std::string_view keys) {
  while (in_ >= 0 && !keys.empty()) {
    const ssize_t put = ::write(in_, keys.data(), keys.size());
    // A short write goes round again with the rest; an error other than EINTR drops the remaining
    // keys silently.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PipeDoor::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void PipeDoor::signal(int number) {
  if (pid_ > 0) ::kill(pid_, number);
}

bool PipeDoor::read_available(int wait_ms) {
  return read_more(wait_ms);
}

std::size_t PipeDoor::unread() const {
  int held = 0;
  if (out_ < 0 || ::ioctl(out_, FIONREAD, &held) != 0) return 0;
  return static_cast<std::size_t>(held);
}

bool PipeDoor::read_more(int wait_ms) {
  return read_fd(out_, wait_ms);
}

bool PipeDoor::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (reap_door(pid_, &status, WNOHANG) != pid_) return true;
  status_ = exit_code(status);
  // Once reaped, the number may belong to another process, so signal() and the destructor must no
  // longer use it.
  pid_ = -1;
  return false;
}

int PipeDoor::finish() {
  close_input();
  while (read_more(kSafetyNetMs)) {
  }
  if (out_ >= 0) kill_door_group(pid_);  // silent with its input gone: hung
  char buffer[4096];
  // Blocks until every holder of the error pipe's write end has closed it, hence after the kill.
  for (ssize_t got; (got = ::read(err_, buffer, sizeof buffer)) > 0;)
    err_text_.append(buffer, static_cast<std::size_t>(got));
  if (pid_ > 0) {
    int status = 0;
    reap_door(pid_, &status);
    status_ = exit_code(status);
    pid_ = -1;
  }
  return status_;
}

}  // namespace trickleton::test
