// The countdown program on a pseudo-terminal: the tenths go by in real time
// and a key stops it; a console started on its screen alone leaves the
// terminal untouched.
#include "harness.hpp"

#include <unistd.h>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::Session;
using namespace std::chrono_literals;

TEST(Countdown, TicksUntilAKeyStopsIt) {
  Session s = Session::program(test_support::built_program("countdown"), {"30"});
  ASSERT_TRUE(s.wait_for_text("Time left: 29."));
  s.type("x");
  ASSERT_TRUE(s.wait_for_text("Stopped with 2"));
  ASSERT_TRUE(s.wait_for_text("Closing in 2 s"));
  s.type("\r");
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 1) << exit.status;
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

TEST(Countdown, RunsOutAndClosesItself) {
  Session s = Session::program(test_support::built_program("countdown"), {"0"});
  ASSERT_TRUE(s.wait_for_text("Time is up."));
  const test_support::Exit exit = s.wait_exit(6s);
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
}

// The countdown of tavrel-console(3)'s examples leaves the cursor under its
// output, where the shell's prompt then comes.
TEST(Countdown, TheManPageExampleEndsBelowItsOutput) {
  Session s = Session::program(test_support::built_program("man_console_countdown"));
  ASSERT_TRUE(s.wait_for_text("4"));
  s.type("x");
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
  EXPECT_EQ(s.cursor(), (test_support::Cursor{1, 2}));
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

TEST(ScreenOnlyConsole, WritesNothingAndLeavesTheTerminalAlone) {
  Session s = Session::raw_function([] {
    tavrel::console::Options options;
    options.screen_only = true;
    tavrel::console::start(options);
    tavrel::console::TEXTBACKGROUND(tavrel::console::kBlue);
    tavrel::console::CLRSCR();
    tavrel::console::write_text("hidden");
    tavrel::console::give_keys("k");
    const bool ok =
        tavrel::console::READKEY() == 'k' && tavrel::console::screen_row(1).text() == "hidden";
    tavrel::console::DELAY(5000);  // returns at once
    tavrel::console::stop();
    if (write(1, "done", 4) != 4) return 2;
    return ok ? 0 : 1;
  });
  ASSERT_TRUE(s.wait_for_text("done", 2s));
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
  EXPECT_EQ(s.raw(), "done");
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

}  // namespace
