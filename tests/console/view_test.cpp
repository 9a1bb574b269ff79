// The remembered screen as screen_cell() gives it, against the terminal's
// screen read back through the emulator, cell by cell, after runs of
// operations that wrap, scroll, clear in colours and write control bytes
// and Latin-1 letters: every cell the console knows shows the same
// character and colours on the terminal (blinking on the characters; a
// clear paints the background only), a control byte as the "?" sent for it.
#include "harness.hpp"
#include "probe.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using console_test::Probe;
using harness::Session;
using harness::Size;

constexpr Size kWindow{12, 5};

// Sends every cell of the window: character, colours, blinking and known.
void send_screen(const Probe& probe) {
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
    Probe probe;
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
        const harness::Cell cell = s.cell(column, row);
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

}  // namespace
