// A Windows board's door launch, as the tests of the Windows door need it:
// the board listens, accepts the caller's connection, writes DOOR32.SYS with
// comm type 2 and the socket's handle, and starts the door with CreateProcess
// so that the door inherits that handle. The board keeps its own copy of the
// socket and waits for the door; when the door has ended, the caller is back
// at the board, which greets them on the same connection before it hangs up.
//
//   door_launcher DROPFILE DOOR [ARGUMENT...]
//
// writes DROPFILE and runs DOOR with the ARGUMENTs, each "%f" among them
// replaced by the dropfile's full path, as boards fill in their placeholder.
// The port it listens on (on 127.0.0.1) goes to standard output as one line
// as soon as it listens; the door's exit code becomes the launcher's own.
// Exit codes from 100 up are the launcher's own failures, told on standard
// error.
// Winsock 2 before windows.h, which would otherwise bring in the old Winsock.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "command_line.h"

// What the board greets the caller with once the door has ended.
static const char kBackAtTheBoard[] = "\r\n[Back at the board]\r\n";

static int fail(int code, const char* what, unsigned long error) {
  fprintf(stderr, "door_launcher: %s failed (error %lu)\n", what, error);
  return code;
}

// DOOR32.SYS as a board writes it, CR LF after every line: comm type 2
// (telnet), the socket's handle in decimal, then the rest of a caller's
// details.
static int write_dropfile(const char* path, SOCKET caller) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) return 0;
  fprintf(file,
          "2\r\n%lu\r\n38400\r\nTrickleton Test Board 1.0\r\n1\r\nOlive Nightingale\r\n"
          "Night Owl\r\n10\r\n240\r\n1\r\n1\r\n",
          (unsigned long)caller);
  return fclose(file) == 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: door_launcher DROPFILE DOOR [ARGUMENT...]\n", stderr);
    return 100;
  }
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return fail(101, "WSAStartup", 0);

  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET ||
      bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0)
    return fail(102, "listening on 127.0.0.1", (unsigned long)WSAGetLastError());
  printf("%u\n", (unsigned)ntohs(address.sin_port));
  fflush(stdout);

  const SOCKET caller = accept(listener, NULL, NULL);
  if (caller == INVALID_SOCKET) return fail(103, "accept", (unsigned long)WSAGetLastError());
  closesocket(listener);
  if (!SetHandleInformation((HANDLE)caller, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return fail(104, "SetHandleInformation", GetLastError());
  if (!write_dropfile(argv[1], caller)) return fail(105, "writing the dropfile", GetLastError());
  char dropfile[MAX_PATH];
  if (GetFullPathNameA(argv[1], sizeof dropfile, dropfile, NULL) == 0)
    return fail(106, "GetFullPathName", GetLastError());

  char line[32768] = "";
  for (int i = 2; i < argc; ++i)
    append_argument(line, sizeof line, strcmp(argv[i], "%f") == 0 ? dropfile : argv[i]);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION door;
  if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &door))
    return fail(107, "CreateProcess", GetLastError());
  CloseHandle(door.hThread);
  WaitForSingleObject(door.hProcess, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(door.hProcess, &status))
    return fail(108, "GetExitCodeProcess", GetLastError());
  CloseHandle(door.hProcess);

  // The board still holds the connection: a caller still there reads this.
  send(caller, kBackAtTheBoard, (int)sizeof kBackAtTheBoard - 1, 0);
  closesocket(caller);
  WSACleanup();
  return (int)status;
}
