// best.trk and the dropfile on a POSIX system: flock, pread and pwrite,
// fdatasync, and a new file linked into place.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "console/format.h"

namespace trickleton::platform {

namespace {

int descriptor(File file) {
  return static_cast<int>(file);
}

}  // namespace

Error last_error() {
  return errno;
}

bool is_missing(Error error) {
  return error == ENOENT;
}

bool is_taken(Error error) {
  return error == EEXIST;
}

const char* error_text(Error error) {
  return std::strerror(error);
}

Error lock_busy_error() {
  return EWOULDBLOCK;
}

File open_file(const char* name, Access access) {
  return ::open(name, (access == Access::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
}

void close_file(File file) {
  ::close(descriptor(file));  // drops the lock
}

LockTry try_lock(File file, Lock kind) {
  if (::flock(descriptor(file), (kind == Lock::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0)
    return LockTry::locked;
  return errno == EWOULDBLOCK || errno == EINTR ? LockTry::busy : LockTry::unsupported;
}

void pause_ms(long ms) {
  const timespec pause{ms / 1000, ms % 1000 * 1000000};
  ::nanosleep(&pause, nullptr);
}

bool read_from_start(File file, unsigned char* bytes, std::size_t room, std::size_t& count) {
  count = 0;
  while (count < room) {
    const ssize_t got =
        ::pread(descriptor(file), bytes + count, room - count, static_cast<off_t>(count));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_at_start(File file, const unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put =
        ::pwrite(descriptor(file), bytes + done, count - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool sync_data(File file) {
  return ::fdatasync(descriptor(file)) == 0;
}

// Written to a private file first and then linked into place, which fails
// harmlessly if another program got there first.
Error create_whole(const char* name, const unsigned char* bytes, std::size_t count) {
  char temp[64];
  temp[format_text(temp, sizeof temp - 1, ".%s.%i.new", name, static_cast<int>(::getpid()))] = '\0';
  int fd = ::open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {  // left behind by a killed door with our pid
    ::unlink(temp);
    fd = ::open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) return errno;
  const bool written = write_at_start(fd, bytes, count) && ::fsync(fd) == 0;
  const int write_error = errno;
  ::close(fd);
  int result = written ? 0 : write_error;
  if (written && ::link(temp, name) != 0) result = errno;
  ::unlink(temp);
  // A filesystem without hard links.
  if (result == EPERM || result == EOPNOTSUPP || result == ENOSYS) return kCannotCreateWhole;
  return result;
}

File create_new(const char* name) {
  return ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

const char* name_in_path(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// O_APPEND puts each write whole at the file's end, whoever else appends.
// O_NONBLOCK, which a file on disk ignores, keeps a named pipe that no program
// reads (a sysop's log collector that is down) from holding the door, and the
// node, after the caller's closing: the open fails at once instead.
Error append_whole(const char* path, const char* bytes, std::size_t count) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return errno;
  ssize_t put = 0;
  do {
    put = ::write(fd, bytes, count);
  } while (put < 0 && errno == EINTR);
  // A file takes a short line whole or, once its disk is full, in part: a
  // second write for the rest could land behind another program's line.
  Error error = 0;
  if (put < 0) error = errno;
  if (put >= 0 && static_cast<std::size_t>(put) < count) error = ENOSPC;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

bool read_file_start(const char* path, char* bytes, std::size_t room, std::size_t& count) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, bytes, room);
  ::close(fd);
  // A directory opens on Linux but reads as an error: like the system the
  // door was made for, treat it as a file that cannot be opened.
  if (got < 0 && errno == EISDIR) return false;
  count = got > 0 ? static_cast<std::size_t>(got) : 0;
  return true;
}

}  // namespace trickleton::platform
