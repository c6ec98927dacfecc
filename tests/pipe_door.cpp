#include "pipe_door.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support.h"

namespace trickleton::test {

PipeDoor::PipeDoor(const PipeOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);  // a door that is gone shows up as a failed write
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // The flag belongs to the door's end alone; the test's end stays blocking.
  if (options.nonblocking_input) ::fcntl(in[0], F_SETFL, O_NONBLOCK);
  if (options.nonblocking_output) {
    ::fcntl(out[1], F_SETFL, O_NONBLOCK);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  }
  DoorCommand command(options.prefix, options.program, options.args);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    own_process_group(0);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
    ::execvp(command.argv()[0], command.argv());
    ::_exit(127);
  }
  own_process_group(pid_);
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

int PipeDoor::skip_to(std::initializer_list<std::string_view> markers, std::string* before) {
  for (;;) {
    const int index = take_marker(out_text_, cursor_, markers, before);
    if (index >= 0) return index;
    if (!read_more()) return -1;
  }
}

bool PipeDoor::skip_to(std::string_view marker, std::string* before) {
  return skip_to({marker}, before) == 0;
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
  if (out_ < 0) return false;
  pollfd request{out_, POLLIN, 0};
  if (::poll(&request, 1, wait_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = ::read(out_, buffer, sizeof buffer);
  if (got <= 0) {
    ::close(out_);
    out_ = -1;
    return false;
  }
  out_text_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool PipeDoor::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (reap_door(pid_, &status, WNOHANG) != pid_) return true;
  status_ = exit_code(status);
  pid_ = -1;
  return false;
}

int PipeDoor::finish() {
  close_input();
  while (read_more()) {
  }
  if (out_ >= 0) kill_door_group(pid_);  // silent with its input gone: hung
  char buffer[4096];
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
