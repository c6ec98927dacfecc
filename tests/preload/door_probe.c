/* The door probe: a library the tests preload into the real door to see the
 * moments that the door's output cannot show, and to land a hang-up at one
 * exact moment. It changes nothing the door does unless told to.
 *
 * TRICKLETON_PROBE_LOG=path appends one line per event:
 *   key K waits              the door looks for its K-th key (from 1) and none
 *                            has come yet
 *   key K finds nothing      a read for it failed with EAGAIN as told below
 *   flock FD NAME OP         the door asks for a lock on best.trk (OP: sh, ex
 *                            or un, "+nb" when it must not wait)
 *   flock FD NAME OP = E     ... and got it (E = 0) or not (E = the errno)
 *   write FD NAME changed    a write to best.trk that changes its bytes
 *   write FD NAME same       one that writes back what is there
 *   sync FD NAME = E         fsync or fdatasync, with its errno or 0
 *   close FD NAME
 *   signal S handled         the door's handler for signal S has returned
 * NAME is the file's name as the door's descriptor sees it; only names that
 * contain best.trk, in any case, are logged.
 *
 * TRICKLETON_PROBE_HANGUP_AT=K raises SIGHUP in the door just before it starts
 * to wait for its K-th key, after the door's own last look at its hang-up
 * flag: the moment a BBS's hang-up can always land in. A key wait starts with
 * the first read(2), poll(2) or ppoll(2) of the line for that key; whatever
 * else the door calls on it for the same key (a poll after a read found
 * nothing, the read after a poll) belongs to the same key.
 *
 * TRICKLETON_PROBE_LINE_FD=N watches descriptor N as the line, the caller's
 * socket say, in place of standard input (0).
 *
 * TRICKLETON_PROBE_EAGAIN_AT=K makes the first read(2) of the line for the
 * K-th key fail with EAGAIN without reading anything, as a descriptor that the
 * BBS left non-blocking does when it wakes the door with no byte there; the
 * key stays on the line for the door's next try.
 *
 * TRICKLETON_PROBE_HOLD_LINK=path of a FIFO holds the door at link(2) or
 * linkat(2) when the new name contains best.trk, in any case: the door's new
 * best.trk is written and synced under its private name and not yet in place.
 * The probe logs
 *   link OLD NEW held
 * (the names as the door passes them), opens the FIFO for reading, waiting
 * for a writer, and goes on to the real link once one byte has been read from
 * it or the writer has closed it. Meanwhile a test can do what another node
 * would, such as create best.trk first. A door that puts best.trk in place
 * with rename(2), renameat(2) or renameat2(2) instead is held there the same
 * way, its line saying "rename", so that a test sees what that does to the
 * other node's file rather than a door that never came to its link.
 *
 * TRICKLETON_PROBE_RANDOM=N1,N2,... answers the door's getrandom(2) calls for
 * one unsigned number with N1, then N2, and so on, and with the last number
 * once the list is used up, so that a test knows the random part of every
 * name the door tries for a private file. Each answer is logged as
 *   random N
 * Calls for any other size go to the system.
 *
 * TRICKLETON_PROBE_KILL_AT=N kills the door with SIGKILL just before its N-th
 * change to any file (from 1): a write(2) to a descriptor above standard
 * error, a pwrite(2), a link, a rename or an unlink of any name, logging
 *   killed at N
 * first: a test can stop the door at each step of what it stores. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

static int log_fd = -1;
static long hangup_at = 0;
static int line_fd = STDIN_FILENO;
static long eagain_at = 0;
static const char* hold_link = NULL;
static unsigned random_answers[64];
static int random_count = 0; /* how many answers the list gives */
static int random_next = 0;  /* the next one to give */
static long kill_at = 0;
static long changes_seen = 0;

/* Key waits on the line. */
static long key = 0;          /* the key being waited for, from 1 */
static int in_key = 0;        /* a call for that key came and it has not arrived */
static long told_waiting = 0; /* the last key logged as waiting */
static int eagain_given = 0;  /* the EAGAIN for key eagain_at has been returned */

/* The door's own handlers behind the probe's. */
static struct sigaction door_action[NSIG];

static void* next(const char* name) {
  void* function = dlsym(RTLD_NEXT, name);
  if (function == NULL) abort();
  return function;
}

/* Binds `real` to the next definition of `name`, once, the way dlsym(3)
 * shows: through the pointer's own storage, as ISO C has no conversion. */
#define BIND(real, name)                                 \
  do {                                                   \
    if ((real) == NULL) *(void**)(&(real)) = next(name); \
  } while (0)

/* Appends text to the log; async-signal-safe, and never through the
 * functions the probe wraps. */
static void log_text(const char* text) {
  if (log_fd < 0) return;
  const int saved = errno;
  syscall(SYS_write, log_fd, text, strlen(text));
  errno = saved;
}

static void append_number(char* line, long number) {
  char digits[24];
  int count = 0;
  const int negative = number < 0;
  unsigned long value = negative ? 0ul - (unsigned long)number : (unsigned long)number;
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  line += strlen(line);
  if (negative) *line++ = '-';
  while (count > 0) *line++ = digits[--count];
  *line = '\0';
}

__attribute__((constructor)) static void start(void) {
  const char* path = getenv("TRICKLETON_PROBE_LOG");
  if (path != NULL && *path != '\0') {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    /* Out of the way of the descriptors the door opens. */
    if (fd >= 0) {
      log_fd = fcntl(fd, F_DUPFD_CLOEXEC, 200);
      close(fd);
    }
  }
  const char* at = getenv("TRICKLETON_PROBE_HANGUP_AT");
  if (at != NULL) hangup_at = strtol(at, NULL, 10);
  const char* fd = getenv("TRICKLETON_PROBE_LINE_FD");
  if (fd != NULL) line_fd = (int)strtol(fd, NULL, 10);
  const char* empty_at = getenv("TRICKLETON_PROBE_EAGAIN_AT");
  if (empty_at != NULL) eagain_at = strtol(empty_at, NULL, 10);
  const char* fifo = getenv("TRICKLETON_PROBE_HOLD_LINK");
  if (fifo != NULL && *fifo != '\0') hold_link = fifo;
  const char* answers = getenv("TRICKLETON_PROBE_RANDOM");
  for (char* end = NULL; answers != NULL && *answers != '\0' && random_count < 64;
       answers = *end == ',' ? end + 1 : end) {
    random_answers[random_count++] = (unsigned)strtoul(answers, &end, 10);
    if (end == answers) break;
  }
  const char* kill = getenv("TRICKLETON_PROBE_KILL_AT");
  if (kill != NULL) kill_at = strtol(kill, NULL, 10);
}

/* Before each change to a file: see TRICKLETON_PROBE_KILL_AT. */
static void before_change(void) {
  if (kill_at <= 0 || ++changes_seen != kill_at) return;
  char line[48] = "killed at ";
  append_number(line, kill_at);
  strcat(line, "\n");
  log_text(line);
  raise(SIGKILL);
}

/* The name of the file behind fd when it is best.trk under any spelling, so
 * that the event is worth logging; NULL otherwise. */
static const char* record_file(int fd, char* name, size_t size) {
  char link[64] = "/proc/self/fd/";
  append_number(link, fd);
  const int saved = errno;
  const ssize_t length = readlink(link, name, size - 1);
  errno = saved;
  if (length <= 0) return NULL;
  name[length] = '\0';
  const char* base = strrchr(name, '/');
  base = base != NULL ? base + 1 : name;
  return strcasestr(base, "best.trk") != NULL ? base : NULL;
}

static void log_event(const char* what, int fd, const char* name, const char* tail) {
  char line[600] = "";
  strcat(line, what);
  strcat(line, " ");
  append_number(line, fd);
  strcat(line, " ");
  strncat(line, name, 400);
  if (tail != NULL) strcat(line, tail);
  strcat(line, "\n");
  log_text(line);
}

static void log_result(const char* what, int fd, const char* name, const char* op, int result) {
  char tail[64] = " ";
  strcat(tail, op);
  strcat(tail, " = ");
  append_number(tail, result == 0 ? 0 : errno);
  log_event(what, fd, name, tail);
}

/* --- key waits --- */

static int (*real_poll)(struct pollfd*, nfds_t, int);

static int watches_line(const struct pollfd* fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i)
    if (fds[i].fd == line_fd && (fds[i].events & POLLIN)) return 1;
  return 0;
}

/* Called before every read or poll of the line. */
static void before_key_call(void) {
  if (!in_key) {
    in_key = 1;
    ++key;
    if (key == hangup_at) raise(SIGHUP);
  }
  if (told_waiting == key) return;
  BIND(real_poll, "poll");
  struct pollfd look = {line_fd, POLLIN, 0};
  const int saved = errno;
  const int ready = real_poll(&look, 1, 0);
  errno = saved;
  if (ready == 0) {
    char line[48] = "key ";
    append_number(line, key);
    strcat(line, " waits\n");
    log_text(line);
    told_waiting = key;
  }
}

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  BIND(real, "read");
  if (fd != line_fd) return real(fd, buffer, count);
  before_key_call();
  if (key == eagain_at && !eagain_given) {
    eagain_given = 1;
    char line[48] = "key ";
    append_number(line, key);
    strcat(line, " finds nothing\n");
    log_text(line);
    errno = EAGAIN;
    return -1; /* in_key stays set: the door goes on waiting for this key */
  }
  const ssize_t got = real(fd, buffer, count);
  /* Nothing there yet, or a signal: the door goes on waiting for this key. */
  in_key = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  return got;
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  BIND(real_poll, "poll");
  if (watches_line(fds, count)) before_key_call();
  return real_poll(fds, count, timeout);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  static int (*real)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
  BIND(real, "ppoll");
  if (watches_line(fds, count)) before_key_call();
  return real(fds, count, timeout, mask);
}

/* --- best.trk --- */

int flock(int fd, int operation) {
  static int (*real)(int, int);
  BIND(real, "flock");
  char path[512];
  const char* name = record_file(fd, path, sizeof path);
  if (name == NULL) return real(fd, operation);
  const int kind = operation & ~LOCK_NB;
  char op[16] = "";
  strcat(op, kind == LOCK_SH ? "sh" : kind == LOCK_EX ? "ex" : kind == LOCK_UN ? "un" : "?");
  if (operation & LOCK_NB) strcat(op, "+nb");
  char tail[24] = " ";
  strcat(tail, op);
  log_event("flock", fd, name, tail);
  const int result = real(fd, operation);
  log_result("flock", fd, name, op, result);
  return result;
}

/* Whether writing `count` bytes at `offset` changes what the file holds. */
static int changes(int fd, const void* bytes, size_t count, off64_t offset) {
  char held[1024];
  if (count > sizeof held) return 1;
  const int saved = errno;
  const ssize_t got = pread64(fd, held, count, offset);
  errno = saved;
  return got != (ssize_t)count || memcmp(held, bytes, count) != 0;
}

static void log_write(int fd, const void* bytes, size_t count, off64_t offset) {
  char path[512];
  const char* name = record_file(fd, path, sizeof path);
  if (name == NULL) return;
  log_event("write", fd, name, changes(fd, bytes, count, offset) ? " changed" : " same");
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  BIND(real, "pwrite");
  before_change();
  log_write(fd, bytes, count, offset);
  return real(fd, bytes, count, offset);
}

/* Its offset is 64 bits wide even where off_t is 32 (armhf). */
ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off64_t);
  BIND(real, "pwrite64");
  before_change();
  log_write(fd, bytes, count, offset);
  return real(fd, bytes, count, offset);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  BIND(real, "write");
  if (fd > STDERR_FILENO) {
    before_change();
    const int saved = errno;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    errno = saved;
    if (at >= 0) log_write(fd, bytes, count, at);
  }
  return real(fd, bytes, count);
}

static int synced(const char* which, int fd) {
  int (*real)(int) = NULL;
  BIND(real, which);
  char path[512];
  const char* name = record_file(fd, path, sizeof path);
  const int result = real(fd);
  if (name != NULL) log_result("sync", fd, name, which, result);
  return result;
}

int fsync(int fd) {
  return synced("fsync", fd);
}

int fdatasync(int fd) {
  return synced("fdatasync", fd);
}

int close(int fd) {
  static int (*real)(int);
  BIND(real, "close");
  char path[512];
  const char* name = record_file(fd, path, sizeof path);
  if (name != NULL) log_event("close", fd, name, NULL);
  return real(fd);
}

/* Holds the door before it puts `new_name` in place (`how`: link or rename)
 * when that is best.trk and a hold was asked for; see
 * TRICKLETON_PROBE_HOLD_LINK. */
static void hold_before_link(const char* how, const char* old_name, const char* new_name) {
  if (hold_link == NULL || new_name == NULL) return;
  const char* base = strrchr(new_name, '/');
  base = base != NULL ? base + 1 : new_name;
  if (strcasestr(base, "best.trk") == NULL) return;
  char line[600] = "";
  strcat(line, how);
  strcat(line, " ");
  strncat(line, old_name != NULL ? old_name : "", 280);
  strcat(line, " ");
  strncat(line, new_name, 280);
  strcat(line, " held\n");
  log_text(line);
  const int saved = errno;
  const int fd = open(hold_link, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char byte;
    while (syscall(SYS_read, fd, &byte, 1) < 0 && errno == EINTR) {
    }
    syscall(SYS_close, fd);
  }
  errno = saved;
}

int link(const char* old_name, const char* new_name) {
  static int (*real)(const char*, const char*);
  BIND(real, "link");
  before_change();
  hold_before_link("link", old_name, new_name);
  return real(old_name, new_name);
}

int linkat(int old_dir, const char* old_name, int new_dir, const char* new_name, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  BIND(real, "linkat");
  before_change();
  hold_before_link("link", old_name, new_name);
  return real(old_dir, old_name, new_dir, new_name, flags);
}

int rename(const char* old_name, const char* new_name) {
  static int (*real)(const char*, const char*);
  BIND(real, "rename");
  before_change();
  hold_before_link("rename", old_name, new_name);
  return real(old_name, new_name);
}

int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) {
  static int (*real)(int, const char*, int, const char*);
  BIND(real, "renameat");
  before_change();
  hold_before_link("rename", old_name, new_name);
  return real(old_dir, old_name, new_dir, new_name);
}

int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name,
              unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  BIND(real, "renameat2");
  before_change();
  hold_before_link("rename", old_name, new_name);
  return real(old_dir, old_name, new_dir, new_name, flags);
}

/* --- the random source --- */

ssize_t getrandom(void* buffer, size_t count, unsigned flags) {
  static ssize_t (*real)(void*, size_t, unsigned);
  BIND(real, "getrandom");
  if (random_count == 0 || count != sizeof(unsigned)) return real(buffer, count, flags);
  const unsigned answer = random_answers[random_next];
  if (random_next + 1 < random_count) ++random_next;
  memcpy(buffer, &answer, sizeof answer);
  char line[48] = "random ";
  append_number(line, (long)answer);
  strcat(line, "\n");
  log_text(line);
  return (ssize_t)sizeof answer;
}

int unlink(const char* name) {
  static int (*real)(const char*);
  BIND(real, "unlink");
  before_change();
  return real(name);
}

int unlinkat(int dir, const char* name, int flags) {
  static int (*real)(int, const char*, int);
  BIND(real, "unlinkat");
  before_change();
  return real(dir, name, flags);
}

/* --- the hang-up handler --- */

static void after_door_handler(int number, siginfo_t* info, void* context) {
  const struct sigaction* door = &door_action[number];
  if (door->sa_flags & SA_SIGINFO)
    door->sa_sigaction(number, info, context);
  else
    door->sa_handler(number);
  char line[48] = "signal ";
  append_number(line, number);
  strcat(line, " handled\n");
  log_text(line);
}

int sigaction(int number, const struct sigaction* action, struct sigaction* old) {
  static int (*real)(int, const struct sigaction*, struct sigaction*);
  BIND(real, "sigaction");
  const int watched = number == SIGHUP || number == SIGTERM;
  const struct sigaction before = watched ? door_action[number] : (struct sigaction){0};
  int result;
  if (watched && action != NULL &&
      (action->sa_flags & SA_SIGINFO ||
       (action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN))) {
    struct sigaction ours = *action;
    ours.sa_flags |= SA_SIGINFO;
    ours.sa_sigaction = after_door_handler;
    result = real(number, &ours, old);
    if (result == 0) door_action[number] = *action;
  } else {
    result = real(number, action, old);
    if (result == 0 && watched && action != NULL) door_action[number] = *action;
  }
  /* The door is told of its own handler, not the probe's. */
  if (result == 0 && old != NULL && watched && (old->sa_flags & SA_SIGINFO) &&
      old->sa_sigaction == after_door_handler)
    *old = before;
  return result;
}
