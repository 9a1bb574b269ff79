// Screens tested in-process, as a program built on tavrel can test its own:
// the console runs on its remembered screen alone, the test gives the keys
// and reads the cells back. No terminal, no child process, no time passing.
#include "countdown_screen.hpp"

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <gtest/gtest.h>

namespace {

class ScreenOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    tavrel::console::Options options;
    options.screen_only = true;
    tavrel::console::start(options);
  }
  void TearDown() override { tavrel::console::stop(); }
};

TEST_F(ScreenOnly, ANumberEntryInAFewLines) {
  tavrel::INITIALISER();
  tavrel::console::give_keys("12\b3\r");
  EXPECT_EQ(tavrel::SAISIR_NOMBRE(), "13");
  EXPECT_EQ(tavrel::console::screen_row(1).text(), "13");
  const tavrel::console::ScreenCell first = tavrel::console::screen_cell(1, 1);
  EXPECT_EQ(first.ch, '1');
  EXPECT_EQ(first.fg, 15);
  EXPECT_EQ(first.bg, 3);
  EXPECT_EQ(tavrel::console::WHEREX(), 1);
  EXPECT_EQ(tavrel::console::WHEREY(), 2);
}

TEST_F(ScreenOnly, TheCountdownRunsOutWithoutAKey) {
  EXPECT_EQ(countdown::run(3), -1);
  EXPECT_EQ(tavrel::console::screen_row(1).text(), "Countdown");
  EXPECT_EQ(tavrel::console::screen_row(4).text(), "Time left: 0.0 s");
  EXPECT_EQ(tavrel::console::screen_row(6).text(), "Time is up.");
  EXPECT_EQ(tavrel::console::screen_cell(1, 6).fg, 14);
}

TEST_F(ScreenOnly, AKeyStopsTheCountdown) {
  struct Case {
    const char* keys;
    int code;
  };
  // A letter, and Up (a key without a character: 0, then its scan code,
  // which the countdown takes too).
  for (const Case c : {Case{"x", 'x'}, Case{"\x1b[A", 0}}) {
    SCOPED_TRACE(c.keys);
    tavrel::console::give_keys(c.keys);
    EXPECT_EQ(countdown::run(3), c.code);
    EXPECT_EQ(tavrel::console::screen_row(4).text(), "Time left: 3.0 s");
    EXPECT_EQ(tavrel::console::screen_row(6).text(), "Stopped with 3.0 s left.");
    EXPECT_FALSE(tavrel::console::KEYPRESSED());
  }
}

TEST_F(ScreenOnly, TheScreenStartsBlankAndKnown) {
  EXPECT_EQ(tavrel::console::window_columns(), 80);
  EXPECT_EQ(tavrel::console::window_rows(), 25);
  const tavrel::console::ScreenCell cell = tavrel::console::screen_cell(80, 25);
  EXPECT_TRUE(cell.known);
  EXPECT_EQ(cell.ch, ' ');
  EXPECT_EQ(cell.fg, 7);
  EXPECT_EQ(cell.bg, 0);
  // Outside the window: a blank unknown cell, an empty row.
  EXPECT_FALSE(tavrel::console::screen_cell(81, 1).known);
  EXPECT_FALSE(tavrel::console::screen_cell(0, 1).known);
  EXPECT_EQ(tavrel::console::screen_row(26).length, 0);
}

// With no key left, a key wait ends as at the end of input: exit(74) by
// default. A timed wait and the key test only find no key.
TEST_F(ScreenOnly, KeysRunningOutEndTheWaitAsTheEndOfInput) {
  EXPECT_EQ(tavrel::console::READKEY_TIMED(1000), -1);
  EXPECT_FALSE(tavrel::console::KEYPRESSED());
  EXPECT_EXIT(tavrel::console::READKEY(),
              ::testing::ExitedWithCode(tavrel::console::kEndOfInputStatus), "");
}

}  // namespace
