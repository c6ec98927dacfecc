/*
 * Finds a file in the current directory whatever the case of its name: an exact match wins, then a
 * scan ignoring ASCII case, and with no match the name comes back as given.
 */
#include "door/file_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace trickleton {

namespace {

unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

bool equal_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
      return false;
  // One has ended here: equal only if both have, so "ab" differs from "abc".
  return *a == *b;
}

void set(FileName& out, const char* name) {
  const std::size_t length = strnlen(name, out.size() - 1);
  std::memcpy(out.data(), name, length);
  out[length] = '\0';
}

}  // namespace

FileName find_file(const char* name) {
  FileName found{};
  set(found, name);
  struct stat info;
  if (::stat(name, &info) == 0 && !S_ISDIR(info.st_mode)) return found;

  DIR* dir = ::opendir(".");
  if (dir == nullptr) return found;
  bool matched = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (!equal_ignoring_case(entry->d_name, name)) continue;
    if (::stat(entry->d_name, &info) != 0 || S_ISDIR(info.st_mode)) continue;
    // The lowest in byte order wins, whatever order readdir gives: DOOR.SYS before door.sys.
    if (!matched || std::strcmp(entry->d_name, found.data()) < 0) set(found, entry->d_name);
    matched = true;
  }
  ::closedir(dir);
  return found;
}

}  // namespace trickleton
