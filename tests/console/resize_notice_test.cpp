// The resize notice: after each change of the terminal's size has been
// repainted, the program's after_resize is told the new size, in the main
// flow; what it draws lands after the repaint, and the wait under way goes
// on with the cursor and colours it had.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <tavrel/console.hpp>
#include "harness/harness.hpp"

namespace {

namespace console = tavrel::console;
using test_support::Session;
using test_support::Size;

int g_told = 0;

void tell(int width, int height) {
  ++g_told;
  const console::WindowSize window = console::window_size();
  console::GOTOXY(1, 3);
  console::TEXTCOLOR(console::kYellow);
  console::write_text("told " + std::to_string(g_told) + ": " + std::to_string(width) + "x" +
                      std::to_string(height) + ", window " + std::to_string(window.width) + "x" +
                      std::to_string(window.height));
  console::CLREOL();
}

// How many times text comes in what the child wrote.
std::size_t count_in(const std::string& raw, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = raw.find(text); at != std::string::npos; at = raw.find(text, at + 1)) ++n;
  return n;
}

TEST(ResizeNotice, ToldAfterEachRepaintWithTheTerminalsNewSize) {
  Session s = Session::raw_function([] {
    console::Options options;
    options.after_resize = tell;
    console::start(options);
    console::CLRSCR();
    console::write_text("ready");
    console::GOTOXY(10, 5);
    console::TEXTCOLOR(console::kLightGreen);
    for (std::uint8_t key = console::READKEY(); key != 'q'; key = console::READKEY()) {
      console::write_char(key);
    }
    console::stop();
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  const std::size_t before_first = s.raw().size();
  s.resize(Size{60, 20});
  ASSERT_TRUE(s.wait_for_text("told 1: 60x20, window 80x25"));
  // The repaint first (it clears the screen), then the notice's drawing,
  // once: drawn before the repaint it would come out twice.
  const std::string first = s.raw().substr(before_first);
  ASSERT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(first.find("\x1b[2J"), first.find("told 1"));
  EXPECT_EQ(count_in(first, "told 1"), 1u);

  // The wait goes on where it was, in its colours.
  s.type("a");
  ASSERT_TRUE(s.wait_for_text("a"));
  s.settle();
  EXPECT_EQ(s.cell(10, 5).ch, U'a');
  EXPECT_EQ(s.cell(10, 5).fg, console::kLightGreen);
  EXPECT_EQ(s.cell(1, 3).fg, console::kYellow);

  const std::size_t before_second = s.raw().size();
  s.resize(Size{100, 30});
  ASSERT_TRUE(s.wait_for_text("told 2: 100x30, window 80x25"));
  const std::string second = s.raw().substr(before_second);
  EXPECT_LT(second.find("\x1b[2J"), second.find("told 2"));
  EXPECT_EQ(s.row(1), "ready");
  s.type("b");
  ASSERT_TRUE(s.wait_for_text("ab"));
  EXPECT_EQ(s.cell(11, 5).ch, U'b');
  s.type("q");
  EXPECT_TRUE(s.wait_exit().exited);
  EXPECT_EQ(s.screen_text().find("told 3"), std::string::npos);
}

}  // namespace
