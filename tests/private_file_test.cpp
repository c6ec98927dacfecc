// The private file that a new best.trk starts as, through the real door: its
// name, made safe from whatever the machine is called and never one another
// door or a leftover holds, and the sweep of what killed doors left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "door_screens.h"
#include "leftover_sweep.h"
#include "pipe_door.h"
#include "probe.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {
namespace {

void write_dropfile(const std::string& path) {
  write_file(path, "1\r\nNight Owl\r\n");
}

// The machine's name as the private file's name holds it: up to its first
// dot, with every byte but a letter, digit, '-' or '_' made '_'.
std::string safe_host(const std::string& host) {
  std::string safe = host.substr(0, host.find('.'));
  for (char& c : safe) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return safe;
}

std::string this_host() {
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  return host;
}

std::string private_name(const std::string& safe, pid_t pid, unsigned random) {
  return ".best.trk." + safe + "." + std::to_string(pid) + "." + std::to_string(random) + ".new";
}

// Words before the door that run it in a UTS namespace of its own named
// `host`, written straight to the kernel so that no tool refuses a byte.
std::vector<std::string> named_machine(const std::string& host) {
  return {
      "unshare", "--uts", "sh", "-c", "printf %s \"$0\" >/proc/sys/kernel/hostname && exec \"$@\"",
      host};
}

// A new best.trk after an attempt that falls short of its default record, as
// "xp0\r" does at the seed-1 second.
const std::string kNewBestTrk = file_form(record_of(image(10, kDefaultComment, "Zanthor")));

bool uts_namespaces_work() {
  return ::geteuid() == 0 && std::system("unshare --uts true >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(PrivateFile, OnlyLeftoversOverAMinuteOlderThanTheNewFileAreSwept) {
  expect_only_old_leftovers_swept({.args = {"CHAIN.TXT"}});
}

// A machine whose clock runs ahead of the filesystem's or behind it, as on a
// shared disk: the leftovers' ages are still counted from the time the
// filesystem gave the door's own file.
TEST(PrivateFile, AMachineClockOffTheFilesystemsSweepsTheSame) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("libfaketime");
  for (const char* offset : {"+1h", "-1h"}) {
    SCOPED_TRACE(offset);
    expect_only_old_leftovers_swept(
        {.args = {"CHAIN.TXT"},
         .prefix = env_words({"NO_FAKE_STAT=1", std::string("FAKETIME=") + offset,
                              "FAKETIME_DONT_FAKE_MONOTONIC=1"},
                             {libfaketime_path()})});
  }
}

// Whatever the machine is called, the private file is made in the game
// directory under a name of safe bytes, and best.trk is created from it.
TEST(PrivateFile, AMachineNameWithUnsafeBytesIsMadeSafe) {
  if (!uts_namespaces_work()) GTEST_SKIP() << "UTS namespaces need root and unshare(1)";
  const bool probed = door_takes_preloads();
  for (const std::string host :
       {"node/1", "/", "../../etc/x", "a b*c?\xe9\\d:e|f\x01", "x/y.example.org"}) {
    SCOPED_TRACE(printable(host));
    ScratchDir dir;
    write_dropfile(dir.file("chain.txt"));
    // The probe, where it can be preloaded, holds the door at its link to
    // show the name, and fixes its random part.
    const Probe probe({.hold_link = probed, .random = {42}});
    std::vector<std::string> prefix = named_machine(host);
    if (probed) {
      const std::vector<std::string> words = probe.env(kSeedOneClock);
      prefix.insert(prefix.end(), words.begin(), words.end());
    }
    PipeDoor door({.args = {"chain.txt"}, .cwd = dir.path(), .prefix = prefix});
    door.send("xp0\r");
    if (probed) {
      ASSERT_TRUE(probe.wait_for(" best.trk held", 5000, [&] { return door.running(); }))
          << "the door never came to put best.trk in place: " << door.err();
      const std::string held =
          "link " + private_name(safe_host(host), door.pid(), 42) + " best.trk held";
      std::vector<std::string> links;
      for (const std::string& event : probe.events())
        if (event.starts_with("link ")) links.push_back(event);
      EXPECT_EQ(links, std::vector<std::string>{held});
      ASSERT_TRUE(probe.release_link());
    }
    // On a running clock (a static door) the attempt may claim the record.
    EXPECT_GE(door.skip_to({"[Press a Key]", "Please Enter A Comment:"}), 0)
        << printable(door.output());
    EXPECT_EQ(door.finish(), 1);  // the line drops
    EXPECT_EQ(door.err(), "");
    EXPECT_EQ(directory_entries(dir.path()), (std::set<std::string>{"best.trk", "chain.txt"}));
    if (probed) {
      EXPECT_EQ(read_file(dir.file("best.trk")), kNewBestTrk);
    } else {
      EXPECT_GE(read_file(dir.file("best.trk")).size(), kNewBestTrk.size());
    }
  }
}

// The private file's name already held, by another door on a machine of the
// same name with the same process number or by a leftover: the door never
// opens that file, tries another random part, and creates best.trk.
TEST(PrivateFile, ATakenNameIsLeftAloneAndAnotherTried) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  struct Case {
    const char* name;
    int taken;  // of the names the door tries, from the first
  };
  const Case cases[] = {
      {"the first name taken", 1},
      {"every name but the door's last try taken", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_dropfile(dir.file("chain.txt"));
    std::vector<unsigned> random;
    for (unsigned i = 0; i <= static_cast<unsigned>(c.taken); ++i) random.push_back(1001 + i);
    const Probe probe({.random = random});
    PipeDoor door({.args = {"chain.txt"}, .cwd = dir.path(), .prefix = probe.env(kSeedOneClock)});
    // The door takes no name before its first attempt ends.
    std::set<std::string> expected{"best.trk", "chain.txt"};
    const std::string theirs = "another door's private file";
    for (int i = 0; i < c.taken; ++i) {
      const std::string name = private_name(safe_host(this_host()), door.pid(), random[i]);
      write_file(dir.file(name), theirs);
      expected.insert(name);
    }
    door.send("xp0\r");
    EXPECT_TRUE(door.skip_to("[Press a Key]")) << printable(door.output());
    EXPECT_EQ(door.finish(), 1);  // the line drops at the pause
    EXPECT_EQ(door.err(), "");
    EXPECT_EQ(directory_entries(dir.path()), expected);
    for (const std::string& name : expected)
      if (name.starts_with(".best.trk.")) {
        EXPECT_EQ(read_file(dir.file(name)), theirs) << name;
      }
    EXPECT_EQ(read_file(dir.file("best.trk")), kNewBestTrk);
    int draws = 0;
    for (const std::string& event : probe.events()) draws += event.starts_with("random ");
    EXPECT_EQ(draws, c.taken + 1) << "a random part for each name tried";
  }
}

}  // namespace trickleton::test
