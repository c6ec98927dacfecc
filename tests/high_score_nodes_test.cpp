// best.trk shared by several nodes of a BBS: callers who hang up while they
// type their comment, other nodes storing records meanwhile, and many doors
// playing against one file at once.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "door_clock.h"
#include "door_screens.h"
#include "pipe_door.h"
#include "probe.h"
#include "record_bytes.h"
#include "support.h"

namespace trickleton::test {

namespace {

using namespace std::string_literals;

// A node's door on pipes, in `cwd` with its own umask; `clock`, when given,
// is the time its clock stands at ("YYYY-MM-DD hh:mm:ss", UTC), unless the door
// is static and its clock runs.
PipeOptions node(const std::string& cwd, const std::string& dropfile, mode_t mask,
                 const std::string& clock = "") {
  return {.args = {dropfile},
          .cwd = cwd,
          .prefix = clock.empty() ? std::vector<std::string>{} : DoorClock(clock).prefix(),
          .umask = static_cast<int>(mask)};
}

// Waits until process `pid` has `path` open, as its descriptors in /proc
// show; false when it has not within a safety net of five seconds.
bool wait_until_open(pid_t pid, const std::string& path) {
  const std::filesystem::path file = std::filesystem::canonical(path);
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code gone;
    for (const auto& fd : std::filesystem::directory_iterator(fds, gone))
      if (std::filesystem::read_symlink(fd.path(), gone) == file) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void write_dropfile(const std::string& path, const std::string& alias) {
  write_file(path, "1\r\n" + alias + "\r\n");
}

// A record as it is shown: score, holder, comment.
using Shown = std::tuple<int, std::string, std::string>;

const Shown kDefaultShown{10, "Zanthor", kDefaultComment};

// What another node reading best.trk under the shared lock finds there; a
// record cut short or with an unterminated text reads as nullopt.
std::optional<Shown> read_as_a_node(const std::string& path, bool* missing) {
  *missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return std::nullopt;
  }
  ::flock(fd, LOCK_SH);
  char buffer[1024];
  std::string bytes;
  for (ssize_t got;
       (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  const HighScoreRecord record = read_record(bytes);
  if (bytes.size() < kRecordBytes || !terminated(record.comment) || !terminated(record.holder))
    return std::nullopt;
  if (file_form(record) != bytes.substr(0, file_form(record).size())) return std::nullopt;
  return Shown{record.score, text_of(record.holder), text_of(record.comment)};
}

struct Plan {
  std::string alias;
  int dick, arm, will, beers, arc;
};

struct NodeRun {
  std::vector<int> distances;
  std::vector<Shown> claims;
  int status = -1;
  std::string err;
  bool lost = false;  // a prompt never came
};

// The nodes of one round, shared by their callers' threads.
struct Round {
  std::string file;
  std::vector<NodeRun> runs;
  int steps = 0;
  // Once every node's write-back of an attempt is done: the best distance
  // shown so far, and what best.trk held.
  std::vector<std::pair<int, std::optional<Shown>>> checkpoints;
};

// Runs while every caller waits at a step; the third step of each attempt
// comes after all the attempt's write-backs.
struct AfterStep {
  Round* round;
  void operator()() noexcept {
    if (++round->steps % 3 != 0) return;
    int best = 10;
    for (const NodeRun& run : round->runs)
      for (const int distance : run.distances) best = std::max(best, distance);
    bool missing = false;
    round->checkpoints.emplace_back(best, read_as_a_node(round->file, &missing));
  }
};
using InStep = std::barrier<AfterStep>;

// A whole game of one caller: build, three attempts, a comment whenever the
// record falls, a key at every pause. The nodes go in step: all of them send
// their arcs together, so that they all read the record at once; every
// claimant then sends its comment together with the others, so that their
// write-backs collide; and none goes on before all have written back.
void play(PipeDoor& door, const Plan& plan, InStep& in_step, NodeRun& run) {
  door.send("x" + "d"s + std::to_string(plan.dick) + "\r" + "a" + std::to_string(plan.arm) + "\r" +
            "w" + std::to_string(plan.will) + "\r" + "b" + std::to_string(plan.beers) + "\r" + "p");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::string max_arc, distance;
    if (!door.skip_to("(Max Arc = ") || !door.skip_to(") : ", &max_arc)) break;
    in_step.arrive_and_wait();
    door.send(std::to_string(std::min(plan.arc, std::stoi(max_arc))) + "\r");
    if (!door.skip_to("You Have Pissed ") || !door.skip_to(" meter(s). ", &distance)) break;
    run.distances.push_back(std::stoi(distance));
    const int next = door.skip_to({"Please Enter A Comment:\r\n", "[Press a Key]"});
    if (next < 0) break;
    in_step.arrive_and_wait();
    if (next == 0) {
      const std::string comment = plan.alias + " was here on try " + std::to_string(attempt);
      door.send(comment + "\r");
      run.claims.emplace_back(run.distances.back(), plan.alias, comment);
      if (!door.skip_to("[Press a Key]")) break;
    }
    // The pause comes after the write-back.
    in_step.arrive_and_wait();
    door.send("x");
  }
  run.lost = run.distances.size() != 3;
  // A node that lost its door no longer holds the others up.
  if (run.lost) in_step.arrive_and_drop();
  run.status = door.finish();
  run.err = door.err();
}

// Another node storing a record in best.trk: it holds the exclusive lock from
// its first write to release().
class OtherNode {
 public:
  explicit OtherNode(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
  }
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;
  ~OtherNode() { release(); }
  void write(const std::string& bytes, std::size_t at = 0) {
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write the record");
  }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The build and the arc that piss 11 meters under the seed-1 clock.
const std::string kElevenMeters = "xd10\ra20\rw10\rb10\rp";

// Doors in PID namespaces of their own, as in containers, where each is
// process 2 (a shell is process 1), the way doors on other machines sharing
// the game directory repeat each other's process numbers. False where
// namespaces cannot be made here (not root, no unshare).
bool pid_namespaces_work() {
  return ::geteuid() == 0 && std::system("unshare --pid --fork true >/dev/null 2>&1") == 0;
}

std::vector<std::string> in_own_pid_namespace(const std::vector<std::string>& prefix) {
  // The shell runs the door rather than exec it, so that the door is
  // process 2 as in a container.
  std::vector<std::string> words{"unshare", "--pid", "--kill-child", "--", "sh", "-c"};
  words.insert(words.end(), {"\"$@\"; exit $?", "sh"});
  words.insert(words.end(), prefix.begin(), prefix.end());
  return words;
}

}  // namespace

// The caller earned the record before the line dropped; the file starts with
// a record of -1, so that whatever the attempt pisses beats it.
TEST(HighScoreHangUp, ClaimMidCommentIsStored) {
  const std::string old_comment = "Anyone beats minus one";
  struct Case {
    const char* name;
    int signal;  // 0: the input just ends
  };
  const Case cases[] = {
      {"input closed mid-comment lost the claim", 0},
      {"SIGHUP mid-comment lost the claim", SIGHUP},
      {"SIGTERM mid-comment lost the claim", SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_dropfile(dir.file("chain.txt"), "Night Owl");
    write_file(dir.file("best.trk"), image(-1, old_comment, "Nobody Yet"));
    PipeDoor door(node(dir.path(), "chain.txt", 022));
    door.send("xp");
    std::string distance;
    ASSERT_TRUE(door.skip_to("(Max Arc = 0) : "));
    door.send("0\r");
    ASSERT_TRUE(door.skip_to("You Have Pissed "));
    ASSERT_TRUE(door.skip_to(" meter(s). ", &distance));
    ASSERT_TRUE(door.skip_to("\r\n\r\nYou Got The High Score!\r\n\r\nPlease Enter A Comment:\r\n"));
    // Other nodes go on reading and writing while this caller types.
    const int other_node = ::open(dir.file("best.trk").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(other_node, LOCK_EX | LOCK_NB), 0) << "a lock is held during the comment";
    ::close(other_node);
    door.send("Line dro");
    ASSERT_TRUE(door.skip_to("Line dro"));
    if (c.signal != 0) door.signal(c.signal);
    EXPECT_EQ(door.finish(), 1);
    EXPECT_EQ(door.rest(), "") << "shown after the hang-up";
    EXPECT_EQ(door.err(), "");
    const HighScoreRecord expected =
        record_of(image(std::stoi(distance), "Line dro\0"s + old_comment.substr(9), "Night Owl"));
    EXPECT_EQ(read_file(dir.file("best.trk")), file_form(expected));
  }
}

// Another program holds best.trk locked while a record is claimed. A caller who
// is still there waits for it; one who has hung up must not keep the node
// stuck: the door gives up on storing, tells the sysop, and ends.
TEST(HighScoreHangUp, LockHeldElsewhereNeverKeepsTheNode) {
  struct Case {
    const char* name;
    int signal;   // how the caller goes; -1: stays and finishes
    bool stored;  // the claim reaches the file
  };
  const Case cases[] = {
      {"a caller still there waits for the lock and stores the claim", -1, true},
      {"input closed mid-comment with the lock held kept the door waiting", 0, false},
      {"SIGTERM with the lock held kept the door waiting", SIGTERM, false},
      {"SIGHUP with the lock held kept the door waiting", SIGHUP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_dropfile(dir.file("chain.txt"), "Night Owl");
    const std::string before = image(-1, "Anyone beats minus one", "Nobody Yet");
    write_file(dir.file("best.trk"), before);
    // The caller who stays plays on: a frozen clock draws the same conditions
    // for all three attempts, so the later ones cannot beat the first and ask
    // for a comment of their own. The probe, where it can be preloaded, shows
    // the door trying the lock while another program holds it.
    const Probe probe;
    PipeOptions options = node(dir.path(), "chain.txt", 022, clock_at(1));
    if (door_takes_preloads()) options.prefix = probe.env(clock_at(1));
    PipeDoor door(options);
    door.send("xp");
    ASSERT_TRUE(door.skip_to("(Max Arc = 0) : "));
    door.send("0\r");
    ASSERT_TRUE(door.skip_to("Please Enter A Comment:\r\n"));
    const int holder = ::open(dir.file("best.trk").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // A line that drops mid-comment ends the input there; a signal comes while
    // the door waits for the lock after Enter. The echo goes out before the
    // next key is read; the rest waits for the lock.
    door.send(c.signal == 0 ? "Mine" : "Mine\r");
    ASSERT_TRUE(door.skip_to("Mine"));
    if (c.signal < 0) {
      // The door has best.trk open for the claim and finds the lock taken
      // (the probe shows the refusal, where it can be preloaded): nothing
      // more comes meanwhile, and nothing is stored. Then the claim is.
      ASSERT_TRUE(wait_until_open(door.pid(), dir.file("best.trk")))
          << "the door never opened best.trk for the claim";
      if (door_takes_preloads()) {
        ASSERT_TRUE(probe.wait_for(" best.trk ex+nb = " + std::to_string(EWOULDBLOCK)))
            << "the door never tried the held lock";
      }
      door.read_available(0);
      EXPECT_EQ(door.rest(), "") << "shown while the lock was held";
      EXPECT_EQ(read_file(dir.file("best.trk")), before) << "stored without the lock";
      ::close(holder);
      ASSERT_TRUE(door.skip_to("Night Owl pissing in at "));
      if (!door_takes_preloads()) {
        // On a running clock a later attempt may beat the first: the caller
        // leaves once the claim is in.
        EXPECT_EQ(door.finish(), 1);
        EXPECT_EQ(read_record(read_file(dir.file("best.trk"))).holder.data(), "Night Owl"s);
        continue;
      }
      door.send("k");
      ASSERT_TRUE(door.skip_to("(Max Arc = 0) : "));
      door.send("0\r");
      ASSERT_TRUE(door.skip_to("[Press a Key]"));
      door.send("k");
      ASSERT_TRUE(door.skip_to("(Max Arc = 0) : "));
      door.send("0\r");
      ASSERT_TRUE(door.skip_to("[Press a Key]"));
      door.send("k");
      EXPECT_EQ(door.finish(), 0);
      EXPECT_EQ(door.err(), "");
    } else {
      if (c.signal > 0) door.signal(c.signal);
      EXPECT_EQ(door.finish(), 1) << "a door that does not end within its safety net is stuck";
      ::close(holder);
      EXPECT_EQ(door.rest(), "") << "shown after the hang-up";
      EXPECT_EQ(door.err(), "trickleton: cannot store the record in best.trk: "s +
                                std::strerror(EWOULDBLOCK) + "\n");
    }
    const std::string after = read_file(dir.file("best.trk"));
    if (c.stored)
      EXPECT_EQ(std::string(read_record(after).holder.data()), "Night Owl");
    else
      EXPECT_EQ(after, before) << "the file changed without the lock";
  }
}

// Sixteen nodes start at once against one best.trk that none of them has yet.
// Whatever the order of their reads and writes, the file ends with the best
// distance any of them showed, and no other node ever reads half a record.
TEST(HighScoreNodes, SixteenDoorsAtOnceKeepTheBestRecord) {
  constexpr int kNodes = 16;
  const mode_t masks[] = {022, 002, 077, 027, 007};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    std::vector<Plan> plans;
    std::set<std::string> expected_entries{"best.trk"};
    for (int i = 0; i < kNodes; ++i) {
      const std::string alias = "Node " + std::to_string(i + 1);
      plans.push_back({alias, i % 4 * 3, 10 + (i + round) % 5 * 2, i * 3 % 14, (i * 5 + round) % 12,
                       (i * 7 + round * 13) % 60});
      const std::string dropfile = "node" + std::to_string(i) + ".txt";
      write_dropfile(dir.file(dropfile), alias);
      expected_entries.insert(dropfile);
    }
    std::vector<std::unique_ptr<PipeDoor>> doors;
    for (int i = 0; i < kNodes; ++i) {
      // Every node under a clock of its own, so that each draws other conditions.
      const std::string clock =
          clock_at(time_for_seed(0) + static_cast<std::time_t>(round * kNodes + i) * 7919);
      doors.push_back(std::make_unique<PipeDoor>(
          node(dir.path(), "node" + std::to_string(i) + ".txt", masks[round], clock)));
    }

    std::atomic<bool> done{false};
    std::set<Shown> sightings;
    int bad_reads = 0;
    std::thread reader([&] {
      while (!done.load()) {
        bool missing = false;
        const std::optional<Shown> seen = read_as_a_node(dir.file("best.trk"), &missing);
        if (seen) sightings.insert(*seen);
        if (!seen && !missing) ++bad_reads;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    Round state{dir.file("best.trk"), std::vector<NodeRun>(kNodes)};
    std::vector<NodeRun>& runs = state.runs;
    InStep in_step(kNodes, AfterStep{&state});
    std::vector<std::thread> callers;
    callers.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i)
      callers.emplace_back(play, std::ref(*doors[i]), std::cref(plans[i]), std::ref(in_step),
                           std::ref(runs[i]));
    for (std::thread& caller : callers) caller.join();
    done = true;
    reader.join();

    int best = 10;
    std::set<Shown> known{kDefaultShown};
    for (int i = 0; i < kNodes; ++i) {
      SCOPED_TRACE(plans[i].alias);
      EXPECT_FALSE(runs[i].lost);
      EXPECT_EQ(runs[i].status, 0);
      EXPECT_EQ(runs[i].err, "");
      for (const int distance : runs[i].distances) best = std::max(best, distance);
      known.insert(runs[i].claims.begin(), runs[i].claims.end());
    }
    EXPECT_EQ(bad_reads, 0) << "a node read a torn record";
    for (const Shown& seen : sightings)
      EXPECT_TRUE(known.count(seen)) << "read a record nobody stored: " << std::get<0>(seen) << " "
                                     << std::get<1>(seen) << ": " << std::get<2>(seen);

    // After every attempt, not only at the end, the best so far is stored.
    EXPECT_EQ(state.checkpoints.size(), 3u);
    for (const auto& [best_so_far, stored] : state.checkpoints) {
      ASSERT_TRUE(stored.has_value()) << "best.trk is not a whole record";
      EXPECT_EQ(std::get<0>(*stored), best_so_far) << "a node's write-back lost a better record";
      EXPECT_TRUE(known.count(*stored)) << std::get<1>(*stored);
    }

    bool missing = false;
    const std::optional<Shown> final_record = read_as_a_node(dir.file("best.trk"), &missing);
    ASSERT_TRUE(final_record.has_value()) << "best.trk is not a whole record";
    EXPECT_EQ(std::get<0>(*final_record), best) << "the best distance shown was lost";
    EXPECT_TRUE(known.count(*final_record)) << std::get<1>(*final_record);
    if (best == 10) {
      EXPECT_EQ(*final_record, kDefaultShown);
    }

    struct stat info {};
    ASSERT_EQ(::stat(dir.file("best.trk").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~masks[round]);
    EXPECT_EQ(directory_entries(dir.path()), expected_entries) << "a node left a file behind";
  }
}

// Eight doors that share one process number start at once on a game
// directory without best.trk, so that all of them create it together, as
// every node does after a sysop deletes the file to start afresh. No door
// may take another's private file for its own: every caller's record is
// kept, best.trk is whole after every attempt and no door has a word for
// the sysop.
TEST(HighScoreNodes, DoorsSharingAProcessNumberKeepEveryRecord) {
  if (!pid_namespaces_work()) GTEST_SKIP() << "PID namespaces need root and unshare(1)";
  constexpr int kNodes = 8;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    std::vector<Plan> plans;
    std::set<std::string> expected_entries{"best.trk"};
    std::vector<std::unique_ptr<PipeDoor>> doors;
    for (int i = 0; i < kNodes; ++i) {
      plans.push_back({"Node " + std::to_string(i + 1), i % 4 * 3, 10 + (i + round) % 5 * 2,
                       i * 3 % 14, (i * 5 + round) % 12, (i * 7 + round * 13) % 60});
      const std::string dropfile = "node" + std::to_string(i) + ".txt";
      write_dropfile(dir.file(dropfile), plans.back().alias);
      expected_entries.insert(dropfile);
      PipeOptions options =
          node(dir.path(), dropfile, 022,
               clock_at(time_for_seed(0) + static_cast<std::time_t>(round * kNodes + i) * 7919));
      options.prefix = in_own_pid_namespace(options.prefix);
      doors.push_back(std::make_unique<PipeDoor>(options));
    }
    Round state{dir.file("best.trk"), std::vector<NodeRun>(kNodes)};
    InStep in_step(kNodes, AfterStep{&state});
    std::vector<std::thread> callers;
    callers.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i)
      callers.emplace_back(play, std::ref(*doors[i]), std::cref(plans[i]), std::ref(in_step),
                           std::ref(state.runs[i]));
    for (std::thread& caller : callers) caller.join();

    for (int i = 0; i < kNodes; ++i) {
      SCOPED_TRACE(plans[i].alias);
      EXPECT_FALSE(state.runs[i].lost);
      EXPECT_EQ(state.runs[i].status, 0);
      EXPECT_EQ(state.runs[i].err, "");
    }
    EXPECT_EQ(state.checkpoints.size(), 3u);
    for (const auto& [best_so_far, stored] : state.checkpoints) {
      ASSERT_TRUE(stored.has_value()) << "best.trk is not a whole record";
      EXPECT_EQ(std::get<0>(*stored), best_so_far) << "a caller's record was lost";
    }
    EXPECT_EQ(directory_entries(dir.path()), expected_entries) << "a door left a file behind";
  }
}

// While the caller types the comment for a record of 11, another node stores
// a record of its own. The claim is written back only over what the door read
// or over a lower score: a node's record is never lost to an equal one.
TEST(HighScoreNodes, ClaimNeverOverwritesARecordAsHighStoredMeanwhile) {
  // On a running clock (a static door) the distance is the second's: the
  // records are set around it, below one that any distance beats.
  const bool frozen = door_takes_preloads();
  const std::string as_read = image(frozen ? 5 : -2, "Beat five", "Old Champ");
  struct Case {
    const char* name;
    bool meanwhile;  // the other node stores a record
    int over;        // that many meters over the claim's distance
    bool claim_stored;
  };
  const Case cases[] = {
      {"unchanged file: the claim was not stored", false, 0, true},
      {"the record as read stored again: the claim was not stored", true, 0, true},
      {"a lower record stored meanwhile was kept over the claim", true, -3, true},
      {"a record of the same score stored meanwhile was overwritten", true, 0, false},
      {"a higher record stored meanwhile was overwritten", true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_dropfile(dir.file("chain.txt"), "Night Owl");
    write_file(dir.file("best.trk"), as_read);
    PipeDoor door(node(dir.path(), "chain.txt", 022, kSeedOneClock));
    door.send(kElevenMeters);
    ASSERT_TRUE(door.skip_to("(Max Arc = 50) : "));
    door.send("40\r");
    std::string pissed;
    ASSERT_TRUE(door.skip_to("You Have Pissed "));
    ASSERT_TRUE(door.skip_to(" meter(s). ", &pissed));
    const int distance = std::stoi(pissed);
    if (frozen) {
      EXPECT_EQ(distance, 11);
    }
    ASSERT_TRUE(door.skip_to("Please Enter A Comment:\r\n"));
    std::string meanwhile;
    if (c.meanwhile) {
      const bool again = c.over == 0 && c.claim_stored;
      meanwhile = again ? as_read
                        : image(std::max(distance + c.over, -1), "Stored meanwhile", "Other Node");
      OtherNode(dir.file("best.trk")).write(meanwhile);
    }
    door.send("Mine\r");
    // The pause comes after the write-back; the line drops there.
    ASSERT_TRUE(door.skip_to("[Press a Key]"));
    EXPECT_EQ(door.finish(), 1);
    EXPECT_EQ(door.err(), "");
    const std::string claim = image(distance, "Mine\0five"s, "Night Owl");
    EXPECT_EQ(read_file(dir.file("best.trk")), c.claim_stored ? claim : meanwhile);
  }
}

// Another node holds the exclusive lock with its record half written when the
// caller's attempt reaches the record. The caller is shown nothing until that
// node is done, and then the whole record, never the half.
TEST(HighScoreNodes, RecordBeingWrittenIsShownOnlyWhole) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  const std::string whole = image(30000, "Stored by another node right now", "New Holder");
  ScratchDir dir;
  write_dropfile(dir.file("chain.txt"), "Night Owl");
  write_file(dir.file("best.trk"), image(5, "An old record", "Old Holder"));
  const Probe probe;
  PipeDoor door({.args = {"chain.txt"}, .cwd = dir.path(), .prefix = probe.env()});
  door.send("xp");
  ASSERT_TRUE(door.skip_to("(Max Arc = 0) : "));
  std::optional<OtherNode> other(dir.file("best.trk"));
  // The score and the comment are in; the holder is still the old one.
  other->write(whole.substr(0, 100));
  door.send("0\r");
  // The first lock the door asks for must be the shared one, to read.
  ASSERT_TRUE(probe.wait_for("flock ")) << "the door never asked for a lock";
  std::string first_lock;
  for (const std::string& event : probe.events())
    if (first_lock.empty() && event.starts_with("flock ")) first_lock = event;
  EXPECT_NE(first_lock.find(" best.trk sh"), std::string::npos)
      << "read without the shared lock; first asked for: " << first_lock;
  door.read_available(0);
  EXPECT_EQ(door.rest().find("Current High Score"), std::string::npos)
      << "shown while another node was writing it: " << door.rest();
  other->write(whole.substr(100), 100);
  other.reset();
  std::string shown;
  ASSERT_TRUE(door.skip_to("Current High Score : \r\n"));
  ASSERT_TRUE(door.skip_to("[Press a Key]", &shown));
  const std::string expected =
      "New Holder pissing in at 30000 meters!\r\n\r\n"
      "He had This to say about his victory:\r\nStored by another node right now\r\n";
  EXPECT_EQ(shown.substr(0, expected.size()), expected);
  EXPECT_EQ(door.finish(), 1);
  EXPECT_EQ(read_file(dir.file("best.trk")), whole);
}

// Another node makes best.trk while this door is making it too: the door has
// written and synced its own, with the default record, under its private name,
// and is held before it links it into place. The other node's file must stay,
// with its record; this door goes on from that record as from any it finds,
// and a claim that beats it is written back under the exclusive lock. (The
// claim's comment is typed over the one read, so the bytes past its end tell
// which file the door read.)
TEST(HighScoreNodes, BestTrkAnotherNodeMadeMeanwhileIsKept) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  struct Case {
    const char* name;
    std::string other;  // the other node's record
    std::string keys;   // after the attempt
    std::string after;  // best.trk afterwards
    std::string shown;  // the holder and distance the door shows
  };
  const std::string other_out_of_reach = image(500, "Made first", "Other Node");
  const Case cases[] = {
      {"a record out of the attempt's reach", other_out_of_reach, "", other_out_of_reach,
       "Other Node pissing in at 500 meters!"},
      {"a record the attempt beats", image(5, "Beat five", "Other Node"), "Mine\r",
       image(11, "Mine\0five"s, "Night Owl"), "Night Owl pissing in at 11 meters!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_dropfile(dir.file("chain.txt"), "Night Owl");
    const Probe probe({.hold_link = true});
    PipeDoor door({.args = {"chain.txt"}, .cwd = dir.path(), .prefix = probe.env(kSeedOneClock)});
    door.send(kElevenMeters);
    ASSERT_TRUE(door.skip_to("(Max Arc = 50) : "));
    door.send("40\r");
    ASSERT_TRUE(probe.wait_for(" best.trk held", 5000, [&] { return door.running(); }))
        << "the door never came to put its best.trk in place";
    EXPECT_FALSE(file_exists(dir.file("best.trk")));
    write_file(dir.file("best.trk"), c.other);
    ASSERT_TRUE(probe.release_link());
    door.send(c.keys);
    EXPECT_EQ(door.finish(), 1);  // the line drops at the pause
    EXPECT_EQ(door.err(), "");
    EXPECT_NE(door.output().find(c.shown), std::string::npos) << printable(door.output());
    EXPECT_EQ(read_file(dir.file("best.trk")), c.after);
    EXPECT_EQ(directory_entries(dir.path()), (std::set<std::string>{"best.trk", "chain.txt"}));
    // Every write to best.trk once the door went on is under its exclusive lock.
    std::set<std::string> locked;
    int changes = 0;
    for (const std::string& event : probe.events()) {
      std::istringstream words(event);
      std::string what, fd, name, op, equals, error;
      words >> what >> fd >> name >> op >> equals >> error;
      if (name != "best.trk") continue;
      if (what == "flock" && op.starts_with("ex") && equals == "=" && error == "0")
        locked.insert(fd);
      if ((what == "flock" && op.starts_with("un")) || what == "close") locked.erase(fd);
      if (what == "write") {
        EXPECT_TRUE(locked.count(fd)) << "written without the lock: " << event;
        changes += op == "changed";
      }
    }
    EXPECT_EQ(changes, c.after == c.other ? 0 : 1);
  }
}

// A door killed while it makes best.trk, its private file written and synced
// but not yet linked into place, leaves that file behind. A later door that
// creates best.trk, or stores a record, removes it once it is more than a
// minute old, by the filesystem's clock; a younger one may be a live door's
// on another machine sharing the directory, and stays.
TEST(HighScoreNodes, PrivateFileOfAKilledDoorGoesOnceAMinuteOld) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  struct Case {
    const char* name;
    int age_seconds;  // of the leftover, when the later door comes
    bool creates;     // the later door creates best.trk; else it stores a claim in one
    bool removed;
  };
  const Case cases[] = {
      {"a 10 s old leftover was removed by a door creating best.trk", 10, true, false},
      {"a 10 s old leftover was removed by a door storing a record", 10, false, false},
      {"a 70 s old leftover was kept by a door creating best.trk", 70, true, true},
      {"a 70 s old leftover was kept by a door storing a record", 70, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_dropfile(dir.file("chain.txt"), "Night Owl");
    {
      const Probe probe({.hold_link = true});
      PipeDoor killed({.args = {"chain.txt"}, .cwd = dir.path(), .prefix = probe.env()});
      killed.send("xp0\r");
      ASSERT_TRUE(probe.wait_for(" best.trk held", 5000, [&] { return killed.running(); }))
          << "the door never came to link its best.trk into place";
      killed.signal(SIGKILL);
      EXPECT_EQ(killed.finish(), 128 + SIGKILL);
    }
    std::set<std::string> entries = directory_entries(dir.path());
    entries.erase("chain.txt");
    ASSERT_EQ(entries.size(), 1u) << "no private file left, or best.trk made";
    const std::string leftover = *entries.begin();
    EXPECT_TRUE(leftover.starts_with(".best.trk.") && leftover.ends_with(".new")) << leftover;
    const timespec at{std::time(nullptr) - c.age_seconds, 0};
    const timespec times[2] = {at, at};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(leftover).c_str(), times, 0), 0);

    // The later door's clock is frozen for its attempt, not for the files' times.
    std::vector<std::string> prefix = env_words({"NO_FAKE_STAT=1"});
    const std::vector<std::string> clock = frozen_clock_env(kSeedOneClock);
    prefix.insert(prefix.end(), clock.begin(), clock.end());
    // One meter under the default record of a new best.trk; eleven over five.
    if (!c.creates) write_file(dir.file("best.trk"), image(5, "Beat five", "Old Champ"));
    const RunResult later = run_binary({.args = {"chain.txt"},
                                        .input = c.creates ? "xp0\r" : kElevenMeters + "40\rMine\r",
                                        .cwd = dir.path(),
                                        .prefix = prefix});
    EXPECT_EQ(later.status, 1);  // the line drops at the pause
    EXPECT_EQ(later.err, "");
    EXPECT_EQ(text_of(read_record(read_file(dir.file("best.trk"))).holder),
              c.creates ? "Zanthor" : "Night Owl");
    EXPECT_EQ(file_exists(dir.file(leftover)), !c.removed);
  }
}

// A new record must be on the disk before other nodes can read it: on every
// descriptor of best.trk (and of the private file a new best.trk starts as),
// a write that changes the file is followed by fsync or fdatasync before the
// lock is dropped or the descriptor closed.
TEST(HighScoreNodes, NewRecordIsSyncedBeforeItsLockIsDropped) {
  SKIP_UNLESS_THE_DOOR_TAKES_PRELOADS("the probe");
  struct Case {
    const char* name;
    bool file_at_start;
    std::string keys;  // after the build
    int status;
  };
  const Case cases[] = {
      {"a claim over a stored record", true, "40\rMine\r 30\r 30\r ", 0},
      {"a claim over the record the door creates", false, "40\rMine\r 30\r 30\r ", 0},
      {"a claim whose comment the line dropped", true, "40\rMi", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_dropfile(dir.file("chain.txt"), "Night Owl");
    if (c.file_at_start) write_file(dir.file("best.trk"), image(5, "Beat five", "Old Champ"));
    const Probe probe;
    const RunResult run = run_binary({.args = {"chain.txt"},
                                      .input = kElevenMeters + c.keys,
                                      .prefix = probe.env(kSeedOneClock)});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(text_of(read_record(read_file(dir.file("best.trk"))).holder), "Night Owl");

    std::set<std::string> unsynced;  // descriptors with a change not yet synced
    int changes = 0;
    for (const std::string& event : probe.events()) {
      std::istringstream words(event);
      std::string what, fd, name, op, equals;
      words >> what >> fd >> name >> op >> equals;
      if (what == "write" && op == "changed") {
        unsynced.insert(fd);
        ++changes;
      }
      if (what == "sync" && event.ends_with("= 0")) unsynced.erase(fd);
      const bool unlocks = what == "flock" && op.starts_with("un") && equals.empty();
      if ((unlocks || what == "close") && unsynced.count(fd))
        ADD_FAILURE() << "a change to " << name << " left unsynced at: " << event;
      if (what == "close") unsynced.erase(fd);
    }
    EXPECT_GE(changes, c.file_at_start ? 1 : 2) << "the claim was never written";
  }
}

}  // namespace trickleton::test
