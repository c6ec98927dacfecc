// Names on a case-sensitive system: a file the BBS wrote in capitals is found
// by reading the directory.
#include "platform/file_lookup.h"

#include <sys/stat.h>

#include <cstring>

#include "console/text.h"
#include "platform/posix/directory.h"

namespace trickleton {

FileName find_file(const char* name) {
  FileName found;  // read only up to the terminator copy_text() stores
  copy_text(found, name);
  struct stat info;
  if (::stat(name, &info) == 0 && !S_ISDIR(info.st_mode)) return found;

  bool matched = false;
  platform::scan_directory(".", [&](int dir, const char* entry) {
    if (!equal_ignoring_case(entry, name)) return;
    if (::fstatat(dir, entry, &info, 0) != 0 || S_ISDIR(info.st_mode)) return;
    if (!matched || std::strcmp(entry, found.data()) < 0) copy_text(found, entry);
    matched = true;
  });
  return found;
}

}  // namespace trickleton
