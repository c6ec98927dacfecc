// The real door binary on a pseudo-terminal, started the way a BBS starts a
// native door: a new session whose controlling terminal is the pty slave, in
// the default cooked mode with echo on. The test plays the caller's side on
// the master, and waits for the door's screens with DoorOutput's read_until.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

#include "door_process.h"

namespace trickleton::test {

struct PtyOptions {
  std::vector<std::string> args;    // after the program name
  std::string cwd;                  // empty: current directory
  std::vector<std::string> prefix;  // e.g. frozen_clock_env(...), placed before the binary
  // Another program in the door's place (its words, e.g. Wine and a Windows
  // program); empty: the door as built, with its emulator.
  std::vector<std::string> program;
  int erase_key = 127;  // the slave's VERASE before the door starts
};

class PtyDoor final : public DoorOutput {
 public:
  explicit PtyDoor(const PtyOptions& options);
  ~PtyDoor();  // kills the door and its whole session if still running

  void send(const std::string& bytes);  // types bytes into the master
  // Reads whatever arrives until quiet for quiet_ms; returns all so far.
  const std::string& read_for(int quiet_ms);
  // Exit status (128+sig if killed, -2 on timeout); drains output.
  int wait_exit(int timeout_ms = 5000);
  void signal(int sig);  // sends sig to the door process
  // The caller hangs up: closes the master side. Nothing can be sent or read
  // afterwards, and the slave's settings can no longer be read.
  void hang_up();
  // tcgetattr of the pty slave as seen now.
  termios slave_settings() const;
  // The slave's settings just before the door started.
  const termios& initial_settings() const { return initial_; }
  pid_t pid() const { return pid_; }

 private:
  // Reads what is there within timeout_ms; false when nothing came.
  bool read_more(int timeout_ms) override;

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -2;
  termios initial_{};
};

}  // namespace trickleton::test
