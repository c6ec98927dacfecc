/*
 * Builds the dot-prefixed names that new files are first written under and recognises them again
 * among directory entries, so the layout written and the test that matches it must change
 * together.
 */
#include "platform/private_file.h"

#include <cstring>

#include "console/format.h"

namespace trickleton::platform {

namespace {

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

void private_name(char (&out)[kPrivateNameRoom], const char* name, const char* host, int pid,
                  int random) {
  char clean[64];
  std::size_t length = 0;
  // A host that is empty or starts with a dot leaves this part empty; a long one is cut at 63
  // characters.
  for (; length + 1 < sizeof clean && host[length] != '\0' && host[length] != '.'; ++length)
    clean[length] = plain(host[length]) ? host[length] : '_';
  clean[length] = '\0';
  out[format_text(out, sizeof out - 1, ".%s.%s.%i.%i%s"_text, name, clean, pid, random,
                  kPrivateEnd)] = '\0';
}

bool private_path_beside(char* out, std::size_t room, const char* path, const char* name,
                         const char* host, int pid, int random) {
  const auto dir_length = static_cast<std::size_t>(name - path);
  char private_part[kPrivateNameRoom];
  private_name(private_part, name, host, pid, random);
  const std::size_t part_length = std::strlen(private_part);
  // The 1 is for the terminator; when this fails, nothing has been written to `out`.
  if (dir_length + part_length + 1 > room) return false;
  std::memcpy(out, path, dir_length);
  std::memcpy(out + dir_length, private_part, part_length + 1);
  return true;
}

bool is_private_of(const char* entry, const char* name) {
  const std::size_t name_length = std::strlen(name);
  const std::size_t length = std::strlen(entry);
  const std::size_t end_length = std::strlen(kPrivateEnd);
  // The 2 counts the dots around the name: for best.trk an entry needs more than 8 + 2 + 4 = 14
  // characters, so .best.trk..new, with nothing between, is refused.
  return length > name_length + 2 + end_length && entry[0] == '.' &&
         std::strncmp(entry + 1, name, name_length) == 0 && entry[name_length + 1] == '.' &&
         std::strcmp(entry + length - end_length, kPrivateEnd) == 0;
}

}  // namespace trickleton::platform
