// Names on a case-sensitive system: a file the BBS wrote in capitals is found
// by reading the directory.
#include "platform/file_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "console/text.h"

namespace trickleton {

FileName find_file(const char* name) {
  FileName found;  // read only up to the terminator copy_text() stores
  copy_text(found, name);
  struct stat info;
  if (::stat(name, &info) == 0 && !S_ISDIR(info.st_mode)) return found;

  // The directory is read into a buffer on the stack rather than through
  // opendir, which would take its buffer from the heap.
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return found;
  bool matched = false;
  alignas(dirent64) char entries[8192];
  ssize_t count;
  while ((count = ::getdents64(dir, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      if (!equal_ignoring_case(entry->d_name, name)) continue;
      if (::fstatat(dir, entry->d_name, &info, 0) != 0 || S_ISDIR(info.st_mode)) continue;
      if (!matched || std::strcmp(entry->d_name, found.data()) < 0) copy_text(found, entry->d_name);
      matched = true;
    }
  }
  ::close(dir);
  return found;
}

}  // namespace trickleton
