// The bytes the console sends for each operation, on an output that is no
// terminal but gets escape sequences (Mode::terminal): colours only when the
// next text or clear needs a change, and only the attributes that differ;
// cursor moves only where the cursor is not, by the shortest form.
#include "probe.hpp"

#include <string>

#include "console/console.hpp"

#include <gtest/gtest.h>

namespace {

struct WireCase {
  const char* name;
  void (*run)();
  const char* bytes;  // after the opening clear, before the closing reset
};

// Every case starts from a clear in yellow on blue.
constexpr char kOpening[] = "\x1b[0;93;44m\x1b[H\x1b[2J";

const WireCase kWireCases[] = {
    {"text goes on where the last ended",
     [] {
       console::write_text("ab");
       console::write_text("c");
     },
     "abc"},
    {"colour set again to the same sends nothing",
     [] {
       console::TEXTCOLOR(14);
       console::TEXTBACKGROUND(9);
       console::write_text("a");
     },
     "a"},
    {"colours not used by any text send nothing",
     [] {
       console::TEXTCOLOR(2);
       console::TEXTCOLOR(14);
       console::write_text("a");
     },
     "a"},
    {"only the foreground changes",
     [] {
       console::TEXTCOLOR(4);
       console::write_text("a");
     },
     "\x1b[31ma"},
    {"only the background changes, for a clear",
     [] {
       console::TEXTBACKGROUND(6);
       console::CLREOL();
     },
     "\x1b[43m\x1b[K"},
    {"blinking on, then off",
     [] {
       console::TEXTCOLOR(30);
       console::write_text("a");
       console::TEXTCOLOR(14);
       console::write_text("b");
     },
     "\x1b[5ma\x1b[25mb"},
    {"a move to where the cursor is sends nothing",
     [] {
       console::write_text("ab");
       console::GOTOXY(3, 1);
       console::write_text("c");
     },
     "abc"},
    {"moves that are not used send nothing",
     [] {
       console::GOTOXY(9, 9);
       console::GOTOXY(1, 1);
       console::write_text("a");
     },
     "a"},
    {"moves within a row and to other rows",
     [] {
       console::write_text("ab");
       console::GOTOXY(1, 1);
       console::write_text("c");
       console::GOTOXY(7, 1);
       console::write_text("d");
       console::GOTOXY(1, 4);
       console::write_text("e");
       console::GOTOXY(5, 3);
       console::write_text("f");
     },
     "ab\rc\x1b[7Gd\x1b[4He\x1b[3;5Hf"},
    {"line end from the cursor's row is CR LF alone",
     [] {
       console::GOTOXY(5, 2);
       console::end_line();
       console::write_text("a");
     },
     "\x1b[2;5H\r\na"},
    {"the last column is followed by CR LF",
     [] {
       console::GOTOXY(79, 1);
       console::write_text("abc");
     },
     "\x1b[79Gab\r\nc"},
    {"a clear from 1, 1 needs no home", [] { console::CLRSCR(); }, "\x1b[2J"},
};

TEST(ConsoleWire, EachOperationSendsOnlyWhatChanges) {
  for (const WireCase& c : kWireCases) {
    SCOPED_TRACE(c.name);
    static const WireCase* current = nullptr;
    current = &c;
    const console_test::PipedRun run = console_test::run_piped([] {
      console::Options options;
      options.mode = console::Mode::terminal;
      options.utf8 = 0;
      console::start(options);
      console::TEXTCOLOR(14);
      console::TEXTBACKGROUND(1);
      console::CLRSCR();
      current->run();
      console::stop();
      return 0;
    });
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.output, std::string(kOpening) + c.bytes + "\x1b[0m");
  }
}

}  // namespace
