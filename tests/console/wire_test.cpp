// The bytes the console sends for each operation, on an output that is no
// terminal but gets escape sequences (Mode::terminal): colours only when the
// next text or clear needs a change, and only the attributes that differ (a
// clear in the same background none); colours that differ sent before a key
// wait; cursor moves only where the cursor is not, by the shortest form; no
// clear of cells already blank in the background.
#include "harness.hpp"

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
  const std::uint8_t code = tavrel::console::READKEY();
  if (write(1, "|", 1) != 1) return 0;
  return code;
}

const WireCase kWireCases[] = {
    {"text goes on where the last ended",
     [] {
       tavrel::console::write_text("ab");
       tavrel::console::write_text("c");
     },
     "abc"},
    {"colour set again to the same sends nothing",
     [] {
       tavrel::console::TEXTCOLOR(14);
       tavrel::console::TEXTBACKGROUND(9);
       tavrel::console::write_text("a");
     },
     "a"},
    {"colours not used by any text send nothing",
     [] {
       tavrel::console::TEXTCOLOR(2);
       tavrel::console::TEXTCOLOR(14);
       tavrel::console::write_text("a");
     },
     "a"},
    {"only the foreground changes",
     [] {
       tavrel::console::TEXTCOLOR(4);
       tavrel::console::write_text("a");
     },
     "\x1b[31ma"},
    {"only the background changes, for a clear",
     [] {
       tavrel::console::TEXTBACKGROUND(6);
       tavrel::console::CLREOL();
     },
     "\x1b[43m\x1b[K"},
    {"blinking on, then off",
     [] {
       tavrel::console::TEXTCOLOR(30);
       tavrel::console::write_text("a");
       tavrel::console::TEXTCOLOR(14);
       tavrel::console::write_text("b");
     },
     "\x1b[5ma\x1b[25mb"},
    {"a move to where the cursor is sends nothing",
     [] {
       tavrel::console::write_text("ab");
       tavrel::console::GOTOXY(3, 1);
       tavrel::console::write_text("c");
     },
     "abc"},
    {"moves that are not used send nothing",
     [] {
       tavrel::console::GOTOXY(9, 9);
       tavrel::console::GOTOXY(1, 1);
       tavrel::console::write_text("a");
     },
     "a"},
    {"moves within a row and to other rows",
     [] {
       tavrel::console::write_text("ab");
       tavrel::console::GOTOXY(1, 1);
       tavrel::console::write_text("c");
       tavrel::console::GOTOXY(7, 1);
       tavrel::console::write_text("d");
       tavrel::console::GOTOXY(1, 4);
       tavrel::console::write_text("e");
       tavrel::console::GOTOXY(5, 3);
       tavrel::console::write_text("f");
     },
     "ab\rc\x1b[7Gd\x1b[4He\x1b[3;5Hf"},
    {"line end from the cursor's row is CR LF alone",
     [] {
       tavrel::console::GOTOXY(5, 2);
       tavrel::console::end_line();
       tavrel::console::write_text("a");
     },
     "\x1b[2;5H\r\na"},
    {"the last column is followed by CR LF",
     [] {
       tavrel::console::GOTOXY(79, 1);
       tavrel::console::write_text("abc");
     },
     "\x1b[79Gab\r\nc"},
    {"a clear of a screen already blank in its background sends nothing",
     [] { tavrel::console::CLRSCR(); }, ""},
    {"a clear from 1, 1 needs no home",
     [] {
       tavrel::console::TEXTBACKGROUND(2);
       tavrel::console::CLRSCR();
     },
     "\x1b[42m\x1b[2J"},
    {"a line clear of a blank rest of line sends nothing",
     [] {
       tavrel::console::GOTOXY(5, 3);
       tavrel::console::CLREOL();
       tavrel::console::write_text("a");
     },
     "\x1b[3;5Ha"},
    {"a line clear just after another sends nothing",
     [] {
       tavrel::console::write_text("x");
       tavrel::console::GOTOXY(1, 1);
       tavrel::console::CLREOL();
       tavrel::console::CLREOL();
     },
     "x\r\x1b[K"},
    {"a clear in the background the terminal has sends no colour",
     [] {
       tavrel::console::write_text("x");
       tavrel::console::GOTOXY(1, 1);
       tavrel::console::TEXTCOLOR(15);
       tavrel::console::CLREOL();
       tavrel::console::write_text("a");
     },
     "x\r\x1b[K\x1b[97ma"},
    {"a foreground replaced before any text is never sent",
     [] {
       // A highlight: the line cleared in the working pair, then text in
       // the highlight's own.
       tavrel::console::write_text("x");
       tavrel::console::GOTOXY(1, 1);
       tavrel::console::TEXTCOLOR(15);
       tavrel::console::CLREOL();
       tavrel::console::TEXTCOLOR(3);
       tavrel::console::TEXTBACKGROUND(6);
       tavrel::console::write_text("a");
     },
     "x\r\x1b[K\x1b[36;43ma"},
    {"blinking waits for text too",
     [] {
       tavrel::console::write_text("x");
       tavrel::console::GOTOXY(1, 1);
       tavrel::console::TEXTCOLOR(30);
       tavrel::console::CLREOL();
       tavrel::console::write_text("a");
     },
     "x\r\x1b[K\x1b[5ma"},
    {"a screen clear in the same background sends no colour",
     [] {
       tavrel::console::write_text("x");
       tavrel::console::TEXTCOLOR(4);
       tavrel::console::CLRSCR();
       tavrel::console::write_text("a");
     },
     "x\x1b[H\x1b[2J\x1b[31ma"},
    {"a new background for a clear carries the foreground",
     [] {
       tavrel::console::TEXTCOLOR(15);
       tavrel::console::TEXTBACKGROUND(3);
       tavrel::console::CLREOL();
       tavrel::console::write_text("a");
     },
     "\x1b[97;46m\x1b[Ka"},
    {"colours that differ go out before a key wait",
     [] {
       tavrel::console::TEXTCOLOR(15);
       tavrel::console::TEXTBACKGROUND(3);
       key();
       tavrel::console::write_char('5');
     },
     "\x1b[97;46m|5", "5"},
    {"colours the terminal has: nothing before a key wait",
     [] {
       tavrel::console::TEXTCOLOR(14);
       key();
       tavrel::console::write_char('5');
     },
     "|5", "5"},
    {"after an error line's Enter the next digit is one byte",
     [] {
       tavrel::console::TEXTBACKGROUND(4);
       tavrel::console::CLREOL();
       tavrel::console::write_text("err");
       key();
       tavrel::console::end_line();
       tavrel::console::TEXTCOLOR(15);
       tavrel::console::TEXTBACKGROUND(3);
       key();
       tavrel::console::write_char('5');
     },
     "\x1b[41m\x1b[Kerr|\r\n\x1b[97;46m|5", "\r5"},
};

TEST(ConsoleWire, EachOperationSendsOnlyWhatChanges) {
  for (const WireCase& c : kWireCases) {
    SCOPED_TRACE(c.name);
    static const WireCase* current = nullptr;
    current = &c;
    const test_support::PipedRun run = test_support::run_piped(
        [] {
          tavrel::console::Options options;
          options.mode = tavrel::console::Mode::terminal;
          options.utf8 = 0;
          tavrel::console::start(options);
          tavrel::console::TEXTCOLOR(14);
          tavrel::console::TEXTBACKGROUND(1);
          tavrel::console::CLRSCR();
          current->run();
          tavrel::console::stop();
          return 0;
        },
        test_support::Reader::reads, std::chrono::seconds(10), c.keys);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.output, std::string(kOpening) + c.bytes + "\x1b[0m");
  }
}

}  // namespace
