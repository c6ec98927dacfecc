// The line on Windows: the socket DOOR32.SYS hands over, inherited from the
// board, or standard input and output (the console, or the board's pipes).
#include "platform/line.h"

// Winsock 2 before windows.h, which would otherwise bring in the old Winsock.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "platform/windows/real_console.h"

namespace trickleton::platform {

CallerLine::CallerLine() {
  WSADATA winsock;
  ::WSAStartup(MAKEWORD(2, 2), &winsock);
  install_console_handler();
}

int CallerLine::play_on(int socket, SocketMode mode, int idle_seconds, Play play) {
  if (socket >= 0) {
    WinsockConsole console(static_cast<SOCKET>(socket), idle_seconds, mode == SocketMode::telnet);
    return play(console);
  }
  // The console's modes are set first and go back last, once the line is gone.
  const RawConsole raw;
  HandleConsole console(idle_seconds);
  return play(console);
}

// Nothing is read: the console keeps its modes, and no limit runs.
int play_on_standard_output(Play play) {
  HandleConsole out(0);
  return play(out);
}

bool is_socket(int handle) {
  const auto socket = static_cast<SOCKET>(handle);
  int type = 0;
  int length = sizeof type;
  if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0)
    return true;
  if (::WSAGetLastError() != WSAENOTSOCK) return false;
  // Winsock will not look at a socket that another process made under some
  // systems (Wine), where select still takes it and refuses anything else.
  fd_set sockets;
  FD_ZERO(&sockets);
  FD_SET(socket, &sockets);
  timeval at_once{0, 0};
  return ::select(0, &sockets, nullptr, nullptr, &at_once) != SOCKET_ERROR;
}

void write_standard_output(const char* bytes, std::size_t count) {
  write_all(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, count);
}

void write_standard_error(const char* bytes, std::size_t count) {
  write_all(::GetStdHandle(STD_ERROR_HANDLE), bytes, count);
}

}  // namespace trickleton::platform
