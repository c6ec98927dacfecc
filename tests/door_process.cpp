#include "door_process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "door_screens.h"
#include "support.h"

namespace trickleton::test {

namespace {

constexpr uid_t kNobody = 65534;

// The argv of a run: the prefix words, the program's, the arguments.
class Command {
 public:
  Command(const std::vector<std::string>& prefix, const std::vector<std::string>& program,
          const std::vector<std::string>& args)
      : words_(prefix) {
    words_.insert(words_.end(), program.begin(), program.end());
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Each child leads a process group of its own, so that a safety net ends it
// together with anything it started: made in the child before exec, and in
// the parent right after the fork, so that a kill cannot come before the group
// exists (in the parent this fails once the child has exec'd, which it did
// only after making the group itself).
void own_process_group(pid_t pid) {
  ::setpgid(pid, pid);
}

// In the child, between fork and exec: system calls only, nothing that
// allocates (another thread of the test may hold the allocator's lock).
[[noreturn]] void become_the_door(const DoorSpawn& spawn, char** argv, int door_fd, pid_t parent) {
  if (spawn.session) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP}) ::signal(sig, SIG_DFL);
    ::setsid();
  } else {
    own_process_group(0);
  }
  ::signal(SIGPIPE, SIG_DFL);  // the door must fend for itself
  if (spawn.dies_with_the_test) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(124);
  }
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);  // its copies are inherited
  const int fds[] = {spawn.in, spawn.out, spawn.err};
  for (int i = 0; i < 3; ++i) ::dup2(fds[i] >= 0 ? fds[i] : null, i);
  if (spawn.session && ::isatty(0) && ::ioctl(0, TIOCSCTTY, 0) != 0) ::_exit(124);
  for (const auto& [from, to] : spawn.handed) {
    if (from < 0) {
      ::close(to);
    } else if (from == to) {
      ::fcntl(to, F_SETFD, 0);  // inherited
    } else {
      ::dup2(from, to);  // without close-on-exec: inherited
    }
  }
  if (!spawn.cwd.empty() && ::chdir(spawn.cwd.c_str()) != 0) ::_exit(126);
  if (spawn.umask >= 0) ::umask(static_cast<mode_t>(spawn.umask));
  if (door_fd >= 0) {
    ::fcntl(door_fd, F_SETFD, 0);  // for the exec through /proc/self/fd, by env(1) say
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(125);
  }
  ::execvp(argv[0], argv);
  ::_exit(127);
}

}  // namespace

pid_t spawn_door(const DoorSpawn& spawn) {
  if (spawn.drop_privileges && (!spawn.program.empty() || !spawn.handed.empty()))
    throw std::logic_error(
        "only the door itself, with no descriptors handed over, drops to nobody");
  int door_fd = -1;
  std::vector<std::string> program = spawn.program;
  if (program.empty()) {
    program = door_emulator();
    if (spawn.drop_privileges && ::geteuid() == 0) {
      door_fd = ::open(door_binary(), O_RDONLY | O_CLOEXEC);
      if (door_fd < 0) throw std::runtime_error(std::string("cannot open ") + door_binary());
      program.push_back("/proc/self/fd/" + std::to_string(door_fd));
    } else {
      program.push_back(door_binary());
    }
  }
  Command command(spawn.prefix, program, spawn.args);
  ::signal(SIGPIPE, SIG_IGN);  // a door that is gone shows up as a failed write
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become_the_door(spawn, command.argv(), door_fd, parent);
  if (door_fd >= 0) ::close(door_fd);
  if (pid < 0) throw std::runtime_error("fork failed");
  if (!spawn.session) own_process_group(pid);
  return pid;
}

int DoorOutput::skip_to(std::initializer_list<std::string_view> markers, std::string* before,
                        int wait_ms) {
  return wait_for(markers, cursor_, before, wait_ms, Wait::silence);
}

bool DoorOutput::skip_to(std::string_view marker, std::string* before, int wait_ms) {
  return skip_to({marker}, before, wait_ms) == 0;
}

const std::string& DoorOutput::read_until(std::string_view needle, int timeout_ms,
                                          std::size_t from) {
  if (wait_for({needle}, from, nullptr, timeout_ms, Wait::total) < 0)
    ADD_FAILURE() << "no " << printable(std::string(needle)) << " within " << timeout_ms
                  << " ms; the output so far: " << printable(output_);
  return output_;
}

int DoorOutput::wait_for(std::initializer_list<std::string_view> markers, std::size_t& cursor,
                         std::string* before, int wait_ms, Wait wait) {
  using std::chrono::steady_clock;
  auto deadline = steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const int index = take_marker(output_, cursor, markers, before);
    if (index >= 0) return index;
    if (ms_left(deadline) == 0 || !read_more(ms_left(deadline))) return -1;
    if (wait == Wait::silence) deadline = steady_clock::now() + std::chrono::milliseconds(wait_ms);
  }
}

bool DoorOutput::read_fd(int& fd, int wait_ms) {
  if (fd < 0) return false;
  pollfd request{fd, POLLIN, 0};
  if (::poll(&request, 1, wait_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (got <= 0) {
    ::close(fd);
    fd = -1;
    return false;
  }
  append(buffer, static_cast<std::size_t>(got));
  return true;
}

}  // namespace trickleton::test
