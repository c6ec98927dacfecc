// Names on Windows: the system itself finds a file whatever the case of its
// name, so the name to open is the one asked for.
#include "platform/file_lookup.h"

#include "console/text.h"

namespace trickleton {

FileName find_file(const char* name) {
  FileName found;  // read only up to the terminator copy_text() stores
  copy_text(found, name);
  return found;
}

}  // namespace trickleton
