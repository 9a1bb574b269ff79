// The tavrel-menu program on a pseudo-terminal: its exit status, its usage
// errors, and its arguments turned from UTF-8 into the menu's Latin-1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

using harness::Session;

// Test names from the case tables.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
  return param_info.param.name;
}

Session run_program(std::vector<std::string> args) {
  return Session::program(harness::built_program("tavrel-menu"), std::move(args));
}

TEST(TavrelMenu, ExitsWithTheChosenEntry) {
  Session s = run_program({"Titre", "Un", "Deux", "Trois"});
  ASSERT_TRUE(s.wait_for_text(" Votre choix :"));
  EXPECT_EQ(s.row(2), " *** Titre ***");
  EXPECT_EQ(s.row(4), "  2) Deux");
  s.type_keys({"+", "+", "+", "\r"});
  const harness::Exit e = s.wait_exit();
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.status, 3);
  EXPECT_TRUE(harness::same_settings(s.settings(), s.initial_settings()));
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

const UsageCase kUsageCases[] = {
    {"NoTitle", {}},
    {"TwentyOneEntries", {"T",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
                          "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21"}},
};

class TavrelMenuUsage : public ::testing::TestWithParam<UsageCase> {};

// A usage error is one line on standard error; the terminal is not taken
// over: no control sequence is sent and its settings stay as they were.
TEST_P(TavrelMenuUsage, ExitsWith64AndLeavesTheTerminalAlone) {
  Session s = run_program(GetParam().args);
  const harness::Exit e = s.wait_exit();
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.status, 64);
  EXPECT_EQ(s.raw().find('\x1b'), std::string::npos) << s.raw();
  EXPECT_EQ(s.row(1).rfind("usage: tavrel-menu TITLE [ENTRY...]", 0), 0u) << s.row(1);
  EXPECT_EQ(s.row(2), "");
  EXPECT_TRUE(harness::same_settings(s.settings(), s.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Arguments, TavrelMenuUsage, ::testing::ValuesIn(kUsageCases),
                         case_name<UsageCase>);

TEST(TavrelMenu, TwentyEntriesAreAccepted) {
  std::vector<std::string> args{"T"};
  for (int i = 1; i <= 20; ++i) args.push_back("E" + std::to_string(i));
  Session s = run_program(args);
  ASSERT_TRUE(s.wait_for_text("  20) E20"));
  s.type("2\r");
  EXPECT_EQ(s.wait_exit().status, 2);
}

// Arguments are decoded before they are cut, so a title of 60 "é" keeps 50
// of them; a character that Latin-1 lacks, and each malformed byte, shows
// as one "?".
TEST(TavrelMenu, ArgumentsTurnedIntoLatin1) {
  std::string long_title;
  for (int i = 0; i < 60; ++i) long_title += "\xC3\xA9";
  std::string expected_title;
  for (int i = 0; i < 50; ++i) expected_title += "\xC3\xA9";
  const std::string long_entry(80, 'x');

  Session s = run_program(
      {long_title, "Caf\xC3\xA9", "\xE2\x82\xAC uro", "a\xFFz", "\xC3", "\xC0\xAF", long_entry});
  ASSERT_TRUE(s.wait_for_text(" Votre choix :"));
  s.settle();
  EXPECT_EQ(s.row(2), " *** " + expected_title + " ***");
  EXPECT_EQ(s.row(3), "  1) Caf\xC3\xA9");
  EXPECT_EQ(s.row(4), "  2) ? uro");
  EXPECT_EQ(s.row(5), "  3) a?z");
  EXPECT_EQ(s.row(6), "  4) ?");
  EXPECT_EQ(s.row(7), "  5) ??");
  EXPECT_EQ(s.row(8), "  6) " + std::string(70, 'x'));
  s.type("1\r");
  EXPECT_EQ(s.wait_exit().status, 1);
}

// The keyboard input ends (here: standard input is an empty file) while the
// menu waits for a key: the console ends the program with status 74 and
// gives the terminal its settings back.
TEST(TavrelMenu, EndOfInputExitsWith74) {
  Session s = Session::program(
      "/bin/sh", {"-c", "exec \"$0\" Titre Un </dev/null", harness::built_program("tavrel-menu")});
  const harness::Exit e = s.wait_exit();
  ASSERT_TRUE(e.exited) << "signal " << e.signal;
  EXPECT_EQ(e.status, 74);
  EXPECT_EQ(s.row(3), "  1) Un");
  EXPECT_TRUE(harness::same_settings(s.settings(), s.initial_settings()));
}

}  // namespace
