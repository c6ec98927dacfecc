// A directory read once through, with opendir and readdir.
#pragma once

#include <dirent.h>

namespace trickleton::platform {

// Calls `visit(dir_fd, name)` for each entry of the directory at `path`, "."
// and ".." among them, in the order the system gives; `dir_fd` is the open
// directory, for the *at() calls on the entry. False when the directory
// cannot be opened.
template <class Visit>
bool scan_directory(const char* path, const Visit& visit) {
  DIR* const dir = ::opendir(path);
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) visit(::dirfd(dir), entry->d_name);
  ::closedir(dir);
  return true;
}

}  // namespace trickleton::platform
