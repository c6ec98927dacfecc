// best.trk and the dropfile on a POSIX system: flock, pread and pwrite,
// fdatasync, and a new file linked into place.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/posix/directory.h"
#include "platform/private_file.h"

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

namespace {

// A system without a random source still gets a part that differs from one
// try to the next.
int random_part() {
  unsigned value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    value = static_cast<unsigned>(now.tv_nsec) * 2654435761u;
  }
  return static_cast<int>(value & 0x7fffffffu);
}

// Creates a private file for `name`, a new name each time one is taken: a
// file of that name is another door's, on this machine or another, or one a
// killed door left, and is never touched.
int create_private(const char* name, char (&temp)[kPrivateNameRoom]) {
  char host[64];
  if (::gethostname(host, sizeof host) != 0) host[0] = '\0';
  host[sizeof host - 1] = '\0';
  const int pid = static_cast<int>(::getpid());
  constexpr int kTries = 16;
  for (int tries = 0;; ++tries) {
    private_name(temp, name, host, pid, random_part());
    const int fd = ::open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || tries + 1 == kTries) return fd;
  }
}

}  // namespace

// Written to a private file first and then linked into place, which fails
// harmlessly if another program got there first.
Error create_whole(const char* name, const unsigned char* bytes, std::size_t count) {
  char temp[kPrivateNameRoom];
  const int fd = create_private(name, temp);
  if (fd < 0) return errno;
  const bool written = write_at_start(fd, bytes, count) && ::fsync(fd) == 0;
  const int write_error = errno;
  const std::int64_t now = written ? written_at(fd) : -1;
  ::close(fd);
  int result = written ? 0 : write_error;
  if (written && ::link(temp, name) != 0) result = errno;
  ::unlink(temp);
  remove_leftovers(name, now);
  // A filesystem without hard links.
  if (result == EPERM || result == EOPNOTSUPP || result == ENOSYS) return kCannotCreateWhole;
  return result;
}

std::int64_t written_at(File file) {
  struct stat info {};
  return ::fstat(descriptor(file), &info) == 0 ? static_cast<std::int64_t>(info.st_mtime) : -1;
}

// One pass over the file's directory, and a look at a file's time only for
// the few names of private files.
void remove_leftovers(const char* path, std::int64_t now) {
  if (now < 0) return;
  const char* name = name_in_path(path);
  char dir_path[1024] = ".";
  const auto dir_length = static_cast<std::size_t>(name - path);
  if (dir_length >= sizeof dir_path) return;
  if (dir_length > 0) {
    std::memcpy(dir_path, path, dir_length);
    dir_path[dir_length] = '\0';
  }
  scan_directory(dir_path, [&](int dir, const char* entry) {
    if (!is_private_of(entry, name)) return;
    struct stat info {};
    if (::fstatat(dir, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        now - info.st_mtime > kLeftoverSeconds)
      ::unlinkat(dir, entry, 0);
  });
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

// --- The league's files ---

bool list_files(const char* dir, FileVisitor visit, void* context) {
  return scan_directory(dir, [&](int dir_fd, const char* entry) {
    struct stat info {};
    // Not followed: a link in the inbound is nobody's packet.
    if (::fstatat(dir_fd, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      visit(entry, context);
  });
}

namespace {

constexpr std::size_t kPathRoom = 1024;

// The private file's path beside `path`. False when that does not fit.
bool temp_path_beside(const char* path, char (&temp)[kPathRoom], int random) {
  char host[64];
  if (::gethostname(host, sizeof host) != 0) host[0] = '\0';
  host[sizeof host - 1] = '\0';
  return platform::private_path_beside(temp, sizeof temp, path, name_in_path(path), host,
                                       static_cast<int>(::getpid()), random);
}

}  // namespace

Error replace_whole(const char* path, const unsigned char* bytes, std::size_t count) {
  char temp[kPathRoom];
  int fd = -1;
  constexpr int kTries = 16;
  for (int tries = 0; fd < 0 && tries < kTries; ++tries) {
    if (!temp_path_beside(path, temp, random_part())) return ENAMETOOLONG;
    fd = ::open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  const bool written = write_at_start(fd, bytes, count) && ::fsync(fd) == 0;
  Error result = written ? 0 : errno;
  ::close(fd);
  if (result == 0 && ::rename(temp, path) != 0) result = errno;
  if (result != 0) ::unlink(temp);
  return result;
}

Error move_file(const char* from, const char* to) {
  return ::rename(from, to) == 0 ? 0 : errno;
}

Error remove_file(const char* path) {
  return ::unlink(path) == 0 ? 0 : errno;
}

File open_or_create(const char* path) {
  return ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

}  // namespace trickleton::platform
