// The name of the private file that a new best.trk starts as, the same on
// every system: ".best.trk.HOST.PID.RANDOM.new". The process number alone
// repeats on other machines sharing the game directory and in containers,
// where every door may be process 2; the machine's name and a random part
// make a name no other door takes.
#pragma once

#include <cstddef>

namespace trickleton::platform {

constexpr std::size_t kPrivateNameRoom = 128;
constexpr const char* kPrivateEnd = ".new";

// The private file's name for `name`, terminated, with the machine's name
// `host` cut at its first dot and anything but letters, digits, '-' and '_'
// in it made '_', so that nothing in it can reach outside the file's name.
void private_name(char (&out)[kPrivateNameRoom], const char* name, const char* host, int pid,
                  int random);

// The private file's path beside `path`, whose own name starts at `name`:
// the directory part of `path`, then private_name() of that name, into
// `room` bytes at `out`, terminated. False when it does not fit.
bool private_path_beside(char* out, std::size_t room, const char* path, const char* name,
                         const char* host, int pid, int random);

// Whether `entry` is a private file of `name` in any form, this door's or
// another's, of this version or an older one: ".best.trk.*.new".
bool is_private_of(const char* entry, const char* name);

}  // namespace trickleton::platform
