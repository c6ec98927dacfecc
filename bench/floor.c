/* The floor the door is measured against: the least any program can do to
 * give the caller the same session. It replays a recorded session from a
 * script file: for each key, the bytes the caller sees before it, in one
 * write, then one read of one byte for the key; and one last write for what
 * follows the last key. It neither looks at the keys nor formats anything.
 *
 * Script file: a 32-bit little-endian count of keys, then count + 1 pieces,
 * each a 32-bit little-endian length and that many bytes. The whole file is
 * taken in with one open, one read and one close at start, much as the door
 * takes in its dropfile; those are the floor's only other system calls.
 *
 * Usage: trickleton_floor SCRIPT < keys > screen
 */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

/* Static, so that nothing is allocated; pages never touched are never
 * resident either. */
static unsigned char script[1 << 20];

static uint32_t take_u32(const unsigned char** at) {
  const unsigned char* p = *at;
  *at = p + 4;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Writes all of a piece in one call; a pipe takes a piece this small whole. */
static int put(const unsigned char* bytes, uint32_t count) {
  if (count == 0) return 0;
  return write(STDOUT_FILENO, bytes, count) == (ssize_t)count ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  const ssize_t size = read(fd, script, sizeof script);
  close(fd);
  if (size < 4 || (size_t)size == sizeof script) return 2;

  const unsigned char* at = script;
  const unsigned char* const end = script + size;
  const uint32_t keys = take_u32(&at);
  for (uint32_t i = 0; i <= keys; ++i) {
    if (end - at < 4) return 2;
    const uint32_t count = take_u32(&at);
    if ((size_t)(end - at) < count) return 2;
    if (put(at, count) != 0) return 1;
    at += count;
    if (i == keys) break;
    unsigned char key;
    if (read(STDIN_FILENO, &key, 1) != 1) return 1;
  }
  return 0;
}
