// A Windows board's local call, as the tests of the Windows door need it: the
// sysop plays at the board's own console, which the door inherits. The board
// writes DOOR32.SYS with comm type 0 (local), starts the door with
// CreateProcess, and once the door has ended looks at its console's modes,
// which must be as they were before the door.
//
//   console_launcher DROPFILE MODES DOOR [ARGUMENT...]
//
// writes DROPFILE and runs DOOR with the ARGUMENTs, each "%f" among them
// replaced by the dropfile's full path. MODES gets two lines, the input's and
// the output's console mode before the door and after it, in hexadecimal:
// "in BEFORE AFTER" and "out BEFORE AFTER". The door's exit code becomes the
// launcher's own; codes from 100 up are the launcher's own failures, told in
// MODES, since standard error is the console.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "command_line.h"

static const char* g_modes_path;

static int fail(int code, const char* what, unsigned long error) {
  FILE* modes = fopen(g_modes_path, "wb");
  if (modes != NULL) {
    fprintf(modes, "console_launcher: %s failed (error %lu)\n", what, error);
    fclose(modes);
  }
  return code;
}

// DOOR32.SYS for a call at the console: comm type 0 and no handle.
static int write_dropfile(const char* path) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) return 0;
  fputs(
      "0\r\n0\r\n38400\r\nTrickleton Test Board 1.0\r\n1\r\nOlive Nightingale\r\n"
      "Night Owl\r\n10\r\n240\r\n1\r\n1\r\n",
      file);
  return fclose(file) == 0;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fputs("usage: console_launcher DROPFILE MODES DOOR [ARGUMENT...]\n", stderr);
    return 100;
  }
  g_modes_path = argv[2];
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD in_before = 0, out_before = 0;
  if (!GetConsoleMode(in, &in_before) || !GetConsoleMode(out, &out_before))
    return fail(101, "GetConsoleMode (no console)", GetLastError());
  if (!write_dropfile(argv[1])) return fail(102, "writing the dropfile", GetLastError());
  char dropfile[MAX_PATH];
  if (GetFullPathNameA(argv[1], sizeof dropfile, dropfile, NULL) == 0)
    return fail(103, "GetFullPathName", GetLastError());

  char line[32768] = "";
  for (int i = 3; i < argc; ++i)
    append_argument(line, sizeof line, strcmp(argv[i], "%f") == 0 ? dropfile : argv[i]);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION door;
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &door))
    return fail(104, "CreateProcess", GetLastError());
  CloseHandle(door.hThread);
  WaitForSingleObject(door.hProcess, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(door.hProcess, &status))
    return fail(105, "GetExitCodeProcess", GetLastError());
  CloseHandle(door.hProcess);

  DWORD in_after = 0, out_after = 0;
  if (!GetConsoleMode(in, &in_after) || !GetConsoleMode(out, &out_after))
    return fail(106, "GetConsoleMode after the door", GetLastError());
  FILE* modes = fopen(g_modes_path, "wb");
  if (modes == NULL) return fail(107, "writing the modes", GetLastError());
  fprintf(modes, "in %lx %lx\nout %lx %lx\n", (unsigned long)in_before, (unsigned long)in_after,
          (unsigned long)out_before, (unsigned long)out_after);
  if (fclose(modes) != 0) return fail(107, "writing the modes", GetLastError());
  return (int)status;
}
