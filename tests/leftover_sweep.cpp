#include "leftover_sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <thread>

#include "door_screens.h"
#include "support.h"

namespace trickleton::test {

namespace {

struct Leftover {
  const char* name;
  int age_seconds;  // before the second the door's own file gets
  bool directory;
  bool kept;
};

const Leftover kLeftovers[] = {
    {".best.trk.OTHERBOX.2.59.new", 59, false, true},
    {".best.trk.OTHERBOX.2.60.new", 60, false, true},
    {".best.trk.OTHERBOX.2.61.new", 61, false, false},
    {".best.trk.OTHERBOX.2.70.new", 70, false, false},
    {".best.trk.1234.new", 70, false, false},  // an older door's form
    // Other programs' files.
    {".x.new", 70, false, true},
    {".userlist.dat.new", 70, false, true},
    {".best.trk.old", 70, false, true},
    {".best.trk.new", 70, false, true},
    {".best.trk.dir.new", 70, true, true},
};

void make_leftover(const std::string& path, const Leftover& leftover, std::time_t now) {
  if (leftover.directory) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  } else {
    write_file(path, "left behind");
  }
  const timespec at{now - leftover.age_seconds, 0};
  const timespec times[2] = {at, at};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

void expect_only_old_leftovers_swept(const PipeOptions& door_options) {
  using namespace std::chrono_literals;
  constexpr int kTries = 5;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    ScratchDir dir;
    write_file(dir.file("CHAIN.TXT"), read_file(source_dir() + "/samples/CHAIN.TXT"));
    PipeOptions options = door_options;
    options.cwd = dir.path();
    PipeDoor door(options);
    door.send("xp");
    ASSERT_TRUE(door.skip_to("(Max Arc = ") && door.skip_to(") : "))
        << printable(door.output()) << door.err();
    // Well inside a second that the filesystem's clock has reached too.
    std::this_thread::sleep_until(
        std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) + 20ms);
    const std::time_t now = std::time(nullptr);
    std::set<std::string> expected{"CHAIN.TXT", "best.trk"};
    for (const Leftover& leftover : kLeftovers) {
      ASSERT_NO_FATAL_FAILURE(make_leftover(dir.file(leftover.name), leftover, now));
      if (leftover.kept) expected.insert(leftover.name);
    }
    door.send("0\r");
    // The attempt may claim the record: the claim is stored when the line
    // drops at its comment, later than the new file, and sweeps again.
    EXPECT_GE(door.skip_to({"[Press a Key]", "Please Enter A Comment:"}), 0)
        << printable(door.output());
    EXPECT_EQ(door.finish(), 1);  // the line drops
    EXPECT_EQ(door.err(), "");
    // best.trk is the door's private file, linked or moved into place and
    // written back once more: its time is never before the private file's.
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("best.trk").c_str(), &info), 0) << "no best.trk";
    if (info.st_mtime != now) continue;
    EXPECT_EQ(directory_entries(dir.path()), expected);
    return;
  }
  FAIL() << "in " << kTries << " tries the door never wrote best.trk within a second";
}

}  // namespace trickleton::test
