// best.trk and the dropfile on Windows: LockFileEx, reads and writes at an
// offset, FlushFileBuffers, and a new file moved into place.
#include "platform/files.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/format.h"
#include "platform/private_file.h"

namespace trickleton::platform {

namespace {

// A handle is a pointer in name only: the system's number for the open file.
HANDLE handle_of(File file) {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
}

File file_of(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<File>(handle);
}

// Every node may read and write the file while others hold it open; the
// locks keep order. The handle is not inherited by anything the door starts.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock covers the whole file, whatever it grows to.
constexpr DWORD kAllBytes = MAXDWORD;

OVERLAPPED at_offset(std::size_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  return position;
}

}  // namespace

Error last_error() {
  return static_cast<Error>(::GetLastError());
}

bool is_missing(Error error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool is_taken(Error error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Worded as the system words it, without its closing full stop and line end,
// so that the sysop's line reads as on other systems.
const char* error_text(Error error) {
  static char text[256];
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == '.' || text[length - 1] == ' '))
    --length;
  if (length == 0)
    length = static_cast<DWORD>(format_text(text, sizeof text - 1, "error %i"_text, error));
  text[length] = '\0';
  return text;
}

Error lock_busy_error() {
  return ERROR_LOCK_VIOLATION;
}

File open_file(const char* name, Access access) {
  const DWORD wanted = GENERIC_READ | (access == Access::read_write ? GENERIC_WRITE : 0);
  return file_of(::CreateFileA(name, wanted, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The lock is let go at once: closing alone leaves it to the system, which
// may take its time.
void close_file(File file) {
  OVERLAPPED whole{};
  ::UnlockFileEx(handle_of(file), 0, kAllBytes, kAllBytes, &whole);
  ::CloseHandle(handle_of(file));
}

LockTry try_lock(File file, Lock kind) {
  OVERLAPPED whole{};
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == Lock::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(handle_of(file), flags, 0, kAllBytes, kAllBytes, &whole)) return LockTry::locked;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockTry::busy
                                                                    : LockTry::unsupported;
}

void pause_ms(long ms) {
  ::Sleep(static_cast<DWORD>(ms));
}

bool read_from_start(File file, unsigned char* bytes, std::size_t room, std::size_t& count) {
  count = 0;
  while (count < room) {
    OVERLAPPED position = at_offset(count);
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), bytes + count, static_cast<DWORD>(room - count), &got,
                    &position))
      return ::GetLastError() == ERROR_HANDLE_EOF;
    if (got == 0) break;
    count += got;
  }
  return true;
}

bool write_at_start(File file, const unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED position = at_offset(done);
    DWORD put = 0;
    if (!::WriteFile(handle_of(file), bytes + done, static_cast<DWORD>(count - done), &put,
                     &position) ||
        put == 0)
      return false;
    done += put;
  }
  return true;
}

bool sync_data(File file) {
  return ::FlushFileBuffers(handle_of(file)) != 0;
}

namespace {

// The performance counter, which moves on between two tries, mixed so that
// two doors started together still differ in most bits.
int random_part() {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  const auto mixed =
      static_cast<unsigned>(counter.QuadPart ^ (counter.QuadPart >> 32)) * 2654435761u ^
      static_cast<unsigned>(::GetTickCount());
  return static_cast<int>(mixed & 0x7fffffffu);
}

// Creates a private file for `name`, a new name each time one is taken: a
// file of that name is another door's, on this machine or another, or one a
// killed door left, and is never touched.
HANDLE create_private(const char* name, char (&temp)[kPrivateNameRoom]) {
  char host[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD room = sizeof host;
  if (!::GetComputerNameA(host, &room)) host[0] = '\0';
  const auto pid = static_cast<int>(::GetCurrentProcessId());
  constexpr int kTries = 16;
  for (int tries = 0;; ++tries) {
    private_name(temp, name, host, pid, random_part());
    const HANDLE file = ::CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS ||
        tries + 1 == kTries)
      return file;
  }
}

// Calls `visit(found)` for each entry that `pattern` (a name that may hold *
// and ?, after its directory if any) matches; false when the search could not
// be made, true when it found nothing.
template <class Visit>
bool scan_directory(const char* pattern, const Visit& visit) {
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    visit(found);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return true;
}

// A file time in seconds.
std::int64_t seconds_of(const FILETIME& time) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime) /
         kTicksPerSecond;
}

}  // namespace

// Written to a private file first and then moved into place, which never
// replaces a file of that name: another node that got there first keeps its
// record.
Error create_whole(const char* name, const unsigned char* bytes, std::size_t count) {
  char temp[kPrivateNameRoom];
  const HANDLE file = create_private(name, temp);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  const bool written = write_at_start(file_of(file), bytes, count) && ::FlushFileBuffers(file);
  const Error write_error = last_error();
  const std::int64_t now = written ? written_at(file_of(file)) : -1;
  ::CloseHandle(file);
  Error result = written ? 0 : write_error;
  if (written && !::MoveFileExA(temp, name, MOVEFILE_WRITE_THROUGH)) result = last_error();
  if (result != 0) ::DeleteFileA(temp);
  remove_leftovers(name, now);
  return result;
}

std::int64_t written_at(File file) {
  FILETIME written{};
  if (!::GetFileTime(handle_of(file), nullptr, nullptr, &written)) return -1;
  return seconds_of(written);
}

void remove_leftovers(const char* path, std::int64_t now) {
  if (now < 0) return;
  const char* name = name_in_path(path);
  const std::string_view dir(path, static_cast<std::size_t>(name - path));
  char pattern[MAX_PATH];
  const std::size_t length =
      format_text(pattern, sizeof pattern, "%s.%s.*%s"_text, dir, name, kPrivateEnd);
  if (length == sizeof pattern) return;
  pattern[length] = '\0';
  scan_directory(pattern, [&](const WIN32_FIND_DATAA& found) {
    // The system's own match of the pattern takes a short name's extension
    // for the long one's, so each name found is checked again.
    const bool plain_file = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    char leftover[MAX_PATH];
    const std::size_t leftover_length =
        format_text(leftover, sizeof leftover, "%s%s"_text, dir, found.cFileName);
    if (plain_file && leftover_length < sizeof leftover && is_private_of(found.cFileName, name) &&
        now - seconds_of(found.ftLastWriteTime) > kLeftoverSeconds) {
      leftover[leftover_length] = '\0';
      ::DeleteFileA(leftover);
    }
  });
}

File create_new(const char* name) {
  return file_of(::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Opened for appending only, each write lands whole at the file's end,
// whoever else appends.
Error append_whole(const char* path, const char* bytes, std::size_t count) {
  const HANDLE file = ::CreateFileA(path, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  DWORD put = 0;
  Error error = 0;
  if (!::WriteFile(file, bytes, static_cast<DWORD>(count), &put, nullptr))
    error = last_error();
  else if (put < count)
    error = ERROR_DISK_FULL;  // the rest, written later, could land behind another's line
  if (!::CloseHandle(file) && error == 0) error = last_error();
  return error;
}

// Boards write either slash, and may give a drive with no directory.
const char* name_in_path(const char* path) {
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at)
    if (*at == '/' || *at == '\\' || *at == ':') name = at + 1;
  return name;
}

// A directory does not open as a file here.
bool read_file_start(const char* path, char* bytes, std::size_t room, std::size_t& count) {
  const HANDLE file = ::CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  if (!::ReadFile(file, bytes, static_cast<DWORD>(room), &got, nullptr)) got = 0;
  ::CloseHandle(file);
  count = got;
  return true;
}

// --- The league's files ---

bool list_files(const char* dir, FileVisitor visit, void* context) {
  char pattern[MAX_PATH];
  const std::size_t length = std::strlen(dir);
  if (length + 3 > sizeof pattern) return false;
  pattern[format_text(pattern, sizeof pattern - 1, "%s\\*"_text, dir)] = '\0';
  return scan_directory(pattern, [&](const WIN32_FIND_DATAA& found) {
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((found.dwFileAttributes & kNotAFile) == 0) visit(found.cFileName, context);
  });
}

namespace {

// The private file's path beside `path`. False when that does not fit.
bool temp_path_beside(const char* path, char (&temp)[MAX_PATH]) {
  char host[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD room = sizeof host;
  if (!::GetComputerNameA(host, &room)) host[0] = '\0';
  return platform::private_path_beside(temp, sizeof temp, path, name_in_path(path), host,
                                       static_cast<int>(::GetCurrentProcessId()), random_part());
}

}  // namespace

Error replace_whole(const char* path, const unsigned char* bytes, std::size_t count) {
  char temp[MAX_PATH];
  HANDLE file = INVALID_HANDLE_VALUE;
  constexpr int kTries = 16;
  for (int tries = 0; file == INVALID_HANDLE_VALUE && tries < kTries; ++tries) {
    if (!temp_path_beside(path, temp)) return ERROR_FILENAME_EXCED_RANGE;
    file = ::CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return last_error();
  }
  if (file == INVALID_HANDLE_VALUE) return ERROR_FILE_EXISTS;
  const bool written = write_at_start(file_of(file), bytes, count) && ::FlushFileBuffers(file);
  Error result = written ? 0 : last_error();
  ::CloseHandle(file);
  if (result == 0 && !::MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    result = last_error();
  if (result != 0) ::DeleteFileA(temp);
  return result;
}

Error move_file(const char* from, const char* to) {
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                     : last_error();
}

Error remove_file(const char* path) {
  return ::DeleteFileA(path) ? 0 : last_error();
}

File open_or_create(const char* path) {
  return file_of(::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace trickleton::platform
