#include "door/log_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace trickleton {

CalendarTime local_time(std::time_t when) {
  std::tm parts{};
  if (::localtime_r(&when, &parts) == nullptr) return {};
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

int append_to_file(const char* path, const char* bytes, std::size_t count) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ssize_t put = 0;
  do {
    put = ::write(fd, bytes, count);
  } while (put < 0 && errno == EINTR);
  // A file takes a short line whole or, once its disk is full, in part: a
  // second write could land behind another node's line.
  int error = 0;
  if (put < 0) error = errno;
  if (put >= 0 && static_cast<std::size_t>(put) < count) error = ENOSPC;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

void write_to_standard_error(const char* bytes, std::size_t count) {
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, bytes, count);
}

}  // namespace trickleton
