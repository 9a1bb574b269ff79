// Screens tested in-process, as a program built on tavrel can test its own:
// the console runs on its remembered screen alone, the test gives the keys
// and reads the cells back. No terminal, no child process, and a clock that
// only the pauses and the timed waits move.
#include "countdown_screen.hpp"
#include "harness.hpp"
#include "screen_only_fixture.hpp"

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tavrel::console::kKeyEnter;
using tavrel::console::kKeyEscape;
using tavrel::console::kKeyExtended;
using tavrel::console::kScanUp;

TEST_F(ScreenOnly, ANumberEntryInAFewLines) {
  tavrel::INITIALISER();
  tavrel::console::give_keys("12\b3\r");
  EXPECT_EQ(tavrel::SAISIR_NOMBRE(), "13");
  EXPECT_EQ(tavrel::console::screen_row(1).text(), "13");
  const tavrel::console::ScreenCell first = tavrel::console::screen_cell(1, 1);
  EXPECT_EQ(first.ch, '1');
  EXPECT_EQ(first.fg, tavrel::console::kWhite);
  EXPECT_EQ(first.bg, tavrel::console::kCyan);
  EXPECT_EQ(tavrel::console::WHEREX(), 1);
  EXPECT_EQ(tavrel::console::WHEREY(), 2);
}

TEST_F(ScreenOnly, TheCountdownRunsOutWithoutAKey) {
  EXPECT_EQ(countdown::run(3), -1);
  // Thirty tenths on the virtual clock, at once.
  EXPECT_EQ(tavrel::console::clock_ms(), 3000);
  EXPECT_EQ(tavrel::console::screen_row(1).text(), "Countdown");
  EXPECT_EQ(tavrel::console::screen_row(4).text(), "Time left: 0.0 s");
  EXPECT_EQ(tavrel::console::screen_row(6).text(), "Time is up.");
  EXPECT_EQ(tavrel::console::screen_cell(1, 6).fg, tavrel::console::kYellow);
}

TEST_F(ScreenOnly, AKeyStopsTheCountdown) {
  struct Case {
    const char* keys;
    int code;
  };
  // A letter, and Up (a key without a character: 0, then its scan code,
  // which the countdown takes too).
  for (const Case c : {Case{"x", 'x'}, Case{"\x1b[A", kKeyExtended}}) {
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
  EXPECT_EQ(cell.fg, tavrel::console::kLightGrey);
  EXPECT_EQ(cell.bg, tavrel::console::kBlack);
  // Outside the window: a blank unknown cell, an empty row.
  EXPECT_FALSE(tavrel::console::screen_cell(81, 1).known);
  EXPECT_FALSE(tavrel::console::screen_cell(0, 1).known);
  EXPECT_EQ(tavrel::console::screen_row(26).length, 0);
}

// Keys given in several parts are read in the order given, however the
// gives and the reads interleave; each part ends where it was given, as a
// terminal's read does, so that an LF given after a CR already read is a
// key of its own and only a CR LF given together is one Enter. -1 stands for
// no key left (a timed wait that looks once).
TEST_F(ScreenOnly, KeysGivenInPartsComeInOrder) {
  struct Step {
    const char* give;  // null: a read, expecting code
    int code;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"two parts before a read",
       {{"a", 0},
        {"b\x1b[A", 0},
        {nullptr, 'a'},
        {nullptr, 'b'},
        {nullptr, kKeyExtended},
        {nullptr, kScanUp},
        {nullptr, -1}}},
      {"a part after a read", {{"a", 0}, {nullptr, 'a'}, {"b", 0}, {nullptr, 'b'}, {nullptr, -1}}},
      {"LF after the CR was read",
       {{"\r", 0}, {nullptr, kKeyEnter}, {"\n", 0}, {nullptr, kKeyEnter}, {nullptr, -1}}},
      {"CR LF together", {{"\r\n", 0}, {nullptr, kKeyEnter}, {nullptr, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.give != nullptr) {
        tavrel::console::give_keys(step.give);
      } else {
        EXPECT_EQ(tavrel::console::READKEY_TIMED(0), step.code) << "step " << i;
      }
    }
  }
}

// What was given ends there, as a terminal's bytes end when no more come:
// a sequence cut short is over at once, with no time passing on the clock,
// and Options::utf8 decodes the keys as it does a terminal's. The codes are
// those of READKEY_TIMED(1000) after every part is given.
TEST_F(ScreenOnly, WhatWasGivenEndsASequenceAndIsDecodedAsATerminalsKeys) {
  struct Case {
    const char* name;
    int utf8;
    std::vector<const char*> parts;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"a lone Escape", -1, {"\x1b"}, {kKeyEscape}},
      {"Escape, then a letter given apart", -1, {"\x1b", "x"}, {kKeyEscape, 'x'}},
      {"Escape and a bracket given apart are no Up", -1, {"\x1b", "[A"}, {kKeyEscape, '[', 'A'}},
      {"Up in one part", -1, {"\x1b[A"}, {kKeyExtended, kScanUp}},
      {"a sequence cut short names no key", -1, {"\x1b[", "b"}, {'b'}},
      {"UTF-8 with utf8 = 1", 1, {"\xC3\xA9"}, {0xE9}},
      // One "?" for the character cut short, as the UTF-8 decoder's rule says.
      {"UTF-8 cut short with utf8 = 1", 1, {"\xC3", "a"}, {'?', 'a'}},
      {"Latin-1 by default", -1, {"\xC3\xA9"}, {0xC3, 0xA9}},
      {"Latin-1 with utf8 = 0", 0, {"\xC3\xA9"}, {0xC3, 0xA9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavrel::console::Options options;
    options.screen_only = true;
    options.utf8 = c.utf8;
    tavrel::console::start(options);
    for (const char* part : c.parts) tavrel::console::give_keys(part);
    EXPECT_TRUE(tavrel::console::KEYPRESSED());
    std::vector<int> codes;
    for (int code; (code = tavrel::console::READKEY_TIMED(1000)) != -1;) codes.push_back(code);
    EXPECT_EQ(codes, c.codes);
    // Only the last wait, which found no key, moved the clock.
    EXPECT_EQ(tavrel::console::clock_ms(), 1000);
  }
}

// With no key left, a key wait throws: the test fails there with a message,
// or catches it and gives more keys. A timed wait and the key test only
// find no key.
TEST_F(ScreenOnly, KeysRunningOutThrowFromTheKeyWait) {
  EXPECT_EQ(tavrel::console::READKEY_TIMED(1000), -1);
  EXPECT_FALSE(tavrel::console::KEYPRESSED());
  EXPECT_THROW(tavrel::console::READKEY(), tavrel::console::NoKeysLeft);
  // Out of a tavrel wait too, with what was typed on the screen.
  tavrel::console::give_keys("42");
  EXPECT_THROW(tavrel::SAISIR_NOMBRE(), tavrel::console::NoKeysLeft);
  EXPECT_EQ(tavrel::console::screen_row(1).text(), "42");
  // More keys, and the waits go on.
  tavrel::console::give_keys("\r");
  EXPECT_EQ(tavrel::console::READKEY(), kKeyEnter);
}

// Inside a test program: the test that ran out fails with the reason, the
// next ones run, and the runner reports them all.
TEST(KeysRunningOut, FailsThatTestAlone) {
  const std::string command =
      test_support::runnable(test_support::built_program("keys_run_out")) + " 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string report;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, run)) > 0;)
    report.append(buffer, n);
  const int status = pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(report.find("no key left"), std::string::npos) << report;
  EXPECT_NE(report.find("[  FAILED  ] RunningOut.GivesTooFewKeys"), std::string::npos) << report;
  EXPECT_NE(report.find("[       OK ] RunningOut.LaterTestsStillRun"), std::string::npos) << report;
}

// The clock starts at 0, and time passes only through DELAY and the timed
// waits that find no key.
TEST_F(ScreenOnly, TheClockMovesOnlyThroughThePausesAndTheTimedWaits) {
  EXPECT_EQ(tavrel::console::clock_ms(), 0);
  tavrel::console::DELAY(250);
  tavrel::console::DELAY(-5);
  EXPECT_EQ(tavrel::console::clock_ms(), 250);
  EXPECT_EQ(tavrel::console::READKEY_TIMED(1000), -1);
  EXPECT_EQ(tavrel::console::clock_ms(), 1250);
  tavrel::console::give_keys("ab");
  EXPECT_TRUE(tavrel::console::KEYPRESSED());
  EXPECT_EQ(tavrel::console::READKEY_TIMED(1000), 'a');
  EXPECT_EQ(tavrel::console::READKEY(), 'b');
  EXPECT_EQ(tavrel::console::clock_ms(), 1250);
}

// Each start begins afresh: the clock at 0 and no key, also when the
// console ran before with time passed and keys left over.
TEST_F(ScreenOnly, AStartRestartsTheClockAndDropsTheKeysGiven) {
  tavrel::console::DELAY(700);
  tavrel::console::give_keys("xy");
  tavrel::console::Options options;
  options.screen_only = true;
  tavrel::console::start(options);
  EXPECT_EQ(tavrel::console::clock_ms(), 0);
  EXPECT_EQ(tavrel::console::READKEY_TIMED(0), -1);
  // Stopped and started again, the same.
  tavrel::console::DELAY(300);
  tavrel::console::give_keys("z");
  tavrel::console::stop();
  tavrel::console::start(options);
  EXPECT_EQ(tavrel::console::clock_ms(), 0);
  EXPECT_FALSE(tavrel::console::KEYPRESSED());
}

// The screen alone reads nothing of what a terminal's start reads: no
// descriptor is read or written, also right after a start on a terminal's
// descriptors whose stop wrote its end there; the signals stay the
// program's; the mode, the alternate screen and the locale do not count.
TEST(ScreenAlone, TakesNothingOfATerminalsSurroundings) {
  int out[2];
  int in[2];
  ASSERT_EQ(pipe2(out, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(in, O_NONBLOCK | O_CLOEXEC), 0);
  tavrel::console::Options on_pipes;
  on_pipes.in_fd = in[0];
  on_pipes.out_fd = out[1];
  on_pipes.mode = tavrel::console::Mode::terminal;
  on_pipes.handle_signals = false;
  tavrel::console::start(on_pipes);
  tavrel::console::write_text("x");

  struct sigaction before {};
  sigaction(SIGWINCH, nullptr, &before);
  const char* const locale = std::getenv("LC_ALL");
  const std::string saved_locale = locale != nullptr ? locale : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  tavrel::console::Options options = on_pipes;
  options.screen_only = true;
  options.mode = tavrel::console::Mode::plain;
  options.alternate_screen = true;
  options.handle_signals = true;
  tavrel::console::start(options);
  if (locale != nullptr) {
    setenv("LC_ALL", saved_locale.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  char bytes[256];
  while (read(out[0], bytes, sizeof bytes) > 0) {
  }
  ASSERT_EQ(write(in[1], "in", 2), 2);

  EXPECT_FALSE(tavrel::console::plain_text());
  struct sigaction during {};
  sigaction(SIGWINCH, nullptr, &during);
  EXPECT_EQ(during.sa_handler, before.sa_handler);
  tavrel::console::write_text("\xE9");
  EXPECT_EQ(tavrel::console::screen_cell(1, 1).ch, 0xE9);
  // Latin-1 whatever the locale says: two keys.
  tavrel::console::give_keys("\xC3\xA9");
  EXPECT_EQ(tavrel::console::READKEY(), 0xC3);
  EXPECT_EQ(tavrel::console::READKEY(), 0xA9);
  EXPECT_EQ(tavrel::console::READKEY_TIMED(0), -1);
  tavrel::console::stop();

  EXPECT_EQ(read(out[0], bytes, sizeof bytes), -1) << "the screen alone wrote";
  EXPECT_EQ(read(in[0], bytes, sizeof bytes), 2) << "the screen alone read";
  for (const int fd : {out[0], out[1], in[0], in[1]}) close(fd);
}

}  // namespace
