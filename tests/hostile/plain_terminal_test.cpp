// A terminal that cannot address the cursor (TERM=dumb, or TERM unset),
// read back on the emulator: what the console shows there must be what the
// program has, on the cursor's own row and on the rows below it. The entry
// takes a digit back on screen too, and the menu's field shows the current
// choice with no row mixing entries and the prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include "harness/harness.hpp"
#include "support/menu_record.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::Session;
using namespace test_support::keys;

// The rows that hold text, in order.
std::vector<std::string> text_rows(const Session& s) {
  std::vector<std::string> rows;
  for (const std::string& row : s.rows()) {
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

TEST(PlainTerminal, TheEntryShowsWhatTheGameCounts) {
  for (const char* term : {"TERM=dumb", "TERM"}) {
    SCOPED_TRACE(term);
    Session s = Session::program(test_support::built_program("quorvane"), {}, {80, 25}, {term});
    ASSERT_TRUE(s.wait_for_text(test_support::kWelcomeEnd));
    s.type(kEnter);
    ASSERT_TRUE(s.wait_for_text("0 et 1000 Merci"));
    // Backspace as the terminal sends it (127) and as Ctrl+H (8).
    s.type_keys({"1", "2", kBackspace, "3", "4", "\b", "\b"});
    s.settle(100ms);
    ASSERT_FALSE(text_rows(s).empty());
    EXPECT_EQ(text_rows(s).back(), "1") << s.screen_text();
    EXPECT_EQ(s.cursor().column, 2);
    s.type_keys({"3", kEnter});
    ASSERT_TRUE(s.wait_for_text("VOUS ETES"));
    s.settle(100ms);
    // The next prompt narrows to the 13 counted, the one on the screen.
    EXPECT_NE(s.screen_text().find(" 13 "), std::string::npos) << s.screen_text();
    EXPECT_EQ(s.screen_text().find("123"), std::string::npos) << s.screen_text();
    EXPECT_EQ(s.raw().find('\x1b'), std::string::npos);
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

// A stop from outside ends the line the entry is on, and the shell writes
// below it; once continued, the entry goes on on a fresh line, which must
// show the digits the game has, not a Backspace at its first column. A
// continue without a stop leaves the line as it was.
TEST(PlainTerminal, TheEntryStaysTruthfulAfterAResume) {
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped and continued" : "continued only");
    Session s =
        Session::program(test_support::built_program("quorvane"), {}, {80, 25}, {"TERM=dumb"});
    ASSERT_TRUE(s.wait_for_text(test_support::kWelcomeEnd));
    s.type(kEnter);
    ASSERT_TRUE(s.wait_for_text("0 et 1000 Merci"));
    s.type_keys({"1", "2"});
    s.settle(100ms);
    if (stopped) {
      s.signal(SIGTSTP);
      ASSERT_TRUE(s.wait_stopped());
      s.write_on_terminal("[1]+  Stopped\r\n$ fg\r\n");
    }
    s.signal(SIGCONT);
    s.settle(100ms);
    s.type_keys({kBackspace, "3"});
    s.settle(100ms);
    ASSERT_FALSE(text_rows(s).empty());
    EXPECT_EQ(text_rows(s).back(), "13") << s.screen_text();
    EXPECT_EQ(s.cursor().column, 3);
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

TEST(PlainTerminal, TheMenuFieldShowsTheCurrentChoice) {
  Session s = Session::function(
      [] {
        return tavrel::GERE_MENU(test_support::menu_of("Titre", {"aa", "bb", "cc"}));
      },
      {80, 25}, {"TERM=dumb"});
  ASSERT_TRUE(s.wait_for_text(test_support::kMenuPromptShown));
  const std::vector<std::string> drawn = text_rows(s);
  // The highlight moves on rows above the prompt, which this terminal
  // cannot reach; the field shows the choice.
  s.type_keys({"+", "+"}, 50ms);
  s.settle(100ms);
  std::vector<std::string> rows = text_rows(s);
  ASSERT_EQ(rows.size(), drawn.size()) << s.screen_text();
  EXPECT_EQ(rows.back(), test_support::kMenuPrompt + "2") << s.screen_text();
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_EQ(rows[i], drawn[i]);
  s.type_keys({"-", "3"}, 50ms);
  s.settle(100ms);
  EXPECT_EQ(text_rows(s).back(), test_support::kMenuPrompt + "3") << s.screen_text();
  s.type(kEnter);
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 3) << exit.status;
}

// tavrel-menu, whose key filter makes Down the menu's "+".
TEST(PlainTerminal, TavrelMenuShowsTheChoiceAfterDown) {
  Session s = Session::program(test_support::built_program("tavrel-menu"),
                               {"Titre", "aa", "bb", "cc"}, {80, 25}, {"TERM=dumb"});
  ASSERT_TRUE(s.wait_for_text(test_support::kMenuPromptShown));
  s.type_keys({kDown, kDown}, 50ms);
  s.settle(100ms);
  const std::vector<std::string> rows = text_rows(s);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), test_support::kMenuPrompt + "2") << s.screen_text();
  for (const std::string& row : rows) {
    EXPECT_FALSE(row.find("Votre") != std::string::npos && row.find(") ") != std::string::npos)
        << s.screen_text();
  }
  s.type(kEnter);
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 2) << exit.status;
}

// What the console writes on a plain terminal for a run of operations, as
// the terminal then shows it: a clear starts the window on a fresh line
// below what was there, a row's clear never writes its last column (where
// the terminal would wrap), and text that fills the window's last column
// is followed by a line end also where the terminal is wider than the
// window (80 columns unless the options say otherwise, as nothing tells
// the size there).
struct PlainDrawing {
  const char* name;
  test_support::Size terminal;
  void (*draw)();
  std::vector<std::string> rows;  // the rows that hold text, in order
  test_support::Cursor cursor;
};

void clear_in_the_middle_of_a_line() {
  tavrel::console::write_text("abc");
  tavrel::console::CLRSCR();
  tavrel::console::write_text("x");
}
void clear_at_the_start_of_a_line() {
  tavrel::console::write_text("abc");
  tavrel::console::end_line();
  tavrel::console::CLRSCR();
  tavrel::console::write_text("x");
}
void row_filled_then_cleared_from_its_middle() {
  tavrel::console::write_text(std::string(79, 'a'));
  tavrel::console::GOTOXY(80, 1);
  tavrel::console::CLREOL();
  tavrel::console::GOTOXY(60, 1);
  tavrel::console::CLREOL();
  tavrel::console::write_text("b");
}
void text_past_the_last_column() {
  tavrel::console::write_text(std::string(80, 'a') + "bcd");
}
void digits_over_the_last_column_then_cleared() {
  tavrel::console::write_text(std::string(78, '.'));
  tavrel::console::write_text("12");
  tavrel::console::write_text("3");
  tavrel::console::GOTOXY(79, 1);
  tavrel::console::CLREOL();
}

const PlainDrawing kPlainDrawings[] = {
    {"ClearInTheMiddleOfALine", {80, 25}, clear_in_the_middle_of_a_line, {"abc", "x"}, {2, 2}},
    {"ClearAtTheStartOfALine", {80, 25}, clear_at_the_start_of_a_line, {"abc", "x"}, {2, 2}},
    {"RowClearedShortOfItsLastColumn",
     {80, 25},
     row_filled_then_cleared_from_its_middle,
     {std::string(59, 'a') + "b"},
     {61, 1}},
    {"TextPastTheLastColumn",
     {80, 25},
     text_past_the_last_column,
     {std::string(80, 'a'), "bcd"},
     {4, 2}},
    {"TextPastTheWindowOnAWiderTerminal",
     {100, 25},
     text_past_the_last_column,
     {std::string(80, 'a'), "bcd"},
     {4, 2}},
    {"ClearOfARowThatReachedTheLastColumn",
     {80, 25},
     digits_over_the_last_column_then_cleared,
     {std::string(78, '.') + "12", "3"},
     {2, 2}},
};

class PlainDrawingCase : public testing::TestWithParam<PlainDrawing> {};

TEST_P(PlainDrawingCase, ShowsWhatTheProgramHas) {
  const PlainDrawing& c = GetParam();
  Session s = Session::function(
      [&c] {
        c.draw();
        return 0;
      },
      c.terminal, {"TERM=dumb"});
  const test_support::Exit exit = s.wait_exit();
  ASSERT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
  EXPECT_EQ(text_rows(s), c.rows) << s.screen_text();
  EXPECT_EQ(s.cursor(), c.cursor) << s.screen_text();
  EXPECT_EQ(s.raw().find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Operations, PlainDrawingCase, testing::ValuesIn(kPlainDrawings),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
