// File names on a case-sensitive system, for files a DOS-era BBS or an old
// install may have written in capitals (CHAIN.TXT, BEST.TRK).
#pragma once

#include <array>

namespace trickleton {

using FileName = std::array<char, 256>;

// The name to open in the current directory: `name` itself if such a file
// (not a directory) exists, otherwise the first such file (in byte order)
// whose name equals `name` ignoring ASCII case, otherwise `name` again.
FileName find_file(const char* name);

}  // namespace trickleton
