// Options::alternate_screen on a pseudo-terminal: the window drawn on the
// terminal's alternate screen and the user's own screen back after every
// end (stop, a fatal signal, a stop signal until the resume), nothing sent
// by a console that drew nothing, and xterm's strings with Mode::terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <tavrel/console.hpp>
#include "harness/harness.hpp"

namespace {

using test_support::Session;
using namespace std::chrono_literals;

// xterm-256color's smcup and rmcup, the harness's terminal.
const std::string kEnter = "\x1b[?1049h\x1b[22;0;0t";
const std::string kLeave = "\x1b[?1049l\x1b[23;0;0t";
// The attribute reset, then the window cleared in the terminal's colours.
const std::string kResetAndClear = "\x1b[0m\x1b[H\x1b[2J";

const std::string kEarlier = "earlier text";

// The user's text on the normal screen, then the console on the alternate
// one: the window painted white on cyan, a line of text, then a key wait.
int draw_then_wait() {
  // The terminal is still in its own mode: "\n" comes out as "\r\n".
  const std::string earlier = kEarlier + "\n";
  if (write(1, earlier.data(), earlier.size()) < 0) return 1;
  tavrel::console::Options options;
  options.alternate_screen = true;
  tavrel::console::start(options);
  tavrel::console::TEXTCOLOR(tavrel::console::kWhite);
  tavrel::console::TEXTBACKGROUND(tavrel::console::kCyan);
  tavrel::console::CLRSCR();
  tavrel::console::write_text("in the window");
  tavrel::console::READKEY();
  tavrel::console::stop();
  return 0;
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The normal screen as the user left it: the earlier text, the cursor below
// it, the rest blank in the terminal's own colours.
void expect_users_screen(const Session& s) {
  test_support::expect_users_screen(s, {kEarlier});
}

// How the program is ended: the key that makes it stop, or a signal.
struct EndCase {
  const char* name;
  const char* keys;
  int signal;
};

const EndCase kEndCases[] = {
    {"Stop", "x", 0}, {"Sigterm", nullptr, SIGTERM}, {"Sighup", nullptr, SIGHUP}};

class AlternateScreenEnd : public ::testing::TestWithParam<EndCase> {};

// Entered with the first drawing, left last: reset, clear, rmcup.
TEST_P(AlternateScreenEnd, GivesTheUsersScreenBack) {
  Session s = Session::raw_function(draw_then_wait);
  ASSERT_TRUE(s.wait_for_text("in the window"));
  s.settle();
  EXPECT_EQ(s.cell(80, 25).bg, tavrel::console::kCyan);
  const EndCase& c = GetParam();
  if (c.signal != 0) {
    s.signal(c.signal);
  } else {
    s.type(c.keys);
  }
  const test_support::Exit e = s.wait_exit();
  EXPECT_EQ(e.signalled, c.signal != 0);
  if (c.signal != 0) {
    EXPECT_EQ(e.signal, c.signal);
  }
  const std::string& raw = s.raw();
  ASSERT_TRUE(starts_with(raw, kEarlier + "\r\n" + kEnter)) << raw;
  EXPECT_TRUE(raw.ends_with(kResetAndClear + kLeave)) << raw;
  expect_users_screen(s);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Ends, AlternateScreenEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Stopped from outside, the program gives the user's screen back; resumed,
// it takes the alternate screen again and repaints its window there.
TEST(AlternateScreen, LeftWhileStoppedAndTakenAgainOnResume) {
  Session s = Session::raw_function(draw_then_wait);
  ASSERT_TRUE(s.wait_for_text("in the window"));
  s.settle();
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.wait_stopped());
  s.settle();
  expect_users_screen(s);
  const std::size_t before_resume = s.raw().size();
  s.signal(SIGCONT);
  ASSERT_TRUE(s.wait_for_text("in the window"));
  s.settle();
  EXPECT_TRUE(starts_with(s.raw().substr(before_resume), kEnter)) << s.raw().substr(before_resume);
  EXPECT_EQ(s.row(1), "in the window");
  EXPECT_EQ(s.cell(80, 25).bg, tavrel::console::kCyan);
  s.type("x");
  EXPECT_TRUE(s.wait_exit().exited);
  expect_users_screen(s);
}

// A program that starts, draws nothing and stops (a window found too small)
// has sent nothing at all: no alternate screen, no reset.
TEST(AlternateScreen, NothingSentWhenNothingWasDrawn) {
  Session s = Session::raw_function([] {
    tavrel::console::Options options;
    options.alternate_screen = true;
    tavrel::console::start(options);
    const bool fits = tavrel::console::window_size().width >= 100;
    tavrel::console::stop();
    return fits ? 1 : 0;
  });
  const test_support::Exit e = s.wait_exit();
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(s.raw(), "");
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

// A terminal whose entry has no alternate screen (the Linux console) is
// cleared in its own colours at the end instead; one that cannot address
// the cursor gets plain text and nothing else.
TEST(AlternateScreen, WithoutOneTheWindowIsClearedAtTheEnd) {
  Session s = Session::raw_function(draw_then_wait, {}, {"TERM=linux"});
  ASSERT_TRUE(s.wait_for_text("in the window"));
  s.type("x");
  EXPECT_TRUE(s.wait_exit().exited);
  EXPECT_EQ(s.raw().find("\x1b[?1049"), std::string::npos) << s.raw();
  EXPECT_TRUE(s.raw().ends_with(kResetAndClear)) << s.raw();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.row(row), "") << "row " << row;
  EXPECT_EQ(s.cell(1, 1).bg, -1);
}

TEST(AlternateScreen, PlainTextIgnoresIt) {
  Session s = Session::raw_function(draw_then_wait, {}, {"TERM=dumb"});
  ASSERT_TRUE(s.wait_for_text("in the window"));
  s.type("x");
  EXPECT_TRUE(s.wait_exit().exited);
  EXPECT_EQ(s.raw(), kEarlier + "\r\nin the window");
}

// Mode::terminal takes xterm's strings whatever TERM says.
TEST(AlternateScreen, TerminalModeUsesXtermStrings) {
  const test_support::PipedRun run = test_support::run_piped([] {
    tavrel::console::Options options;
    options.mode = tavrel::console::Mode::terminal;
    options.alternate_screen = true;
    tavrel::console::start(options);
    tavrel::console::write_text("x");
    tavrel::console::stop();
    return 0;
  });
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(starts_with(run.output, "\x1b[?1049h")) << run.output;
  EXPECT_TRUE(run.output.ends_with(kResetAndClear + "\x1b[?1049l")) << run.output;
}

// A terminal entry with one of the two strings and not the other (compiled
// with tic): the screen is never entered for good. The console enters it
// only with a way out, so it is not entered at all, and the window is
// cleared at the end as on a terminal without one; signals, stops and
// stop() all come out the same.
struct HalfEntry {
  const char* name;
  const char* strings;  // terminfo source, over xterm-256color
};

const HalfEntry kHalfEntries[] = {
    {"EnterOnly", "smcup=\\E[?1049h, rmcup@"},
    {"LeaveOnly", "smcup@, rmcup=\\E[?1049l"},
};

class AlternateScreenHalf : public ::testing::TestWithParam<HalfEntry> {};

TEST_P(AlternateScreenHalf, IsNeverEnteredForGood) {
  char dir[] = "/tmp/quorvane-half-alternate-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base(dir);
  {
    std::ofstream source(base + "/half.src");
    source << "xterm-half|xterm with half an alternate screen,\n\t" << GetParam().strings
           << ", use=xterm-256color,\n";
  }
  const std::string tic = "tic -x -o " + base + " " + base + "/half.src 2>/dev/null";
  ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  {
    Session s = Session::raw_function(draw_then_wait, {}, {"TERMINFO=" + base, "TERM=xterm-half"});
    ASSERT_TRUE(s.wait_for_text("in the window"));
    s.type("x");
    EXPECT_TRUE(s.wait_exit().exited);
    const std::string& raw = s.raw();
    const auto entered = raw.rfind("\x1b[?1049h");
    if (entered != std::string::npos) {
      const auto left = raw.rfind("\x1b[?1049l");
      EXPECT_TRUE(left != std::string::npos && left > entered) << raw;
    }
    EXPECT_TRUE(raw.ends_with(kResetAndClear) || raw.ends_with(kResetAndClear + kLeave)) << raw;
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.row(row), "") << "row " << row;
    EXPECT_EQ(s.cell(1, 1).bg, -1);
  }
  std::filesystem::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Entries, AlternateScreenHalf, ::testing::ValuesIn(kHalfEntries),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
