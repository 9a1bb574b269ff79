// The real quorvane program on a pty: welcome screen, a whole session played
// by reading the hints off the screen, a session typed ahead at once, and the
// shut-down in one write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <tavrel/console.hpp>
#include "game_screen.hpp"
#include "harness.hpp"
#include "support/syscount.h"

namespace {

using game_test::read_until;
using test_support::guess_prompt;
using namespace test_support::keys;

const std::vector<std::string> kWelcome = {
    "Bonjour et bienvenue au jeu \" Quorvane\".",
    "Le but du jeu est de trouver un chiffre entre 0 et 1000.",
    "Pour cela vous avez 10 tentatives.",
    "Bonne chance !!!",
};

test_support::Session start(std::vector<std::string> args, test_support::Size size) {
  test_support::Session s = test_support::Session::program(test_support::built_program("quorvane"),
                                                           std::move(args), size);
  EXPECT_TRUE(s.wait_for_text(kWelcome.back()));
  s.settle();
  return s;
}

bool starts_with(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// After the answer 0: the screen cleared in white on black, exit status 0,
// the terminal's settings as they were.
void expect_clean_end(test_support::Session& s) {
  const test_support::Exit exit = s.wait_exit(std::chrono::seconds(10));
  ASSERT_TRUE(exit.exited) << s.screen_text();
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  for (int r = 1; r <= s.size().rows; ++r) {
    for (int c = 1; c <= s.size().columns; ++c) {
      const test_support::ShownCell cell = s.cell(c, r);
      ASSERT_EQ(cell, (test_support::ShownCell{U' ', tavrel::console::kWhite,
                                               tavrel::console::kBlack, false}))
          << "cell " << c << "," << r;
    }
  }
  EXPECT_EQ(s.cursor(), (test_support::Cursor{1, 1}));
}

class Welcome : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Welcome, WhiteOnCyanWaitsForEnterWithoutEcho) {
  const test_support::Size size{80, 60};
  test_support::Session s = start(GetParam(), size);
  const auto check_welcome = [&] {
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(s.row(r), kWelcome[static_cast<std::size_t>(r - 1)]);
    for (int r = 5; r <= size.rows; ++r) EXPECT_EQ(s.row(r), "") << "row " << r;
    game_test::expect_white_on_cyan(s, 1, size.rows);
    EXPECT_EQ(s.cursor(), (test_support::Cursor{1, 5}));
  };
  check_welcome();

  // Letters, digits, a blank, Backspace, an arrow and Ctrl+C neither echo
  // nor start the game.
  s.type_keys({"a", "5", " ", kBackspace, kUp, kCtrlC, kDown});
  s.settle(std::chrono::milliseconds(100));
  check_welcome();

  // Enter: one empty line, three more, then the first prompt.
  s.type(kEnter);
  ASSERT_TRUE(s.wait_for_text(guess_prompt(0, 1000)));
  for (int r = 5; r <= 8; ++r) EXPECT_EQ(s.row(r), "") << "row " << r;
  EXPECT_EQ(s.row(9), guess_prompt(0, 1000));
  EXPECT_EQ(s.cursor(), (test_support::Cursor{1, 10}));
  game_test::expect_white_on_cyan(s, 1, size.rows);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Welcome,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--help", "-1", "x y"}),
                         [](const auto& param_info) {
                           return param_info.param.empty() ? std::string("NoArguments")
                                                           : std::string("ArgumentsIgnored");
                         });

// Plays by binary search on the hints the screen shows, checking on the way
// that the range shown is the last wrong guess on each side.
TEST(Session, BinarySearchFindsTheSecretThenAnswerZeroEnds) {
  test_support::Session s = start({}, {80, 100});
  s.type(kEnter);
  ASSERT_TRUE(s.wait_for_text(guess_prompt(0, 1000)));

  int lo = 0, hi = 999;                  // where the secret can still be
  int shown_low = 0, shown_high = 1000;  // what the next prompt must show
  int prompt_row = 9;
  int win_row = 0;
  for (int guess_number = 1; guess_number <= 10 && win_row == 0; ++guess_number) {
    ASSERT_TRUE(s.row(prompt_row).ends_with(guess_prompt(shown_low, shown_high)))
        << s.row(prompt_row);
    const int guess = (lo + hi) / 2;
    s.type(std::to_string(guess) + kEnter);
    const int entry_row = prompt_row + 1;
    const int hint_row = entry_row + 4;
    ASSERT_TRUE(read_until(s, [&] {
      return starts_with(s.row(entry_row + 1), "Bravo") || s.row(hint_row).ends_with("Merci");
    })) << s.screen_text();
    EXPECT_EQ(s.row(entry_row), std::to_string(guess));
    if (starts_with(s.row(entry_row + 1), "Bravo")) {
      win_row = entry_row + 1;
      EXPECT_EQ(
          s.row(win_row),
          test_support::latin1_to_utf8("Bravo QUORVANE !!! vous avez trouv\xE9 le chiffre : ") +
              std::to_string(guess) + " en " + std::to_string(guess_number) + " tentatives.");
    } else if (starts_with(s.row(hint_row), "VOUS ETES AU DESSUS Veuillez")) {
      hi = guess - 1;
      shown_high = guess;
    } else {
      ASSERT_TRUE(starts_with(s.row(hint_row), "VOUS ETES EN DESSOUS Veuillez")) << s.row(hint_row);
      lo = guess + 1;
      shown_low = guess;
    }
    prompt_row = hint_row;
  }
  ASSERT_NE(win_row, 0) << "ten halvings always find a number below 1000";

  ASSERT_TRUE(s.wait_for_text(test_support::kQuestion));
  EXPECT_EQ(s.row(win_row + 4), test_support::kQuestion);
  s.type("0\r");
  expect_clean_end(s);
  // The question's line end, the answer's, then six more before the clear.
  const std::string& raw = s.raw();
  const std::string tail = raw.substr(raw.rfind("OUI ]"));
  EXPECT_EQ(count(tail, "\n"), 8);
}

// Keys that make a whole session whatever the secret: 1000 is always too
// high, so ten of them always lose. All of it comes in one write while the
// program waits at the welcome screen, and every key must be used.
TEST(Session, WholeSessionTypedAheadLosesNoKey) {
  test_support::Session s = start({}, {80, 25});
  std::string keys = kEnter;
  keys += "1001\r\r";  // refused, then the error line's Enter
  for (int i = 0; i < 10; ++i) keys += "1000\r";
  keys += "2\r\r";  // replay answer refused
  keys += "1\r";    // another game
  keys +=
      "7\x7f"
      "1000\r";  // Backspace takes the 7 back
  // Keys that are no digits change nothing inside a number: letters, signs,
  // arrows, Ctrl+C, Ctrl+D and Escape followed by "[" and a letter.
  keys +=
      "1x+\x1b[A0-\x03"
      "0\x04\x1b[D0\r";
  for (int i = 2; i < 10; ++i) keys += "1000\r";
  keys += "0\r";
  s.type(keys);
  expect_clean_end(s);

  const std::string& raw = s.raw();
  EXPECT_EQ(count(raw, "VOUS ETES AU DESSUS "), 20);
  EXPECT_EQ(count(raw, "Dommage ! Le chiffre "), 2);
  EXPECT_EQ(count(raw, test_support::kQuestionStart), 2);
  EXPECT_EQ(count(raw, "compris entre 0 et 1000"), 1);
  EXPECT_EQ(count(raw, "compris entre 0 et 1"), 2);  // "0 et 1000" contains it too
}

// The answer 0 to the replay question ends the program: its line end, the
// six line ends, the clear in white on black and the console's stop all go
// out in one write, counted by the system call counter preloaded into the
// program.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_TEST_ASAN 1
#endif
#endif

TEST(Session, TheShutDownIsOneWrite) {
#ifdef QUORVANE_TEST_ASAN
  GTEST_SKIP() << "the sanitizer runtime must come first, before any preloaded library";
#elif defined(QUORVANE_TEST_STATIC_PROGRAMS)
  GTEST_SKIP() << "quorvane is a static program, which loads no preloaded library";
#else
  test_support::ReportPipe records;
  test_support::Session s =
      test_support::Session::program(test_support::built_program("quorvane"), {}, {80, 25},
                                     {std::string("LD_PRELOAD=") + SYSCOUNT_LIBRARY,
                                      "SYSCOUNT_FD=" + std::to_string(records.writer())});
  records.close_writer();
  ASSERT_TRUE(s.wait_for_text(kWelcome.back()));
  std::string keys = kEnter;
  for (int i = 0; i < 10; ++i) keys += "1000\r";  // always too high: a loss
  s.type(keys);
  ASSERT_TRUE(s.wait_for_text(test_support::kQuestionStart));
  s.type("0");
  ASSERT_TRUE(s.wait_for_text("OUI ]"));
  s.settle();
  s.type(kEnter);
  expect_clean_end(s);
  // The writes on the terminal after the program read the last Enter.
  const std::string bytes = records.received();
  int writes_after_last_read = -1;
  for (std::size_t at = 0; at + sizeof(syscount_record) <= bytes.size();) {
    syscount_record r{};
    std::memcpy(&r, bytes.data() + at, sizeof r);
    at += sizeof r + r.size;
    if (r.kind == SYSCOUNT_READ_END && r.result > 0) writes_after_last_read = 0;
    if (r.kind == SYSCOUNT_WRITE && writes_after_last_read >= 0) ++writes_after_last_read;
  }
  EXPECT_EQ(writes_after_last_read, 1);
#endif
}

}  // namespace
