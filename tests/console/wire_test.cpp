// The bytes the console sends for each operation, on an output that is no
// terminal but gets escape sequences (Mode::terminal): colours only when the
// next text or clear needs a change, and only the attributes that differ (a
// clear in the same background none); colours that differ sent before a key
// wait; cursor moves only where the cursor is not, by the shortest form; no
// clear of cells already blank in the background.
#include "probe.hpp"

#include <unistd.h>

#include <cstdint>
#include <string>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

struct WireCase {
  const char* name;
  void (*run)();
  const char* bytes;  // after the opening clear, before the closing reset
  const char* keys = "";
};

// Every case starts from a clear in yellow on blue, with the attributes
// unknown: their reset carries the whole pair.
constexpr char kOpening[] = "\x1b[0;93;44m\x1b[H\x1b[2J";

// READKEY, then a mark straight onto the output: what comes before it was
// written before the program waited, what follows belongs to the key.
std::uint8_t key() {
  const std::uint8_t code = console::READKEY();
  if (write(1, "|", 1) != 1) return 0;
  return code;
}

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
    {"a clear of a screen already blank in its background sends nothing", [] { console::CLRSCR(); },
     ""},
    {"a clear from 1, 1 needs no home",
     [] {
       console::TEXTBACKGROUND(2);
       console::CLRSCR();
     },
     "\x1b[42m\x1b[2J"},
    {"a line clear of a blank rest of line sends nothing",
     [] {
       console::GOTOXY(5, 3);
       console::CLREOL();
       console::write_text("a");
     },
     "\x1b[3;5Ha"},
    {"a line clear just after another sends nothing",
     [] {
       console::write_text("x");
       console::GOTOXY(1, 1);
       console::CLREOL();
       console::CLREOL();
     },
     "x\r\x1b[K"},
    {"a clear in the background the terminal has sends no colour",
     [] {
       console::write_text("x");
       console::GOTOXY(1, 1);
       console::TEXTCOLOR(15);
       console::CLREOL();
       console::write_text("a");
     },
     "x\r\x1b[K\x1b[97ma"},
    {"a foreground replaced before any text is never sent",
     [] {
       // A highlight: the line cleared in the working pair, then text in
       // the highlight's own.
       console::write_text("x");
       console::GOTOXY(1, 1);
       console::TEXTCOLOR(15);
       console::CLREOL();
       console::TEXTCOLOR(3);
       console::TEXTBACKGROUND(6);
       console::write_text("a");
     },
     "x\r\x1b[K\x1b[36;43ma"},
    {"blinking waits for text too",
     [] {
       console::write_text("x");
       console::GOTOXY(1, 1);
       console::TEXTCOLOR(30);
       console::CLREOL();
       console::write_text("a");
     },
     "x\r\x1b[K\x1b[5ma"},
    {"a screen clear in the same background sends no colour",
     [] {
       console::write_text("x");
       console::TEXTCOLOR(4);
       console::CLRSCR();
       console::write_text("a");
     },
     "x\x1b[H\x1b[2J\x1b[31ma"},
    {"a new background for a clear carries the foreground",
     [] {
       console::TEXTCOLOR(15);
       console::TEXTBACKGROUND(3);
       console::CLREOL();
       console::write_text("a");
     },
     "\x1b[97;46m\x1b[Ka"},
    {"colours that differ go out before a key wait",
     [] {
       console::TEXTCOLOR(15);
       console::TEXTBACKGROUND(3);
       key();
       console::write_char('5');
     },
     "\x1b[97;46m|5", "5"},
    {"colours the terminal has: nothing before a key wait",
     [] {
       console::TEXTCOLOR(14);
       key();
       console::write_char('5');
     },
     "|5", "5"},
    {"after an error line's Enter the next digit is one byte",
     [] {
       console::TEXTBACKGROUND(4);
       console::CLREOL();
       console::write_text("err");
       key();
       console::end_line();
       console::TEXTCOLOR(15);
       console::TEXTBACKGROUND(3);
       key();
       console::write_char('5');
     },
     "\x1b[41m\x1b[Kerr|\r\n\x1b[97;46m|5", "\r5"},
};

TEST(ConsoleWire, EachOperationSendsOnlyWhatChanges) {
  for (const WireCase& c : kWireCases) {
    SCOPED_TRACE(c.name);
    static const WireCase* current = nullptr;
    current = &c;
    const console_test::PipedRun run = console_test::run_piped(
        [] {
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
        },
        console_test::Reader::reads, std::chrono::seconds(10), c.keys);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.output, std::string(kOpening) + c.bytes + "\x1b[0m");
  }
}

}  // namespace
