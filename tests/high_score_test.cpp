// best.trk: its stored form, the record step of one caller, and what a sysop
// sees when the file or its directory cannot be written.
#include "game/high_score.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "game/caller.h"
#include "record_bytes.h"
#include "support.h"
#if !defined(_WIN32)
#include "door_clock.h"
#endif

namespace trickleton::test {

namespace {

using namespace std::string_literals;

// Two blank text fields take zeros(200): 160 bytes of comment and 40 of holder, which with the two
// score bytes make up the 202-byte record.
std::string zeros(std::size_t count) {
  return std::string(count, '\0');
}

// The file every first record step creates.
const std::string kDefaultFile = "\r\n\0"s + field(kDefaultComment, 160) + field("Zanthor", 40);

// Both texts go in as the caller should see them, so a row whose alias or comment gets cut has to
// pass the cut form.
std::string shown(const std::string& holder, int score, const std::string& comment) {
  return crlf("\n\nCurrent High Score : \n" + holder + " pissing in at " + std::to_string(score) +
              " meters!\n\nHe had This to say about his victory:\n" + comment + "\n");
}

// The claim prompts, then the comment keys as the editor echoes them.
std::string won(const std::string& echo) {
  // The echo stays outside crlf() because it is compared byte for byte, including the "\b \b" of
  // an erased key; just the fixed prompt text is converted.
  return crlf("\n\nYou Got The High Score!\n\nPlease Enter A Comment:\n") + echo + "\r\n";
}

Caller caller_named(const std::string& name) {
  Caller caller;
  // Copying stops one byte short of the array, so a long name can never reach its last byte. No
  // terminator is written here: the bytes behind the name keep what Caller starts with.
  std::memcpy(caller.name.data(), name.data(), std::min(name.size(), caller.name.size() - 1));
  return caller;
}

}  // namespace

// Each row is checked in both directions, so an encoder and a decoder that share the same mistake
// still fail against the literal file bytes.
TEST(HighScoreFileForm, WritesAndReadsEveryRecordByte) {
  struct Case {
    const char* name;
    std::string image;
    std::string file;
  };
  // The score is two bytes, low byte first, and a byte of value 10 gains a 13 in front wherever it
  // stands. 266 is 0x010A, so its bytes 10 and 1 are stored as 13 10 1, while 300 is 0x012C and
  // stays 2C 01. Fields grow likewise: a comment with two line feeds takes 162 bytes instead of
  // 160. Bytes 13 and 26 get no such treatment.
  const Case cases[] = {
      {"score 10 not stored as 13 10", image(10, "", ""), "\r\n\0"s + zeros(200)},
      {"score 13 not stored as one byte", image(13, "", ""), "\r\0"s + zeros(200)},
      {"score 26 not stored as one byte", image(26, "", ""), "\x1a\0"s + zeros(200)},
      {"score 266 not stored as 13 10 1", image(266, "", ""), "\r\n\x01"s + zeros(200)},
      {"score -1 not two bytes 255", image(-1, "", ""), "\xff\xff"s + zeros(200)},
      {"line feeds in the texts not expanded", image(300, "two\nlines\n", "A\nB"),
       "\x2c\x01"s + field("two\r\nlines\r\n", 162) + field("A\r\nB", 41)},
      {"line feed behind a terminator not expanded", image(1, "ab\0\ncd"s, "x\0\n"s),
       "\x01\0"s + field("ab\0\r\ncd"s, 161) + field("x\0\r\n"s, 41)},
      {"13 and 26 in the texts changed", image(2, "\r\x1a\r", "\x1a"),
       "\x02\0"s + field("\r\x1a\r", 160) + field("\x1a", 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_form(record_of(c.image)), c.file);
    EXPECT_EQ(image_of(read_record(c.file)), c.image);
  }
}

TEST(HighScoreFileForm, ReadingKeepsWhatTheFileDoesNotSupply) {
  // The record is filled with other data before each decode, so a byte the decoder leaves alone
  // can be told from one it sets to zero.
  const std::string before = image(0x4142, "An old comment in memory", "Old holder");
  struct Case {
    const char* name;
    std::string file;
    std::string after;
  };
  // A short file replaces just the bytes it has: "\x0b\0Hi" sets the first four and the rest of
  // the old record stays. The limit counts record bytes, not file bytes. In the last row 13 10
  // gives one record byte, so 203 file bytes fill the record and the X behind them is ignored;
  // counting file bytes would lose the final h.
  const Case cases[] = {
      {"a lone 10 not read as 10", "\n\0"s + zeros(200), image(10, "", "")},
      {"13 13 10 not read as 13 10", "\x01\0\r\r\n"s + zeros(198), image(1, "\r\n", "")},
      {"a 13 at the end of the file dropped", "\x05\0ab\r"s, "\x05\0ab\r"s + before.substr(5)},
      {"a short file cleared the rest", "\x0b\0Hi"s, "\x0b\0Hi"s + before.substr(4)},
      {"an empty file changed the record", "", before},
      {"bytes behind the record read into it", image(42, "c", "h") + "TRAILING",
       image(42, "c", "h")},
      {"expanded bytes not counted as one record byte",
       "\r\n\0"s + zeros(160) + std::string(40, 'h') + "X", image(10, "", std::string(40, 'h'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HighScoreRecord record = record_of(before);
    // The length is passed separately because the data holds zero bytes, the score's high byte
    // among them.
    decode_record(reinterpret_cast<const unsigned char*>(c.file.data()), c.file.size(), record);
    EXPECT_EQ(image_of(record), c.after);
  }
}

TEST(HighScoreFileForm, DefaultRecordWritesTextsInPlace) {
  HighScoreRecord record = record_of(image(7, std::string(100, 'c'), std::string(39, 'h')));
  set_default_record(record);
  // Setting the default writes each text with its terminator and clears nothing behind it. The
  // comment is 34 characters plus a terminator, so 65 of the 100 old c's remain; "Zanthor" and its
  // terminator take 8 bytes, so 31 of the 39 h's remain.
  EXPECT_EQ(image_of(record), image(10, kDefaultComment + "\0"s + std::string(100 - 35, 'c'),
                                    "Zanthor\0"s + std::string(39 - 8, 'h')));
}

// One record step of one caller, on a real best.trk in a fresh directory.
class RecordStep : public ::testing::Test {
 protected:
  // Steps made through this helper share book_, so within one test the record in memory carries
  // over from call to call. The output is flushed before it is read, and leftover keys count as a
  // failure because they mean a prompt did not come.
  std::string step(const std::string& alias, int distance, const std::string& keys) {
    const Caller caller = caller_named(alias);
    ScriptConsole console(keys);
    record_step(console, caller, book_, static_cast<std::int16_t>(distance));
    console.flush();
    EXPECT_EQ(console.keys_left(), 0u) << "keys left unread";
    return console.output();
  }

  // record_step is given no directory, yet its best.trk is expected in here, so this has to exist
  // before a step runs. GoogleTest builds a new fixture for each test, which gives each one an
  // empty directory and a new book.
  ScratchDir dir_;
  RecordBook book_;
};

TEST(RecordStepCases, ClaimsShowsAndStores) {
  const std::string long_comment = "A very long comment indeed";
  // 45 characters are more than the 40-byte holder field can take; 39 of them and a terminator
  // fit.
  const std::string alias45 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs";
  std::string comment159;
  // The characters run from '!' to 'z' and then start again, so a dropped or shifted key changes
  // the text, which a run of one letter would hide.
  for (int i = 0; i < 159; ++i) comment159 += static_cast<char>('!' + i % 90);
  // Exactly 202 bytes with no zero in either text: a reader that looks for a terminator alone
  // would run from the comment into the holder and past the record's end.
  const std::string no_terminators = "\x07\0"s + std::string(160, 'c') + std::string(40, 'h');
  struct Case {
    const char* name;
    std::string stored;  // empty: no file yet
    std::string alias;
    int distance;
    std::string keys;
    std::string screen;
    std::string file;
    const char* file_name = "best.trk";
  };
  // A claim needs a greater distance, not an equal one, and its texts are written over the old
  // ones in place. In the "Oopsy" row three Backspaces leave "Oo", k makes "Ook", the terminator
  // lands on the s and the y survives behind it; from the sixth byte on the old comment is still
  // there. "Al" over "Zanthor" leaves "thor" behind its terminator in the same way.
  const Case cases[] = {
      {"no file: default not created or not shown at 10", "", "Night Owl", 10, "",
       "\r\n\r\nCurrent High Score : \r\nZanthor pissing in at 10 meters!\r\n\r\n"
       "He had This to say about his victory:\r\nNoone has beat the high score yet.\r\n",
       kDefaultFile},
      {"no file: 11 did not beat the default", "", "Al", 11, "First!\r",
       won("First!") + shown("Al", 11, "First!"),
       // The 202 bytes of the claim over the 203 of the default: its last byte stays.
       image(11, "First!\0"s + std::string(kDefaultComment).substr(7), "Al\0thor"s) + "\0"s},
      {"an equal distance won", image(50, "Top dog", "Champ"), "Night Owl", 50, "",
       shown("Champ", 50, "Top dog"), image(50, "Top dog", "Champ")},
      {"a short comment lost the long one's tail", image(20, long_comment, "Champ"), "Night Owl",
       21, "Short\r", won("Short") + shown("Night Owl", 21, "Short"),
       image(21, "Short\0"s + long_comment.substr(6), "Night Owl")},
      {"erased comment keys not left behind the terminator", image(20, long_comment, "Champ"),
       "Night Owl", 21, "Oopsy\b\b\bk\r",
       won("Oopsy\b \b\b \b\b \bk") + shown("Night Owl", 21, "Ook"),
       image(21, "Ook\0y"s + long_comment.substr(5), "Night Owl")},
      {"a 45-character alias not cut to 39", image(5, "low", "Champ"), alias45, 6, "Hi\r",
       won("Hi") + shown(alias45.substr(0, 39), 6, "Hi"), image(6, "Hi", alias45.substr(0, 39))},
      {"the 160th comment key not dropped", image(5, "low", "Champ"), "Night Owl", 6,
       comment159 + "Z\r", won(comment159) + shown("Night Owl", 6, comment159),
       image(6, comment159, "Night Owl")},
      {"texts without terminator shown past their field", no_terminators, "Night Owl", 3, "",
       shown(std::string(40, 'h'), 7, std::string(160, 'c')), no_terminators},
      {"a short file on the first step not read over zeros", "\x1e\0Hi"s, "Night Owl", 3, "",
       shown("", 30, "Hi"), image(30, "Hi", "")},
      {"bytes behind the record lost at the write-back", image(30, "Kept", "Champ") + "TAIL",
       "Night Owl", 31, "New\r", won("New") + shown("Night Owl", 31, "New"),
       image(31, "New", "Night Owl") + "TAIL"},
      {"a BEST.TRK in capitals not used", image(8, "Caps", "Old"), "Night Owl", 9, "Lower\r",
       won("Lower") + shown("Night Owl", 9, "Lower"), image(9, "Lower", "Night Owl"), "BEST.TRK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (!c.stored.empty()) write_file(dir.file(c.file_name), c.stored);
    const Caller caller = caller_named(c.alias);
    // A new book for each row keeps one row's record from filling in another's short file.
    RecordBook book;
    ScriptConsole console(c.keys);
    record_step(console, caller, book, static_cast<std::int16_t>(c.distance));
    console.flush();
    EXPECT_EQ(console.output(), c.screen);
    EXPECT_EQ(console.keys_left(), 0u);
    EXPECT_EQ(read_file(dir.file(c.file_name)), c.file);
    std::set<std::string> expected_entries{c.file_name};
    // The whole directory is compared, so a temporary file left behind, or a best.trk created
    // beside BEST.TRK, fails the row.
    EXPECT_EQ(directory_entries(dir.path()), expected_entries);
  }
}

TEST_F(RecordStep, InMemoryRecordCarriesOverBetweenSteps) {
  write_file(dir_.file("best.trk"), image(50, "Top", "Champ"));
  EXPECT_EQ(step("Night Owl", 3, ""), shown("Champ", 50, "Top"));
  // A file that holds only a score: the texts are still those of the last step.
  write_file(dir_.file("best.trk"), "\x28\0"s);
  EXPECT_EQ(step("Night Owl", 3, ""), shown("Champ", 40, "Top"));
  // The completed record is written back even though 3 beat nothing, so the file that held two
  // bytes now has the texts from memory as well.
  EXPECT_EQ(read_file(dir_.file("best.trk")), image(40, "Top", "Champ"));
  // A claim of this run is the memory the next short file is read over.
  EXPECT_EQ(step("Night Owl", 41, "Mine\r"), won("Mine") + shown("Night Owl", 41, "Mine"));
  // The score here is 42, above both the 41 just claimed and the coming distance of 3, so what is
  // shown mixes the file's score with the texts in memory.
  write_file(dir_.file("best.trk"), "\x2a\0"s);
  EXPECT_EQ(step("Night Owl", 3, ""), shown("Night Owl", 42, "Mine"));
}

TEST_F(RecordStep, InputEndingMidCommentStoresTheClaimAsTyped) {
  const std::string previous = "Previous holder's long comment";
  write_file(dir_.file("best.trk"), image(20, previous, "Champ"));
  const Caller caller = caller_named("Night Owl");
  // The line drops after two keys were erased again.
  ScriptConsole console("Gone fishxy\b\b");
  // Called directly instead of through step(), because the test needs the console afterwards to
  // ask whether its input ended.
  record_step(console, caller, book_, 21);
  EXPECT_TRUE(console.ended());
  // won() does not fit here: it adds the line end of a finished comment, and this one never gets
  // its Enter. Nothing follows the echo, not even the new record.
  EXPECT_EQ(console.output(), crlf("\n\nYou Got The High Score!\n\nPlease Enter A Comment:\n") +
                                  "Gone fishxy\b \b\b \b");
  // The x stood at index 9 and the y at 10. After two erasures the terminator replaces the x, the
  // y stays, and the previous comment goes on from index 11.
  EXPECT_EQ(read_file(dir_.file("best.trk")),
            image(21, "Gone fish\0y"s + previous.substr(11), "Night Owl"));
}

#if !defined(_WIN32)  // file modes, and the real door as a process
TEST_F(RecordStep, CreatedFileIsOrdinaryWithTheUmaskApplied) {
  // The umask belongs to the whole process, so it is put back before the first assertion, which
  // could leave the test early.
  const mode_t saved = ::umask(027);
  step("Night Owl", 3, "");
  ::umask(saved);
  struct stat info {};
  ASSERT_EQ(::stat(dir_.file("best.trk").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // 0666 without the bits of 027 is 0640. The mask 07777 also takes in the set-id and sticky bits,
  // so none of those may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"best.trk"});
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The door run as an ordinary user, so that file modes hold. The clock stands
// at a time whose low 16 bits are 1: with dick size 10, arm strength 20, will
// power 10 and 10 beers every attempt draws the same conditions, and arc 40
// pisses 11 meters, arc 30 only 1.
TEST(HighScoreUnwritable, ShowsWhatItCanAndTellsTheSysopOnce) {
  const std::string stored_high = image(30000, "Beat this", "Old Champ");
  // A score of 0 is beaten even by the 1 meter of arc 30, which brings up the claim on a file that
  // cannot be written.
  const std::string stored_zero = image(0, "Beat zero", "Low Champ");
  enum class Setup { kReadOnlyFile, kReadOnlyOldName, kReadOnlyDirectory };
  struct Case {
    const char* name;
    Setup setup;
    std::string stored;
    int arc;
    // Typed again in each attempt: a claim that could not be stored leaves the old record
    // standing, so the next attempt beats it afresh.
    std::string claim_keys;
    std::string attempt_end;  // from the result line to the pause, every attempt
  };
  const Case cases[] = {
      {"read-only file: stored record not shown", Setup::kReadOnlyFile, stored_high, 30, "",
       crlf("\n\nYou Have Pissed 1 meter(s). \n\n") + shown("Old Champ", 30000, "Beat this")},
      {"read-only file: beaten record not reread", Setup::kReadOnlyFile, stored_zero, 30, "Mine\r",
       crlf("\n\nYou Have Pissed 1 meter(s). \n\n") + won("Mine") + shown("Night Owl", 1, "Mine")},
      {"read-only BEST.TRK of an old install: stored record not shown", Setup::kReadOnlyOldName,
       stored_high, 30, "",
       crlf("\n\nYou Have Pissed 1 meter(s). \n\n") + shown("Old Champ", 30000, "Beat this")},
      {"unwritable directory: default not shown", Setup::kReadOnlyDirectory, "", 30, "",
       crlf("\n\nYou Have Pissed 1 meter(s). \n\n") + shown("Zanthor", 10, kDefaultComment)},
      {"unwritable directory: default not beaten on screen", Setup::kReadOnlyDirectory, "", 40,
       "Mine\r",
       crlf("\n\nYou Have Pissed 11 meter(s). \n\n") + won("Mine") +
           shown("Night Owl", 11, "Mine")},
  };
  // Taken as UTC this is 72 days and 5121 seconds after the epoch, 6225921 seconds, which is 95 *
  // 65536 + 1.
  const DoorClock clock("1970-03-14 01:25:21");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On a running clock (a static door) the distances are the second's:
    // only a record no attempt can beat keeps the keys where they belong.
    if (!clock.frozen() && c.stored != stored_high) continue;
    ScratchDir dir;
    // Written before the modes are changed, since no file can be added once the directory is
    // read-only.
    write_file(dir.file("chain.txt"), "1\r\nNight Owl\r\n");
    const std::string file_name = c.setup == Setup::kReadOnlyOldName ? "BEST.TRK" : "best.trk";
    if (c.setup != Setup::kReadOnlyDirectory) {
      write_file(dir.file(file_name), c.stored);
      ASSERT_EQ(::chmod(dir.file(file_name).c_str(), 0444), 0);
    } else {
      // Mode 0555 still lets the door enter the directory and read chain.txt, but not create
      // best.trk.
      ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    }
    // The first x answers the opening pause, the four entries set the conditions, and p starts the
    // attempts. Each attempt then takes its arc, the comment if a claim is due, and an x for its
    // pause; one key too many or too few would shift all that follow.
    std::string keys = "xd10\ra20\rw10\rb10\rp";
    for (int attempt = 0; attempt < 3; ++attempt)
      keys += std::to_string(c.arc) + "\r" + c.claim_keys + "x";
    // Privileges are dropped because root may write despite the mode bits, and then nothing would
    // fail.
    const RunResult run = run_binary({.args = {"chain.txt"},
                                      .input = keys,
                                      .cwd = dir.path(),
                                      .prefix = clock.prefix(),
                                      .drop_privileges = true});
    ::chmod(dir.path().c_str(), 0777);
    EXPECT_EQ(run.status, 0);
    // The distance is the frozen second's; the record shown after it is not.
    const std::string attempt_end =
        clock.frozen() ? c.attempt_end : shown("Old Champ", 30000, "Beat this");
    // The pause prompt is joined to the expected text, so a message printed between the record and
    // the pause would break the match.
    EXPECT_EQ(count_of(run.out, attempt_end + "[Press a Key]"), 3u) << run.out;
    if (c.setup != Setup::kReadOnlyDirectory) {
      // Holds for the claim rows too: the new record is shown on the screen while the file keeps
      // its old bytes.
      EXPECT_EQ(read_file(dir.file(file_name)), c.stored);
      EXPECT_EQ(directory_entries(dir.path()), (std::set<std::string>{file_name, "chain.txt"}));
    } else {
      EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>{"chain.txt"});
    }
    // One line, however many attempts failed to store.
    EXPECT_EQ(run.err.rfind("trickleton: ", 0), 0u) << run.err;
    // One line feed, together with the check that the text ends in one, means exactly one complete
    // line for three failed attempts.
    EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
    EXPECT_NE(run.err.find("best.trk"), std::string::npos) << run.err;
    // With BEST.TRK on disk the message has to hold both spellings; in the other setups this
    // repeats the check before it.
    EXPECT_NE(run.err.find(file_name), std::string::npos) << "names the file it found: " << run.err;
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
  }
}

#endif

}  // namespace trickleton::test
