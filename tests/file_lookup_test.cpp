// The BBS writes CHAIN.TXT in capitals on a case-sensitive system; the door
// asks for chain.txt and must still find it.
#include "platform/file_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support.h"

namespace trickleton::test {
namespace {

// The lookup gets a bare name, so each case relies on its scratch directory being the current one.
// The file system must tell case apart, or CHAIN.TXT and chain.txt would be one entry.
TEST(FileLookup, FindsTheNameOrItsFirstCaseVariant) {
  struct Case {
    const char* name;
    std::vector<std::string> files;        // created in this order
    std::vector<std::string> directories;  // created after the files
    const char* wanted;
    // Equal to the wanted name when no file matches: the lookup reports no failure of its own.
    const char* found;
  };
  // Byte order puts capitals before small letters, so CHAIN.TXT beats CHAIN.TXt at the last byte
  // (0x54 against 0x74), although chain.TXT was created first.
  const Case cases[] = {
      {"exact name wins over case variants",
       {"CHAIN.TXT", "Chain.txt", "chain.txt"},
       {},
       "chain.txt",
       "chain.txt"},
      {"only the capitalised name present", {"CHAIN.TXT"}, {}, "chain.txt", "CHAIN.TXT"},
      {"several variants: first in byte order",
       {"chain.TXT", "Chain.Txt", "CHAIN.TXt", "CHAIN.TXT", "cHAIN.txt"},
       {},
       "chain.txt",
       "CHAIN.TXT"},
      {"directory of that name skipped in the fallback",
       {"chain.TXT"},
       {"CHAIN.TXT"},
       "chain.txt",
       "chain.TXT"},
      {"a directory of the exact name is no file: the variant wins",
       {"CHAIN.TXT"},
       {"chain.txt"},
       "chain.txt",
       "CHAIN.TXT"},
      {"only a directory of that name: the name itself",
       {},
       {"CHAIN.TXT"},
       "chain.txt",
       "chain.txt"},
      {"nothing there: the name itself", {}, {}, "chain.txt", "chain.txt"},
      {"near names are not variants",
       {"chain.txt.bak", "xchain.txt", "CHAIN.TX", "CHAIN_TXT"},
       {},
       "chain.txt",
       "chain.txt"},
      {"the high-score file is found the same way", {"Best.Trk"}, {}, "best.trk", "Best.Trk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The contents play no part in the result, since only names are compared.
    for (const std::string& file : c.files) write_file(dir.file(file), "1\r\nNight Owl\r\n");
    // A directory that could not be made would leave its case testing nothing, so the test stops
    // there.
    for (const std::string& directory : c.directories)
      ASSERT_EQ(::mkdir(dir.file(directory).c_str(), 0755), 0);
    EXPECT_STREQ(find_file(c.wanted).data(), c.found);
  }
}

}  // namespace
}  // namespace trickleton::test
