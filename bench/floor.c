/* The floor the door is measured against: the least any program can do to
 * give the caller the same call. It replays a recorded call from a script
 * file and does the file work no door can skip, but never looks at a key or
 * formats a byte:
 *
 *   - the dropfile: one open, one read, one close; on a socket call the
 *     descriptor is taken from DOOR32.SYS's second line;
 *   - for each byte off the line, the bytes the caller sees before it, in one
 *     write, then one read of one byte; and one last write at the end;
 *   - after each attempt, the shared record read under a shared lock: open,
 *     flock, read, close;
 *   - for each record claimed, the exclusive lock, the record read again and
 *     written back, and synced before other nodes may read it: open, flock,
 *     pread, pwrite, fdatasync, close.
 *
 * Script file: a 32-bit little-endian count of bytes off the line, then
 * count + 1 pieces, each one byte of flags (1: an attempt's record read
 * comes before the piece, 2: a claim's record write comes before it), a
 * 32-bit little-endian length and that many bytes; then the record as it is
 * stored, a 32-bit length and its bytes.
 *
 * Usage: trickleton_floor SCRIPT DROPFILE [socket] < keys > screen
 */
#define _DEFAULT_SOURCE

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kAttempt = 1, kClaim = 2 };

/* Static, so that nothing is allocated; pages never touched are never
 * resident either. */
static char dropfile[4096];
/* Room for the record's file form: every byte 10 stored as 13 10. */
static unsigned char record[2 * 202];

static const char kRecordFile[] = "best.trk";

static uint32_t take_u32(const unsigned char** at) {
  const unsigned char* p = *at;
  *at = p + 4;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Writes all of a piece in one call; the line takes a piece this small whole. */
static int put(int fd, const unsigned char* bytes, uint32_t count) {
  if (count == 0) return 0;
  return write(fd, bytes, count) == (ssize_t)count ? 0 : -1;
}

/* The script mapped read-only, as a program's own constant bytes are: its
 * pages are the file's, shared by every copy that runs, the way the door's
 * texts are shared. Returns its length, or -1. */
static ssize_t map_script(const char* path, const unsigned char** bytes) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  void* mapped = MAP_FAILED;
  if (fstat(fd, &info) == 0 && info.st_size > 0)
    mapped = mmap(NULL, (size_t)info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) return -1;
  *bytes = mapped;
  return (ssize_t)info.st_size;
}

/* Reads a whole small file in one read; returns its length or -1. */
static ssize_t slurp(const char* path, void* into, size_t room) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t size = read(fd, into, room);
  close(fd);
  return size;
}

static void read_record(void) {
  const int fd = open(kRecordFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return; /* no record yet: the default one stands */
  flock(fd, LOCK_SH);
  if (read(fd, record, sizeof record) < 0) record[0] = 0;
  close(fd);
}

static int claim_record(const unsigned char* bytes, uint32_t count) {
  const int fd = open(kRecordFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  flock(fd, LOCK_EX);
  /* Another node may have stored a higher score meanwhile. */
  int result = pread(fd, record, sizeof record, 0) >= 0 ? 0 : -1;
  if (pwrite(fd, bytes, count, 0) != (ssize_t)count || fdatasync(fd) != 0) result = -1;
  close(fd);
  return result;
}

/* DOOR32.SYS: the comm type on line 1, the connection's descriptor on line 2. */
static int handed_over(const char* text) {
  while (*text != '\0' && *text != '\n') ++text;
  if (*text == '\0') return -1;
  int fd = 0;
  for (++text; *text >= '0' && *text <= '9'; ++text) fd = fd * 10 + (*text - '0');
  return fd;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const unsigned char* script = NULL;
  const ssize_t size = map_script(argv[1], &script);
  if (size < 4) return 2;
  const ssize_t dropfile_size = slurp(argv[2], dropfile, sizeof dropfile - 1);
  if (dropfile_size < 0) return 2;
  dropfile[dropfile_size] = '\0';
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  if (argc > 3) { /* "socket" */
    in = out = handed_over(dropfile);
    if (in <= 0) return 2;
  }

  const unsigned char* at = script;
  const unsigned char* const end = script + size;
  const uint32_t reads = take_u32(&at);
  /* The stored record comes after the pieces: find it first. */
  const unsigned char* scan = at;
  for (uint32_t i = 0; i <= reads; ++i) {
    if (end - scan < 5) return 2;
    ++scan;
    const uint32_t count = take_u32(&scan);
    if ((size_t)(end - scan) < count) return 2;
    scan += count;
  }
  if (end - scan < 4) return 2;
  const uint32_t record_size = take_u32(&scan);
  if ((size_t)(end - scan) < record_size) return 2;
  const unsigned char* const stored = scan;

  for (uint32_t i = 0; i <= reads; ++i) {
    const unsigned char flags = *at++;
    const uint32_t count = take_u32(&at);
    if (flags & kClaim && claim_record(stored, record_size) != 0) return 1;
    if (flags & kAttempt) read_record();
    if (put(out, at, count) != 0) return 1;
    at += count;
    if (i == reads) break;
    unsigned char byte;
    if (read(in, &byte, 1) != 1) return 1;
  }
  return 0;
}
