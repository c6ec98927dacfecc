// The files the door keeps and reads, as this system provides them: best.trk's
// locks, its reads and writes from the start of the file, its sync and its
// creation whole or not at all, and the dropfile's one bounded read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trickleton::platform {

// An open file, kNoFile when there is none.
using File = std::intptr_t;
constexpr File kNoFile = -1;

// Why the last file call failed, in the system's own numbers.
using Error = int;
Error last_error();
bool is_missing(Error error);  // there is no such file
bool is_taken(Error error);    // a file of that name is already there
// The system's words for `error`, for the sysop's line.
const char* error_text(Error error);
// What the sysop hears when a lock could not be had in time.
Error lock_busy_error();

enum class Access { read_write, read_only };
File open_file(const char* name, Access access);
void close_file(File file);

enum class Lock { shared, exclusive };
enum class LockTry { locked, busy, unsupported };
// Never waits: a lock another program holds is `busy`; a filesystem that
// cannot lock at all says `unsupported`.
LockTry try_lock(File file, Lock kind);
void pause_ms(long ms);

// Up to `room` bytes from the start of the file, or up to its end; false when
// the read failed.
bool read_from_start(File file, unsigned char* bytes, std::size_t room, std::size_t& count);
// Writes `count` bytes at the start of the file and never shortens it.
bool write_at_start(File file, const unsigned char* bytes, std::size_t count);
// The file's contents reach the disk.
bool sync_data(File file);

// Creates `name` holding `bytes` so that other programs only ever see it
// whole: 0, or why it failed (is_taken() when another got there first), or
// kCannotCreateWhole when the filesystem gives no way to. The private file it
// starts as has a name no other door takes, on this machine or another
// sharing the directory; once that is written, leftovers go as
// remove_leftovers() removes them.
constexpr Error kCannotCreateWhole = -1;
Error create_whole(const char* name, const unsigned char* bytes, std::size_t count);
// Creates `name` empty, failing when it is already there.
File create_new(const char* name);

// When the file was last written, in seconds by the filesystem's own clock,
// which every machine sharing the directory sees alike whatever its own clock
// says; -1 when it cannot tell.
std::int64_t written_at(File file);
// The private files that doors killed while creating or replacing the file at
// `path` left behind beside it (in the current directory for a bare name),
// last written more than kLeftoverSeconds before `now` (a written_at()
// reading): removed. A younger one may be a live door's, on this machine or
// another, and stays. Nothing when `now` is -1.
constexpr std::int64_t kLeftoverSeconds = 60;
void remove_leftovers(const char* path, std::int64_t now);

// The file's own name at the end of `path`, past its directories (and on
// Windows its drive).
const char* name_in_path(const char* path);

// Appends `count` bytes to the file at `path` in one write, creating it
// (readable by all, writable by its owner, less the umask) when it is
// missing, so that lines several programs append at once never mix: 0, or
// why it failed.
Error append_whole(const char* path, const char* bytes, std::size_t count);

// The first `room` bytes of the file at `path` at most, in one read; false
// when it cannot be opened, which a directory cannot. A failed read gives 0
// bytes.
bool read_file_start(const char* path, char* bytes, std::size_t room, std::size_t& count);

// --- The league's files: a directory's files, a file replaced whole, a
// file moved or removed. Paths are given as the sysop set them, relative to
// the current directory or whole. ---

// Calls `visit` with the name of each regular file in `dir`, in no order;
// false when the directory cannot be read.
using FileVisitor = void (*)(const char* name, void* context);
bool list_files(const char* dir, FileVisitor visit, void* context);
// Writes `bytes` to a private file beside `path` (the same directory, a name
// ".NAME.HOST.PID.RANDOM.new" as for best.trk), syncs it and moves it over
// `path`, replacing any file there: a reader finds the old file or the new one
// whole, never a part. 0, or why it failed, the private file then removed.
Error replace_whole(const char* path, const unsigned char* bytes, std::size_t count);
// Moves `from` to `to` in one filesystem, replacing a file there: 0 or why not.
Error move_file(const char* from, const char* to);
// 0, or why the file could not be removed.
Error remove_file(const char* path);
// Opens `path` for reading and writing, creating it empty when it is missing.
File open_or_create(const char* path);

}  // namespace trickleton::platform
