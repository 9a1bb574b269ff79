// The key-dump example on a pty: one line per key, ended by Enter twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

using test_support::Session;

TEST(Keydump, ShowsEachKeyAndEndsOnTwoEnters) {
  Session s = Session::program(test_support::built_program("keydump"));
  ASSERT_TRUE(s.wait_for_text("Press Enter twice to quit."));
  // One Enter, then other keys: the run goes on.
  s.type("a\r\x1b[1;5A\x1b[15~\xc3\xa9");
  ASSERT_TRUE(s.wait_for_text("233 '\xc3\xa9'"));
  // A lone ESC comes once the terminal has sent nothing more.
  s.type("\x1b");
  ASSERT_TRUE(s.wait_for_text("27"));
  s.type("\r\r");
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  const std::vector<std::string> expected = {
      "Press keys to see their codes. Press Enter twice to quit.",
      "97 'a'",
      "13",
      "0 141",
      "0 63",
      "233 '\xc3\xa9'",
      "27",
      "13",
      "13",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.row(static_cast<int>(i) + 1), expected[i]) << "row " << i + 1;
  }
}

}  // namespace
