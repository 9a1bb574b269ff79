// What the console puts on a terminal, read back through the emulator: the
// colour table, clears in the background colour, the cursor model against
// the real cursor (last column, bottom row, out-of-range moves, control
// bytes), the start position learnt from the terminal, and text encoding.
#include "harness.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::Cursor;
using test_support::ReportPipe;
using test_support::Session;
using test_support::Size;
using namespace std::chrono_literals;

TEST(ConsoleColours, EveryPcNumberAsForegroundAndBackground) {
  // Row 1: colour n as foreground on black; row 2: light grey on colour n.
  Session s = Session::function(
      [] {
        tavrel::console::CLRSCR();
        for (int n = 0; n < 32; ++n) {
          tavrel::console::GOTOXY(static_cast<std::uint8_t>(n + 1), 1);
          tavrel::console::TEXTBACKGROUND(0);
          tavrel::console::TEXTCOLOR(static_cast<std::uint8_t>(n));
          tavrel::console::write_char('F');
          tavrel::console::GOTOXY(static_cast<std::uint8_t>(n + 1), 2);
          tavrel::console::TEXTCOLOR(7);
          tavrel::console::TEXTBACKGROUND(static_cast<std::uint8_t>(n));
          tavrel::console::write_char('B');
        }
        // Blinking stays through a background change.
        tavrel::console::TEXTCOLOR(20);
        tavrel::console::TEXTBACKGROUND(2);
        tavrel::console::GOTOXY(1, 3);
        tavrel::console::write_char('K');
        return 0;
      },
      Size{80, 5});
  ASSERT_TRUE(s.wait_exit().exited);
  for (int n = 0; n < 32; ++n) {
    SCOPED_TRACE("colour " + std::to_string(n));
    const test_support::ShownCell fg = s.cell(n + 1, 1);
    EXPECT_EQ(fg.ch, U'F');
    EXPECT_EQ(fg.fg, n % 16);
    EXPECT_EQ(fg.bg, 0);
    EXPECT_EQ(fg.blink, n > 15);
    const test_support::ShownCell bg = s.cell(n + 1, 2);
    EXPECT_EQ(bg.ch, U'B');
    EXPECT_EQ(bg.fg, 7);
    EXPECT_EQ(bg.bg, n % 8);
    EXPECT_FALSE(bg.blink);
  }
  EXPECT_EQ(s.cell(1, 3), (test_support::ShownCell{U'K', 4, 2, true}));
}

TEST(ConsoleColours, ClearsFillWithTheBackground) {
  // A clear in the background the terminal has sends no colour: the
  // foreground and blinking set before it must still reach the next text.
  Session s = Session::function(
      [] {
        tavrel::console::TEXTBACKGROUND(4);
        tavrel::console::CLRSCR();
        tavrel::console::TEXTCOLOR(12);
        tavrel::console::TEXTBACKGROUND(2);
        tavrel::console::CLRSCR();
        tavrel::console::write_char('y');
        tavrel::console::TEXTCOLOR(30);
        tavrel::console::GOTOXY(5, 3);
        tavrel::console::TEXTBACKGROUND(1);
        tavrel::console::CLREOL();
        tavrel::console::write_char('x');  // lands where the cursor stayed
        tavrel::console::TEXTCOLOR(10);
        tavrel::console::GOTOXY(1, 5);
        tavrel::console::CLREOL();
        tavrel::console::write_char('z');
        return 0;
      },
      Size{20, 5});
  ASSERT_TRUE(s.wait_exit().exited);
  for (int row = 1; row <= 5; ++row) {
    for (int column = 1; column <= 20; ++column) {
      const int expected = (row == 3 && column >= 5) || row == 5 ? 1 : 2;
      ASSERT_EQ(s.cell(column, row).bg, expected) << column << "," << row;
    }
  }
  EXPECT_EQ(s.cell(1, 1), (test_support::ShownCell{U'y', 12, 2, false}));
  EXPECT_EQ(s.cell(5, 3), (test_support::ShownCell{U'x', 14, 1, true}));
  EXPECT_EQ(s.cell(1, 5), (test_support::ShownCell{U'z', 10, 1, false}));
  EXPECT_EQ(s.row(3), "    x");
}

// One run of operations, then the model's cursor and the real one compared.
struct CursorCase {
  const char* name;
  void (*run)(int columns, int rows);
  // Expected cursor, from the window size.
  Cursor (*expected)(int columns, int rows);
};

void write_n(int n, char c) {
  tavrel::console::write_text(std::string(static_cast<std::size_t>(n), c));
}

const CursorCase kCursorCases[] = {
    {"last column of a row",
     [](int columns, int) {
       tavrel::console::CLRSCR();
       write_n(columns, 'a');
     },
     [](int, int) {
       return Cursor{1, 2};
     }},
    {"last column, then more text",
     [](int columns, int) {
       tavrel::console::CLRSCR();
       write_n(columns + 2, 'a');
     },
     [](int, int) {
       return Cursor{3, 2};
     }},
    {"bottom-right cell scrolls",
     [](int columns, int rows) {
       tavrel::console::CLRSCR();
       tavrel::console::GOTOXY(static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows));
       tavrel::console::write_char('Z');
     },
     [](int, int rows) {
       return Cursor{1, rows};
     }},
    {"255-byte text",
     [](int, int) {
       tavrel::console::CLRSCR();
       write_n(255, 'b');
     },
     [](int columns, int rows) {
       const int row = 1 + 255 / columns;
       return Cursor{1 + 255 % columns, row > rows ? rows : row};
     }},
    {"line ends at the bottom",
     [](int, int rows) {
       tavrel::console::CLRSCR();
       tavrel::console::GOTOXY(3, static_cast<std::uint8_t>(rows));
       tavrel::console::write_char('c');
       tavrel::console::end_line();
       tavrel::console::end_line();
       tavrel::console::write_char('d');
     },
     [](int, int rows) {
       return Cursor{2, rows};
     }},
    {"moves out of range change nothing",
     [](int columns, int rows) {
       tavrel::console::CLRSCR();
       tavrel::console::GOTOXY(3, 2);
       const int bad[][2] = {{0, 1},           {1, 0},        {255, 1}, {1, 255},
                             {columns + 1, 1}, {1, rows + 1}, {0, 0}};
       for (const auto& p : bad) {
         tavrel::console::GOTOXY(static_cast<std::uint8_t>(p[0]), static_cast<std::uint8_t>(p[1]));
       }
       tavrel::console::write_char('e');
     },
     [](int, int) {
       return Cursor{4, 2};
     }},
    {"control bytes take one column each",
     [](int, int) {
       tavrel::console::CLRSCR();
       tavrel::console::GOTOXY(1, 2);
       std::string bytes;
       for (int b = 0; b < 32; ++b) bytes.push_back(static_cast<char>(b));
       for (int b = 127; b < 160; ++b) bytes.push_back(static_cast<char>(b));
       tavrel::console::write_text(bytes);  // 65 bytes
     },
     [](int columns, int rows) {
       const int row = 2 + 65 / columns;
       return Cursor{1 + 65 % columns, row > rows ? rows : row};
     }},
};

class ConsoleCursor : public ::testing::TestWithParam<Size> {};

TEST_P(ConsoleCursor, ModelAndTerminalAgree) {
  const Size size = GetParam();
  for (const CursorCase& c : kCursorCases) {
    SCOPED_TRACE(c.name);
    ReportPipe probe;
    Session s = Session::function(
        [&] {
          c.run(size.columns, size.rows);
          probe.send({tavrel::console::WHEREX(), tavrel::console::WHEREY()});
          return 0;
        },
        size);
    ASSERT_TRUE(s.wait_exit().exited);
    const std::vector<std::uint8_t> model = probe.receive(2);
    ASSERT_EQ(model.size(), 2U);
    const Cursor expected = c.expected(size.columns, size.rows);
    EXPECT_EQ((Cursor{model[0], model[1]}), expected) << "model";
    EXPECT_EQ(s.cursor(), expected) << "terminal\n" << s.screen_text();
  }
}

std::string window_name(const ::testing::TestParamInfo<Size>& window) {
  return std::to_string(window.param.columns) + "x" + std::to_string(window.param.rows);
}

INSTANTIATE_TEST_SUITE_P(Windows, ConsoleCursor, ::testing::Values(Size{80, 25}, Size{8, 3}),
                         window_name);

TEST(ConsoleCursor, WrapAndScrollKeepTheText) {
  // 8 x 3: "abcdefgh" fills row 1, "ij" goes on at row 2; the bottom-right
  // cell of row 3 scrolls everything up one row.
  Session s = Session::function(
      [] {
        tavrel::console::CLRSCR();
        tavrel::console::write_text("abcdefghij");
        tavrel::console::GOTOXY(8, 3);
        tavrel::console::write_char('Z');
        tavrel::console::write_char('y');
        return 0;
      },
      Size{8, 3});
  ASSERT_TRUE(s.wait_exit().exited);
  EXPECT_EQ(s.rows(), (std::vector<std::string>{"ij", "       Z", "y"}));
}

TEST(ConsoleCursor, ControlBytesShowAsSubstitutes) {
  Session s = Session::function(
      [] {
        tavrel::console::CLRSCR();
        tavrel::console::write_text(std::string("a\rb\nc\x1b[2Jd\x7f\x9b\b", 13));
        return 0;
      },
      Size{20, 3});
  ASSERT_TRUE(s.wait_exit().exited);
  EXPECT_EQ(s.row(1), "a?b?c?[2Jd???");
  EXPECT_EQ(s.cursor(), (Cursor{14, 1}));
}

TEST(ConsoleCursor, StartPositionIsLearntFromTheTerminal) {
  // The cursor is somewhere when the console starts; the first write
  // before any clear or move asks the terminal where.
  ReportPipe probe;
  Session s = Session::raw_function(
      [&] {
        const char place[] = "\x1b[3;5H";
        if (write(1, place, sizeof place - 1) < 0) return 2;
        tavrel::console::start();
        const std::uint8_t column = tavrel::console::WHEREX();
        const std::uint8_t row = tavrel::console::WHEREY();
        tavrel::console::write_text("here");
        probe.send({column, row, tavrel::console::WHEREX()});
        tavrel::console::stop();
        return 0;
      },
      Size{20, 5});
  ASSERT_TRUE(s.wait_exit().exited);
  EXPECT_EQ(probe.receive(3), (std::vector<std::uint8_t>{5, 3, 9}));
  EXPECT_EQ(s.row(3), "    here");
  EXPECT_EQ(s.cursor(), (Cursor{9, 3}));
}

TEST(ConsoleOutput, NonBlockingTerminalGetsEverything) {
  // A terminal made non-blocking elsewhere refuses writes while it is full;
  // the console waits for it instead of dropping the rest.
  constexpr int kRows = 8000;  // more than the output buffer holds
  Session s = Session::raw_function([] {
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    tavrel::console::start();
    tavrel::console::CLRSCR();
    for (int i = 1; i <= kRows; ++i) {
      tavrel::console::write_text("row " + std::to_string(i));
      tavrel::console::end_line();
    }
    tavrel::console::write_text("end");
    tavrel::console::stop();
    return 0;
  });
  ASSERT_TRUE(s.wait_exit(20s).exited);
  std::size_t at = 0;
  for (int i = 1; i <= kRows; ++i) {
    at = s.raw().find("row " + std::to_string(i) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << "row " << i;
  }
  EXPECT_EQ(s.row(24), "row " + std::to_string(kRows));
  EXPECT_EQ(s.row(25), "end");
}

// The window shrinks while the program waits: a row the terminal no
// longer shows is not drawn nor cleared (the terminal would put it on its
// last row), and comes back with the repaint when the window grows again.
TEST(ConsoleOutput, RowsBeyondAShrunkWindowWaitForItToGrow) {
  Session s = Session::function([] {
    tavrel::console::CLRSCR();
    tavrel::console::write_text("top");
    tavrel::console::GOTOXY(1, 10);
    tavrel::console::write_text("row ten");
    tavrel::console::READKEY();
    tavrel::console::GOTOXY(1, 20);
    tavrel::console::write_text("cleared");
    tavrel::console::GOTOXY(1, 20);
    tavrel::console::CLREOL();
    tavrel::console::write_text("row twenty");
    tavrel::console::GOTOXY(1, 5);
    tavrel::console::write_text("row five");
    tavrel::console::READKEY();
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("top"));
  s.resize({80, 10});
  s.settle(100ms);
  s.type("k");
  ASSERT_TRUE(s.wait_for_text("row five"));
  s.settle();
  EXPECT_EQ(s.screen_text().find("twenty"), std::string::npos) << s.screen_text();
  EXPECT_EQ(s.row(10), "row ten");
  s.resize({80, 25});
  ASSERT_TRUE(s.wait_for_text("row twenty"));
  EXPECT_EQ(s.row(20), "row twenty");
  s.type("k");
  EXPECT_TRUE(s.wait_exit().exited);
}

// A window that the options make larger than the terminal is shown in part
// from the start, as after a shrink: its top left only, the rest drawn once
// the terminal grows.
TEST(ConsoleOutput, AWindowLargerThanTheTerminalAtStartShowsItsTopLeft) {
  Session s = Session::function(
      [] {
        tavrel::console::Options options;
        options.width = 80;
        options.height = 25;
        tavrel::console::start(options);
        tavrel::console::CLRSCR();
        tavrel::console::write_text("top");
        tavrel::console::GOTOXY(50, 1);
        tavrel::console::write_text("far");
        tavrel::console::GOTOXY(1, 20);
        tavrel::console::write_text("low");
        tavrel::console::GOTOXY(1, 5);
        tavrel::console::write_text("five");
        tavrel::console::READKEY();
        return 0;
      },
      Size{40, 10});
  ASSERT_TRUE(s.wait_for_text("five"));
  s.settle();
  EXPECT_EQ(s.row(1), "top");
  EXPECT_EQ(s.screen_text().find("far"), std::string::npos) << s.screen_text();
  EXPECT_EQ(s.screen_text().find("low"), std::string::npos) << s.screen_text();
  s.resize({80, 25});
  ASSERT_TRUE(s.wait_for_text("low"));
  EXPECT_EQ(s.row(1), "top" + std::string(46, ' ') + "far");
  EXPECT_EQ(s.row(20), "low");
  s.type("k");
  EXPECT_TRUE(s.wait_exit().exited);
}

// What the program wrote with stdio before a console operation goes out
// before the console's own bytes, on a terminal and on a pipe alike.
TEST(ConsoleOutput, StdioTextWrittenBeforeComesFirst) {
  Session s = Session::function([] {
    std::fputs("from stdio ", stdout);  // held in stdout's buffer: no line end
    tavrel::console::write_text("from the console");
    tavrel::console::flush();
    return 0;
  });
  ASSERT_TRUE(s.wait_exit().exited);
  const auto stdio = s.raw().find("from stdio");
  ASSERT_NE(stdio, std::string::npos) << s.raw();
  EXPECT_LT(stdio, s.raw().find("from the console")) << s.raw();
}

// A terminal that cannot move its cursor (TERM=dumb) gets plain text, each
// line end with its own carriage return, as key-by-key mode adds none.
TEST(ConsoleOutput, PlainTextOnATerminalStartsEachLineAtColumnOne) {
  Session s = Session::function(
      [] {
        tavrel::console::write_text("one");
        tavrel::console::end_line();
        tavrel::console::write_text("two");
        tavrel::console::end_line();
        return 0;
      },
      Size{20, 5}, {"TERM=dumb"});
  ASSERT_TRUE(s.wait_exit().exited);
  EXPECT_EQ(s.raw().find('\x1b'), std::string::npos) << s.raw();
  EXPECT_EQ(s.row(1), "one");
  EXPECT_EQ(s.row(2), "two");
}

// Latin-1 text in the locale's character set: the written bytes as they go
// out, which is also what the emulator's row shows (in UTF-8).
struct TextCase {
  const char* name;
  const char* lang;
  const char* out;
};

TEST(ConsoleText, LatinOneBytesFollowTheLocale) {
  const TextCase cases[] = {
      // Every byte from 160 on as two bytes: 160..191 (no-break space, (c),
      // degree, left guillemet) lead with C2, 192..255 with C3.
      {"UTF-8 locale", "LANG=C.UTF-8",
       "\xC3\xA9t\xC3\xA9 \xC3\xA0 \xC3\xAA\xC2\xA0\xC2\xA9\xC2\xB0\xC2\xAB\xC3\xBF"},
      // Plain ASCII: accented letters as their base letter, the rest of
      // 160..255 as "?", one column each.
      {"C locale", "LANG=C", "ete a e????y"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Session::function(
        [] {
          tavrel::console::CLRSCR();
          tavrel::console::write_text("\xE9t\xE9 \xE0 \xEA\xA0\xA9\xB0\xAB");
          tavrel::console::write_char(0xFF);
          return 0;
        },
        Size{20, 3}, {c.lang, "LC_ALL=", "LC_CTYPE="});
    ASSERT_TRUE(s.wait_exit().exited);
    EXPECT_NE(s.raw().find(c.out), std::string::npos) << s.raw();
    EXPECT_EQ(s.row(1), c.out);
    EXPECT_EQ(s.cursor(), (Cursor{13, 1}));
    if (std::string_view(c.lang) == "LANG=C") {
      EXPECT_TRUE(std::all_of(s.raw().begin(), s.raw().end(), [](char b) {
        return static_cast<unsigned char>(b) < 0x80;
      })) << s.raw();
    }
  }
}

}  // namespace
