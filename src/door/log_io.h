// What the sysop's log asks of the system, all in one place: the local time,
// a line appended to a file, and a line to the sysop when that fails.
#pragma once

#include <cstddef>
#include <ctime>

namespace trickleton {

struct CalendarTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// `when` on the machine's local clock, as the sysop reads it.
CalendarTime local_time(std::time_t when);

// Appends the bytes to the file at `path` in one write, creating the file
// (0644 before the umask) when it is missing. Every node appends to the same
// file, so the one write is what keeps their lines whole. Returns 0 or the
// errno value of what failed.
int append_to_file(const char* path, const char* bytes, std::size_t count);

void write_to_standard_error(const char* bytes, std::size_t count);

}  // namespace trickleton
