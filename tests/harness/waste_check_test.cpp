// The wire accounting's check for escape sequences that change nothing, on
// byte strings whose waste is known, so that a miss the benchmark reports
// is the program's and not the check's.
#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"
#include "support/waste_check.hpp"

namespace {

using test_support::escaped;
using test_support::WasteCheck;

struct Case {
  const char* name;
  std::string bytes;
  int colour_or_cursor;  // findings expected
  int clears;
  const char* replies = "";
};

const Case kCases[] = {
    {"same colour twice", "\x1b[31m\x1b[31m", 1, 0},
    {"colour used by text, then another", "\x1b[31mA\x1b[32mB", 0, 0},
    {"colour set again before text", "\x1b[31m\x1b[32mA", 1, 0},
    {"foreground then background, both used", "\x1b[31m\x1b[44mA", 0, 0},
    {"reset with the pair, home, clear", "\x1b[0;97;46m\x1b[H\x1b[2J", 0, 0},
    {"a clear uses only the background", "\x1b[97m\x1b[K\x1b[36;43mA", 1, 0},
    {"move to the same place", "\x1b[5;5H\x1b[5;5H", 1, 0},
    {"move replaced before use", "\x1b[5;5H\x1b[6;6HX", 1, 0},
    {"move whose row a line feed uses", "\x1b[5;5H\r\n", 0, 0},
    {"column replaced by a carriage return", "\x1b[10G\rX", 1, 0},
    {"relative move of zero at the left edge", "\r\x1b[D", 1, 0},
    {"move off the pending wrap", "\x1b[1;1H" + std::string(80, 'x') + "\x1b[1;80H", 0, 0},
    {"UTF-8 character takes one column", "\x1b[1;1H\xC3\xA9\x1b[1;2H", 1, 0},
    {"second clear of the same cells", "\x1b[44m\x1b[K\x1b[97m\x1b[K", 0, 1},
    {"clear after text is needed", "\x1b[44m\x1b[KA\x1b[K", 0, 0},
    {"clear in another background is needed", "\x1b[44m\x1b[K\x1b[41m\x1b[K", 0, 0},
    {"second clear of a blank screen", "\x1b[2J\x1b[H\x1b[2J", 0, 1},
    {"cursor report from where the cursor is", "\x1b[6n", 0, 0, "\x1b[12;1R"},
};

TEST(WasteCheck, FlagsExactlyTheSequencesThatChangeNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WasteCheck check(80, 25);
    check.feed(c.bytes, 1);
    int found = 0;
    int clears = 0;
    std::string listed;
    for (const auto& f : check.findings()) {
      ++(f.colour_or_cursor ? found : clears);
      listed += f.sequence + ": " + f.reason + "\n";
    }
    EXPECT_EQ(found, c.colour_or_cursor) << listed;
    EXPECT_EQ(clears, c.clears) << listed;
    EXPECT_EQ(escaped(check.take_replies()), escaped(c.replies));
    EXPECT_TRUE(check.unknown().empty());
  }
}

// A sequence cut between two writes is one sequence, counted for the
// operation whose bytes it started in.
TEST(WasteCheck, ASequenceSplitAcrossWritesBelongsToTheOperationItStartedIn) {
  WasteCheck check(80, 25);
  check.feed("\x1b[31mA\x1b[3", 1);
  check.feed("1m", 2);
  ASSERT_EQ(check.findings().size(), 1u);
  EXPECT_EQ(check.findings()[0].sequence, "\\e[31m");
  EXPECT_EQ(check.findings_for(1), 1);
  EXPECT_EQ(check.findings_for(2), 0);
}

}  // namespace
