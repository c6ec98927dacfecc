#include "platform/windows/real_console.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace trickleton {

namespace {

std::atomic<bool> g_hung_up{false};
// Set with g_hung_up, so that a wait on the console wakes for it.
HANDLE g_hang_up_event = nullptr;
// The console's modes to put back, from the handler too; nullptr: none.
std::atomic<HANDLE> g_console_in{nullptr};
std::atomic<HANDLE> g_console_out{nullptr};
DWORD g_console_in_mode = 0;
DWORD g_console_out_mode = 0;

void restore_console() {
  if (const HANDLE in = g_console_in.exchange(nullptr)) ::SetConsoleMode(in, g_console_in_mode);
  if (const HANDLE out = g_console_out.exchange(nullptr)) ::SetConsoleMode(out, g_console_out_mode);
}

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT) return FALSE;  // never comes while the console is raw
  g_hung_up = true;
  restore_console();
  if (g_hang_up_event != nullptr) ::SetEvent(g_hang_up_event);
  if (event == CTRL_BREAK_EVENT) return TRUE;
  // The system ends the process once this returns, or a few seconds after
  // the event whatever it does: the door uses that time to store a record
  // claim and leave on its own.
  ::Sleep(INFINITE);
  return TRUE;
}

// The tick clock: no system call, and no clock-faking tool touches it.
long long tick_ms() {
  return static_cast<long long>(::GetTickCount64());
}

// The tick clock moves in steps, of 10 to 16 ms on Windows and of 1 ms under
// Wine: a key read at one reading may have come up to a step after it. A
// wait counted from a reading is counted from the step after it, so that the
// idle limit or a key's wait is never shorter than asked.
constexpr long long kTickStepMs = 16;

}  // namespace

void install_console_handler() {
  g_hang_up_event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

RawConsole::RawConsole() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(in, &mode)) {
    g_console_in_mode = mode;
    g_console_in = in;
    mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT);
    // Cursor keys as ESC sequences, as a terminal sends them; a console too
    // old for that still gives every typed character.
    if (!::SetConsoleMode(in, mode | ENABLE_VIRTUAL_TERMINAL_INPUT)) ::SetConsoleMode(in, mode);
  }
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (::GetConsoleMode(out, &mode)) {
    g_console_out_mode = mode;
    g_console_out = out;
    ::SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

RawConsole::~RawConsole() {
  restore_console();
}

namespace {

// The one write-everything loop: `write_some(bytes, count)` writes what it can
// and gives how many bytes, 0 when it is to be called again, or -1 when the
// line failed.
template <class WriteSome>
bool write_all_with(const char* bytes, std::size_t count, const WriteSome& write_some) {
  while (count > 0) {
    const long long put = write_some(bytes, count);
    if (put < 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

// One WriteFile of at most `count` bytes, waited for when `done` makes it an
// overlapped write; -1 when it failed or wrote nothing.
long long write_once(HANDLE handle, const char* bytes, std::size_t count, HANDLE done) {
  OVERLAPPED request{};
  request.hEvent = done;
  DWORD put = 0;
  const auto size = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
  if (!::WriteFile(handle, bytes, size, &put, done != nullptr ? &request : nullptr) &&
      (done == nullptr || ::GetLastError() != ERROR_IO_PENDING ||
       !::GetOverlappedResult(handle, &request, &put, TRUE)))
    return -1;
  return put == 0 ? -1 : put;
}

}  // namespace

bool write_all(HANDLE handle, const char* bytes, std::size_t count, HANDLE done) {
  return write_all_with(bytes, count, [&](const char* at, std::size_t left) {
    return write_once(handle, at, left, done);
  });
}

WindowsLine::WindowsLine(int idle_seconds)
    : idle_ms_(idle_seconds > 0 ? idle_seconds * 1000LL : 0), wait_began_ms_(tick_ms()) {}

bool WindowsLine::caller_gone() const {
  return Console::caller_gone() || g_hung_up;
}

LineByte WindowsLine::read_byte(ByteWait wait) {
  if (wait.new_key && idle_ms_ > 0) wait_began_ms_ = tick_ms();
  return read_until(wait.ms >= 0 ? tick_ms() + kTickStepMs + wait.ms : -1);
}

DWORD WindowsLine::wait_limit(long long deadline_ms, LineByte::Status& when_out) const {
  long long until = -1;
  when_out = LineByte::Status::none_yet;
  if (idle_ms_ > 0) {
    until = wait_began_ms_ + kTickStepMs + idle_ms_;
    when_out = LineByte::Status::idle_too_long;
  }
  if (deadline_ms >= 0 && (until < 0 || deadline_ms < until)) {
    until = deadline_ms;
    when_out = LineByte::Status::none_yet;
  }
  if (until < 0) return INFINITE;
  const long long left = until - tick_ms();
  return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
}

HandleConsole::HandleConsole(int idle_seconds)
    : WindowsLine(idle_seconds),
      in_(::GetStdHandle(STD_INPUT_HANDLE)),
      out_(::GetStdHandle(STD_OUTPUT_HANDLE)),
      in_type_(::GetFileType(in_)) {
  DWORD mode = 0;
  in_console_ = ::GetConsoleMode(in_, &mode) != 0;
}

LineByte HandleConsole::read_until(long long deadline_ms) {
  using Status = LineByte::Status;
  if (g_hung_up) return {Status::ended};
  Status when_out = Status::none_yet;
  const DWORD limit = wait_limit(deadline_ms, when_out);
  if (!in_console_ && in_type_ == FILE_TYPE_PIPE) return read_from_pipe(limit, when_out);
  // A file needs no wait: every read comes back at once.
  if (in_console_ && !wait_on_console(limit)) return {when_out};
  if (g_hung_up) return {Status::ended};
  unsigned char byte = 0;
  DWORD got = 0;
  if (::ReadFile(in_, &byte, 1, &got, nullptr) && got == 1) return {Status::byte, byte};
  return {Status::ended};  // end of file, or the console failed
}

// A console signals its input for every event in it, a mouse move or a key
// let go too, which give no byte: those are taken out of the way, or the read
// would wait past the limit.
bool HandleConsole::wait_on_console(DWORD ms) {
  const HANDLE waits[] = {in_, g_hang_up_event};
  const long long until = ms == INFINITE ? -1 : tick_ms() + ms;
  for (;;) {
    const long long left = until < 0 ? INFINITE : std::max(until - tick_ms(), 0LL);
    const DWORD woke =
        ::WaitForMultipleObjects(g_hang_up_event ? 2 : 1, waits, FALSE, static_cast<DWORD>(left));
    if (woke == WAIT_TIMEOUT) return false;
    if (woke != WAIT_OBJECT_0) return true;  // hung up or failed: the read finds out
    INPUT_RECORD event;
    DWORD count = 0;
    if (!::PeekConsoleInputA(in_, &event, 1, &count) || count == 0) return true;
    if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
        event.Event.KeyEvent.uChar.AsciiChar != 0)
      return true;
    ::ReadConsoleInputA(in_, &event, 1, &count);
  }
}

// No wait on a pipe tells reliably that a byte has come (Wine's pipes from
// the host cannot even be peeked at), so a thread of the door's own reads it:
// one byte each time it is asked, so that the keys typed ahead stay in the
// pipe, and the door waits for its answer within the limit.
LineByte HandleConsole::read_from_pipe(DWORD ms, LineByte::Status when_out) {
  using Status = LineByte::Status;
  if (reader_ == nullptr && !start_reader()) return {Status::ended};
  if (!asked_) {
    ::SetEvent(ask_);
    asked_ = true;
  }
  const HANDLE waits[] = {answer_, g_hang_up_event};
  const DWORD woke = ::WaitForMultipleObjects(g_hang_up_event ? 2 : 1, waits, FALSE, ms);
  if (woke == WAIT_TIMEOUT) return {when_out};  // the byte asked for is still to come
  if (woke != WAIT_OBJECT_0) return {Status::ended};
  asked_ = false;
  if (!byte_read_) return {Status::ended};  // the board closed the pipe, or it failed
  return {Status::byte, byte_};
}

bool HandleConsole::start_reader() {
  ask_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  answer_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (ask_ == nullptr || answer_ == nullptr) return false;
  reader_ = ::CreateThread(nullptr, 0, read_when_asked, this, 0, nullptr);
  return reader_ != nullptr;
}

// The thread and its events last as long as the process: the door may end
// while the thread still waits for a byte.
DWORD WINAPI HandleConsole::read_when_asked(void* line) {
  auto& self = *static_cast<HandleConsole*>(line);
  do {
    ::WaitForSingleObject(self.ask_, INFINITE);
    DWORD got = 0;
    self.byte_read_ = ::ReadFile(self.in_, &self.byte_, 1, &got, nullptr) && got == 1;
    ::SetEvent(self.answer_);
  } while (self.byte_read_);
  return 0;
}

bool HandleConsole::send(const char* bytes, std::size_t count) {
  return !g_hung_up && write_all(out_, bytes, count);
}

WinsockConsole::WinsockConsole(SOCKET socket, int idle_seconds, bool telnet)
    : WindowsLine(idle_seconds), socket_(socket) {
  if (telnet) speak_telnet();
}

WinsockConsole::~WinsockConsole() {
  if (written_ != nullptr) ::CloseHandle(written_);
}

LineByte WinsockConsole::read_until(long long deadline_ms) {
  using Status = LineByte::Status;
  for (;;) {
    if (g_hung_up) return {Status::ended};
    Status when_out = Status::none_yet;
    const DWORD limit = wait_limit(deadline_ms, when_out);
    bool timed_out = false;
    if (limit != INFINITE && !ready(false, limit, timed_out))
      return {timed_out ? when_out : Status::ended};
    char byte = 0;
    const int got = ::recv(socket_, &byte, 1, 0);
    if (got == 1) return {Status::byte, static_cast<unsigned char>(byte)};
    if (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      // A socket the board left non-blocking: wait for the byte rather than
      // spin.
      if (limit == INFINITE && !ready(false, INFINITE, timed_out)) return {Status::ended};
      continue;
    }
    return {Status::ended};  // the caller hung up, or the line failed
  }
}

bool WinsockConsole::ready(bool to_write, DWORD ms, bool& timed_out) {
  fd_set sockets;
  FD_ZERO(&sockets);
  FD_SET(socket_, &sockets);
  timeval timeout{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
  const int got = ::select(0, to_write ? nullptr : &sockets, to_write ? &sockets : nullptr, nullptr,
                           ms == INFINITE ? nullptr : &timeout);
  timed_out = got == 0;
  return got > 0;
}

bool WinsockConsole::send(const char* bytes, std::size_t count) {
  return write_all_with(bytes, count, [this](const char* at, std::size_t left) -> long long {
    if (g_hung_up) return -1;
    if (write_as_file_) return write_once(as_file(), at, left, written_);
    const int put = ::send(socket_, at, static_cast<int>(std::min<std::size_t>(left, INT_MAX)), 0);
    if (put != SOCKET_ERROR) return put;
    const int error = ::WSAGetLastError();
    bool timed_out = false;
    if (error == WSAENOTSOCK) {
      // The socket's handle may have been made for overlapped use, as Winsock
      // makes them: each write is waited for, which works on either kind.
      if (written_ == nullptr) written_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
      write_as_file_ = written_ != nullptr;
      return write_as_file_ ? 0 : -1;
    }
    if (error == WSAEWOULDBLOCK && ready(true, INFINITE, timed_out)) return 0;
    return -1;
  });
}

HANDLE WinsockConsole::as_file() const {
  return reinterpret_cast<HANDLE>(socket_);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace trickleton
