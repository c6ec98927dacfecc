// The real door binary on pipes, answered prompt by prompt the way a caller
// would, for tests that must act between the door's prompts: hold a lock, send
// a signal, feed keys one at a time. Waits for its prompts with DoorOutput's
// skip_to and read_until.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "door_process.h"

namespace trickleton::test {

struct PipeOptions {
  std::vector<std::string> args;    // after the program name
  std::string cwd;                  // empty: the current directory
  std::vector<std::string> prefix;  // e.g. frozen_clock_env(...), before the binary
  // Another program in the door's place (its words, e.g. Wine and a Windows
  // program); empty: the door as built, with its emulator.
  std::vector<std::string> program;
  int umask = -1;  // -1: the test's own
  // Standard input handed over with O_NONBLOCK set, as some BBSes leave it.
  bool nonblocking_input = false;
  // Standard output handed over with O_NONBLOCK set, on a pipe shrunk to one
  // page: a board that is slow to read what the door writes.
  bool nonblocking_output = false;
};

class PipeDoor final : public DoorOutput {
 public:
  explicit PipeDoor(const PipeOptions& options);
  ~PipeDoor();  // kills the door and its process group if still running

  void send(std::string_view keys);
  void close_input();
  void signal(int number);  // to the door itself
  pid_t pid() const { return pid_; }

  // Takes in whatever the door writes within `wait_ms`; false when nothing came.
  bool read_available(int wait_ms);
  // What the door has written that the test has not read yet, in bytes.
  std::size_t unread() const;

  // False once the door has ended (it is then reaped).
  bool running();
  // Closes the input, reads everything left and returns the exit status
  // (128 + signal when killed); a door still silent with its input gone is hung
  // and killed.
  int finish();

  const std::string& err() const { return err_text_; }

 private:
  bool read_more(int wait_ms) override;

  pid_t pid_ = -1;
  int status_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string err_text_;
};

}  // namespace trickleton::test
