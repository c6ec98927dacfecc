// The line on Windows: the socket DOOR32.SYS hands over, inherited from the
// board, or standard input and output (the console, or the board's pipes).
#include "platform/line.h"

// Winsock 2 before windows.h, which would otherwise bring in the old Winsock.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <new>
#include <variant>

#include "platform/windows/real_console.h"

namespace trickleton::platform {

namespace {

void write_all(DWORD stream, const char* bytes, std::size_t count) {
  const HANDLE handle = ::GetStdHandle(stream);
  while (count > 0) {
    DWORD put = 0;
    if (!::WriteFile(handle, bytes, static_cast<DWORD>(count), &put, nullptr) || put == 0) return;
    bytes += put;
    count -= put;
  }
}

// Standard input and output, with the console's modes for the call when they
// are a console. The modes are set first and go back last, once the console
// is gone.
struct StandardLine {
  explicit StandardLine(int idle_seconds) : console(idle_seconds) {}
  RawConsole raw;
  HandleConsole console;
};

}  // namespace

// The caller's socket or standard input and output: one or the other.
struct CallerLine::Parts {
  std::variant<std::monostate, SocketConsole, StandardLine> line;
};
static_assert(sizeof(CallerLine::Parts) <= CallerLine::kRoom);

CallerLine::CallerLine() {
  WSADATA winsock;
  ::WSAStartup(MAKEWORD(2, 2), &winsock);
  install_console_handler();
}

CallerLine::~CallerLine() {
  if (parts_ != nullptr) parts_->~Parts();
}

Console& CallerLine::open(int socket, SocketMode mode, int idle_seconds) {
  parts_ = new (room_) Parts;
  if (socket >= 0)
    return parts_->line.emplace<SocketConsole>(mode, static_cast<SOCKET>(socket), idle_seconds);
  return parts_->line.emplace<StandardLine>(idle_seconds).console;
}

// Nothing is read: the console keeps its modes, and no limit runs.
struct OutputLine::Parts {
  HandleConsole out{0};
};
static_assert(sizeof(OutputLine::Parts) <= OutputLine::kRoom);

OutputLine::OutputLine() : parts_(new (room_) Parts) {}

OutputLine::~OutputLine() {
  parts_->~Parts();
}

Console& OutputLine::console() {
  return parts_->out;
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
  write_all(STD_OUTPUT_HANDLE, bytes, count);
}

void write_standard_error(const char* bytes, std::size_t count) {
  write_all(STD_ERROR_HANDLE, bytes, count);
}

}  // namespace trickleton::platform
