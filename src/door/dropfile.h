// The door information file the BBS writes for each call: CHAIN.TXT, or one
// of the formats other boards write (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trickleton {

// Room for a text field of n characters and its terminator.
template <std::size_t N>
using Text = std::array<char, N + 1>;

// What the dropfile told us about the caller; the game itself uses only
// alias. The line numbers are CHAIN.TXT's; the other formats fill the fields
// they carry one to one and leave the rest zero.
struct DoorSession {
  std::int16_t user_number = 0;     // line 1
  Text<80> alias{};                 // line 2, the caller's name
  Text<80> real_name{};             // line 3
  Text<9> call_sign{};              // line 4
  std::int16_t age = 0;             // line 5
  char sex = 0;                     // line 6, first byte only
  double gold = 0;                  // line 7
  Text<80> last_logon_date{};       // line 8
  std::int16_t screen_width = 0;    // line 9
  std::int16_t screen_lines = 0;    // line 10
  std::int16_t security_level = 0;  // line 11
  std::int16_t co_sysop_flag = 0;   // line 12
  std::int16_t sysop_flag = 0;      // line 13
  std::int16_t ansi_flag = 0;       // line 14: 1 when the caller has ANSI
  std::int16_t remote_flag = 0;     // line 15
  double seconds_left = 0;          // line 16
  Text<80> text_files_dir{};        // line 17
  Text<80> data_dir{};              // line 18
  Text<80> log_path{};              // line 17 with line 19 appended
  Text<80> baud_rate{};             // line 20
  std::int16_t com_port = 0;        // line 21
  // DOOR32.SYS only: how the caller is connected (0 local, 1 serial, 2
  // telnet) and the descriptor of that connection, -1 when there is none.
  int comm_type = 0;
  int comm_handle = -1;
};

// Whether the caller's terminal takes ANSI, as the dropfile says: CHAIN.TXT's
// line 14 is 1. The other kinds' readers put their own flag in those terms.
constexpr bool caller_has_ansi(const DoorSession& session) {
  return session.ansi_flag == 1;
}

// Told apart by the file's name, whatever its case.
enum class DropfileKind { chain_txt, door32_sys, door_sys, dorinfo };

// The kind of the file at `path`, from its last path component:
// door32.sys, door.sys, dorinfo.def and dorinfoX.def (X one of 0-9, A-Z);
// every other name is read as CHAIN.TXT.
DropfileKind dropfile_kind(const char* path);

// 0 when the file opened (whatever it held), -1 when it could not be opened;
// on -1 the session is left as it was.
int read_dropfile(const char* path, DoorSession& session);

// The parse itself, on bytes already read: CHAIN.TXT sees at most the first
// 1024 of them, the other kinds at most kMaxDropfileBytes.
void parse_dropfile(const char* bytes, std::size_t count, DoorSession& session);
void parse_dropfile(DropfileKind kind, const char* bytes, std::size_t count, DoorSession& session);

constexpr std::size_t kMaxDropfileBytes = 4096;

// The socket DOOR32.SYS hands over for the caller's connection: its
// descriptor when the session names one that is open here and is a socket,
// with comm type 2 (telnet) or any comm type when `socket_named` (the sysop
// gave --socket=...); otherwise -1 (the caller is on standard input and
// output).
int handed_over_socket(const DoorSession& session, bool socket_named);

}  // namespace trickleton
