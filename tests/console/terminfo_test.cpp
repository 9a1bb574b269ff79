// The terminal's terminfo entry decides how the console talks to it: an
// entry that cannot both address the cursor and clear gets plain text, and
// the entry's key strings come as their keys, also those the console's own
// table does not know. The entries are compiled with tic into a directory of
// the test's own, named by TERMINFO.
#include "harness.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::ReportPipe;
using test_support::Session;

// Entries made from xterm-256color, with one thing changed each.
const char kEntries[] =
    "xterm-same|xterm-256color as it is,\n"
    "\tuse=xterm-256color,\n"
    "xterm-noclear|xterm-256color without clear,\n"
    "\tclear@, use=xterm-256color,\n"
    "xterm-nocup|xterm-256color without cursor addressing,\n"
    "\tcup@, use=xterm-256color,\n"
    "xterm-oddkeys|xterm-256color with key strings of its own,\n"
    "\tkcuu1=\\EOx, kf12=\\EOz, use=xterm-256color,\n"
    // Made from vt220, which has no colours.
    "vt220-bold-standout|vt220 whose standout is bold and without reverse video,\n"
    "\trev@, smso=\\E[1m, use=vt220,\n"
    "vt220-underline|vt220 without reverse video or standout,\n"
    "\trev@, smso@, use=vt220,\n"
    "vt220-no-off|vt220 without a string that turns the attributes off,\n"
    "\tsgr0@, sgr@, use=vt220,\n";

class ConsoleTerminfo : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/console-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::ofstream(dir_ + "/entries.src") << kEntries;
    const std::string tic = "tic -x -o " + dir_ + " " + dir_ + "/entries.src 2>/dev/null";
    ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::vector<std::string> env(const std::string& term) const {
    return {"TERMINFO=" + dir_, "TERM=" + term};
  }

  std::string dir_;
};

// The look of each cell of a row, as a terminal without colours shows it:
// '.' plain, 'b' bold, 'r' reverse video, 'u' underline, 'R' and 'U' the
// last two in bold.
std::string looks(const Session& s, int row, int columns) {
  std::string out;
  for (int c = 1; c <= columns; ++c) {
    const test_support::Rendition look = s.rendition(c, row);
    if (look.reverse) {
      out += look.bold ? 'R' : 'r';
    } else if (look.underline) {
      out += look.bold ? 'U' : 'u';
    } else {
      out += look.bold ? 'b' : '.';
    }
  }
  return out;
}

TEST_F(ConsoleTerminfo, AnEntryThatCannotMoveAndClearGetsPlainText) {
  struct Case {
    const char* term;
    bool escapes;
  };
  for (const Case c :
       {Case{"xterm-same", true}, Case{"xterm-noclear", false}, Case{"xterm-nocup", false}}) {
    SCOPED_TRACE(c.term);
    Session s = Session::function(
        [] {
          tavrel::console::TEXTCOLOR(14);
          tavrel::console::CLRSCR();
          tavrel::console::write_text("one");
          tavrel::console::end_line();
          tavrel::console::write_text("two");
          tavrel::console::end_line();
          return 0;
        },
        {}, env(c.term));
    ASSERT_TRUE(s.wait_exit().exited);
    EXPECT_EQ(s.raw().find('\x1b') != std::string::npos, c.escapes) << s.raw();
    EXPECT_EQ(s.row(1), "one");
    EXPECT_EQ(s.row(2), "two");
  }
}

TEST_F(ConsoleTerminfo, KeyStringsOfTheEntryComeAsTheirKeys) {
  ReportPipe probe;
  Session s = Session::function(
      [&] {
        tavrel::console::CLRSCR();
        tavrel::console::write_text("ready");
        for (int i = 0; i < 5; ++i) probe.send({tavrel::console::READKEY()});
        return 0;
      },
      {}, env("xterm-oddkeys"));
  ASSERT_TRUE(s.wait_for_text("ready"));
  // Up and F12 as the entry spells them, then a letter.
  s.type_keys({"\x1bOx", "\x1bOz", "a"});
  EXPECT_EQ(probe.receive(5), (std::vector<std::uint8_t>{0, 72, 0, 134, 'a'}));
  EXPECT_TRUE(s.wait_exit().exited);
}

// Without colours the entry's attributes stand for them, from the ground
// (the colours of the last whole-screen clear, the terminal's own light
// grey on black before one): another background is reverse video, else
// standout, else underline; a bright foreground on a ground whose
// foreground is not bright is bold; blinking blinks. An entry that cannot
// turn attributes off gets none, and no entry gets a colour.
TEST_F(ConsoleTerminfo, WithoutColoursTheAttributesStandForThem) {
  struct Case {
    const char* term;
    // The cells light grey, white, light grey on red, white on red, then
    // light grey blinking, on the terminal's own ground.
    const char* own_ground;
    bool blinks;
    // After a clear in white on cyan: white, yellow, cyan on brown, white
    // on black, red, all but the last two on cyan.
    const char* cyan_ground;
    // A row cleared in red on that ground.
    char red_row;
  };
  const Case cases[] = {
      {"vt100", ".brR.", true, "..rr.", 'r'},
      {"vt220", ".brR.", true, "..rr.", 'r'},
      {"vt220-bold-standout", ".bbb.", true, "..bb.", 'b'},
      {"vt220-underline", ".buU.", true, "..uu.", 'u'},
      {"vt220-no-off", ".....", false, ".....", '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Session s = Session::function(
        [] {
          namespace console = tavrel::console;
          auto put = [](int fg, int bg, char ch) {
            console::TEXTCOLOR(static_cast<std::uint8_t>(fg));
            console::TEXTBACKGROUND(static_cast<std::uint8_t>(bg));
            console::write_char(static_cast<std::uint8_t>(ch));
          };
          console::GOTOXY(1, 1);
          put(7, 0, 'a');
          put(15, 0, 'b');
          put(7, 4, 'c');
          put(15, 4, 'd');
          put(7 + 16, 0, 'e');
          console::READKEY();
          console::TEXTCOLOR(15);
          console::TEXTBACKGROUND(3);
          console::CLRSCR();
          put(15, 3, 'f');
          put(14, 3, 'g');
          put(3, 6, 'h');
          put(15, 0, 'i');
          put(4, 3, 'j');
          console::READKEY();
          // Every row cleared in red (the marker k then cleared too), then
          // the whole screen: red is the ground now, and shows plain.
          console::TEXTBACKGROUND(4);
          for (std::uint8_t row = 1; row <= 5; ++row) {
            console::GOTOXY(1, row);
            console::CLREOL();
          }
          console::write_text("k");
          console::READKEY();
          console::GOTOXY(1, 5);
          console::CLREOL();
          console::CLRSCR();
          console::write_text("l");
          console::READKEY();
          return 0;
        },
        {20, 5}, env(c.term));
    ASSERT_TRUE(s.wait_for_text("abcde"));
    s.settle();
    EXPECT_EQ(looks(s, 1, 5), c.own_ground);
    EXPECT_EQ(s.cell(5, 1).blink, c.blinks);
    s.type("x");
    ASSERT_TRUE(s.wait_for_text("fghij"));
    s.settle();
    EXPECT_EQ(looks(s, 1, 5), c.cyan_ground);
    // The rest of the cleared screen is plain.
    EXPECT_EQ(looks(s, 2, 20), std::string(20, '.'));
    for (int column = 1; column <= 5; ++column) {
      EXPECT_EQ(s.cell(column, 1).fg, -1);
      EXPECT_EQ(s.cell(column, 1).bg, -1);
    }
    s.type("x");
    ASSERT_TRUE(s.wait_for_text("k"));
    s.settle();
    for (int row = 1; row <= 5; ++row) {
      EXPECT_EQ(looks(s, row, 20), std::string(20, c.red_row)) << "row " << row;
    }
    s.type("x");
    ASSERT_TRUE(s.wait_for_text("l"));
    s.settle();
    for (int row = 1; row <= 5; ++row) {
      EXPECT_EQ(looks(s, row, 20), std::string(20, '.')) << "row " << row << " after the clear";
    }
    s.type("x");
    EXPECT_TRUE(s.wait_exit().exited);
  }
}

}  // namespace
