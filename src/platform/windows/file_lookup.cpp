// Names on Windows: the system itself finds a file whatever the case of its
// name, so the name to open is the one asked for.
#include "platform/file_lookup.h"

#include <cstring>

namespace trickleton {

FileName find_file(const char* name) {
  FileName found;  // read only up to the terminator stored here
  const std::size_t length = strnlen(name, found.size() - 1);
  std::memcpy(found.data(), name, length);
  found[length] = '\0';
  return found;
}

}  // namespace trickleton
