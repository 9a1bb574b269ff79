// The remembered screen as screen_cell() gives it, against the terminal's
// screen read back through the emulator, cell by cell, after runs of
// operations that wrap, scroll, clear in colours and write control bytes
// and Latin-1 letters: every cell the console knows shows the same
// character and colours on the terminal (blinking on the characters; a
// clear paints the background only), a control byte as the "?" sent for it.
#include "harness.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::ReportPipe;
using test_support::Session;
using test_support::Size;

constexpr Size kWindow{12, 5};

// Sends every cell of the window: character, colours, blinking and known.
void send_screen(const ReportPipe& probe) {
  std::vector<std::uint8_t> bytes;
  for (int row = 1; row <= kWindow.rows; ++row) {
    for (int column = 1; column <= kWindow.columns; ++column) {
      const tavrel::console::ScreenCell c = tavrel::console::screen_cell(column, row);
      bytes.insert(bytes.end(), {c.ch, c.fg, c.bg, static_cast<std::uint8_t>(c.blink),
                                 static_cast<std::uint8_t>(c.known)});
    }
  }
  probe.send(bytes);
}

struct Drawing {
  const char* name;
  std::function<void()> operations;
};

TEST(ConsoleView, TheRememberedScreenIsWhatTheTerminalShows) {
  const Drawing runs[] = {
      {"clear in a colour, then text that wraps",
       [] {
         tavrel::console::TEXTBACKGROUND(1);
         tavrel::console::CLRSCR();
         tavrel::console::TEXTCOLOR(14);
         tavrel::console::write_text("abcdefghijklmnopq");
       }},
      {"scrolling at the bottom row",
       [] {
         tavrel::console::TEXTBACKGROUND(4);
         tavrel::console::CLRSCR();
         for (int i = 0; i < 7; ++i) {
           tavrel::console::TEXTCOLOR(static_cast<std::uint8_t>(9 + i));
           tavrel::console::write_int(i * 1111);
           tavrel::console::end_line();
         }
       }},
      {"the last cell, then a clear of a row's rest",
       [] {
         tavrel::console::TEXTBACKGROUND(2);
         tavrel::console::CLRSCR();
         tavrel::console::GOTOXY(12, 5);
         tavrel::console::TEXTCOLOR(31);
         tavrel::console::write_char('Z');
         tavrel::console::GOTOXY(3, 2);
         tavrel::console::write_text("xxxxxxxxxx");
         tavrel::console::GOTOXY(6, 2);
         tavrel::console::TEXTBACKGROUND(5);
         tavrel::console::CLREOL();
       }},
      {"control bytes and Latin-1 letters, and moves out of range",
       [] {
         tavrel::console::CLRSCR();
         tavrel::console::write_text("\x01\x1b\x7f\x9b\xe9\xe0\xff");
         tavrel::console::GOTOXY(0, 3);
         tavrel::console::GOTOXY(13, 1);
         tavrel::console::write_text("ok");
       }},
  };
  for (const Drawing& run : runs) {
    SCOPED_TRACE(run.name);
    ReportPipe probe;
    Session s = Session::function(
        [&] {
          run.operations();
          send_screen(probe);
          return 0;
        },
        kWindow);
    ASSERT_TRUE(s.wait_exit().exited);
    const std::vector<std::uint8_t> model =
        probe.receive(static_cast<std::size_t>(5 * kWindow.columns * kWindow.rows));
    ASSERT_EQ(model.size(), static_cast<std::size_t>(5 * kWindow.columns * kWindow.rows));
    int known = 0;
    for (int row = 1; row <= kWindow.rows; ++row) {
      for (int column = 1; column <= kWindow.columns; ++column) {
        const std::uint8_t* m =
            &model[static_cast<std::size_t>(5 * ((row - 1) * kWindow.columns + column - 1))];
        if (m[4] == 0) continue;
        ++known;
        const test_support::ShownCell cell = s.cell(column, row);
        SCOPED_TRACE("cell " + std::to_string(column) + "," + std::to_string(row));
        // Latin-1 is the first 256 code points; a control byte is the "?"
        // that was sent in both.
        EXPECT_EQ(cell.ch, static_cast<char32_t>(m[0]));
        EXPECT_EQ(cell.fg, m[1]);
        EXPECT_EQ(cell.bg, m[2]);
        // A clear paints the background only: blinking shows on characters.
        if (m[0] != ' ') {
          EXPECT_EQ(cell.blink, m[3] != 0);
        }
      }
    }
    // Each run clears the window first.
    EXPECT_EQ(known, kWindow.columns * kWindow.rows);
  }
}

// Positions are one byte, so a window is at most 255 by 255, however large
// the options or the terminal ask for it (window_size() says so), and a
// row read back holds the window's width and no more, also the last row's
// last cell.
struct LargeWindow {
  const char* name;
  int width;  // asked by the options; 0: the terminal's size
  int height;
  Size terminal;
  int columns;  // the window then
  int rows;
};

const LargeWindow kLargeWindows[] = {
    {"OptionsOf300By300", 300, 300, {80, 25}, 255, 255},
    {"OptionsOf256By1", 256, 1, {80, 25}, 255, 1},
    {"OptionsOf255By255", 255, 255, {80, 25}, 255, 255},
    {"OptionsOf40By1000", 40, 1000, {80, 25}, 40, 255},
    {"TerminalOf300By30", 0, 0, {300, 30}, 255, 30},
};

// The window's size and its first row as read back, as the exit status:
// 0 when both are what the case says.
int check_large_window(const LargeWindow& c, bool screen_only) {
  tavrel::console::Options options;
  options.width = c.width;
  options.height = c.height;
  options.screen_only = screen_only;
  tavrel::console::start(options);
  const tavrel::console::WindowSize size = tavrel::console::window_size();
  int status = 0;
  if (size.width != c.columns || size.height != c.rows) status |= 1;
  if (tavrel::console::window_columns() != c.columns) status |= 1;
  if (tavrel::console::window_rows() != c.rows) status |= 1;
  // The first row's last cell (on a window of one row the line end after
  // it scrolls, so only the width is read there).
  tavrel::console::GOTOXY(static_cast<std::uint8_t>(c.columns), 1);
  tavrel::console::write_char('z');
  const tavrel::console::ScreenRow first = tavrel::console::screen_row(1);
  if (first.length != c.columns || tavrel::console::screen_row(c.rows).length != c.columns) {
    status |= 2;
  }
  if (c.rows > 1 &&
      (first.text().size() != static_cast<std::size_t>(c.columns) || first.text().back() != 'z')) {
    status |= 2;
  }
  tavrel::console::stop();
  return status;
}

class ConsoleLargeWindow : public ::testing::TestWithParam<LargeWindow> {};

TEST_P(ConsoleLargeWindow, IsAtMost255By255) {
  const LargeWindow& c = GetParam();
  if (c.width != 0) {
    EXPECT_EQ(check_large_window(c, true), 0) << "screen-only (1: size, 2: last row)";
  }
  Session s = Session::raw_function([&c] { return check_large_window(c, false); }, c.terminal);
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0) << "on the terminal (1: size, 2: last row)";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConsoleLargeWindow, ::testing::ValuesIn(kLargeWindows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
