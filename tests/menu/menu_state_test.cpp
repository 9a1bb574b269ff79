// The menus in-process on the screen-only console: GERE_MENU's form with
// limits (a time-out at its deadline on the virtual clock, a cancel key, a
// value, and where the next drawing lands after each), and the scrolling
// menu read back after its keys in two windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>
#include "support/menu_record.hpp"
#include "support/texts.hpp"

namespace {

namespace console = tavrel::console;
using tavrel::WaitEnd;

using test_support::kMenuPrompt;

tavrel::TABMENU three() {
  return test_support::menu_of("Menu", {"aa", "bb", "cc"});
}

void start_screen(int width = 80, int height = 25) {
  console::Options options;
  options.screen_only = true;
  options.width = width;
  options.height = height;
  console::start(options);
  tavrel::INITIALISER();
}

std::string row(int r) {
  return std::string(console::screen_row(r).text());
}

bool highlighted(int column, int r) {
  return console::screen_cell(column, r).bg == console::kBrown;
}

// ---- GERE_MENU with limits --------------------------------------------------

struct LimitCase {
  const char* name;
  std::string keys;
  std::int64_t deadline;  // from the start of the clock; none when negative
  WaitEnd end;
  std::int16_t value;
  std::int64_t clock_after;
  // Where the next drawing lands: the prompt row after the wait with its
  // value ends the menu two rows lower.
  int row;
  int column;
};

const LimitCase kLimitCases[] = {
    // No key at all: the wait ends exactly at its deadline.
    {"TimedOutAtTheDeadline", "", 1000, WaitEnd::timed_out, 0, 1000, 6, 16},
    // A choice shown but not confirmed is not taken.
    {"TimedOutWithAChoiceShown", "2", 1000, WaitEnd::timed_out, 0, 1000, 6, 17},
    {"Cancelled", "+\x1b", -1, WaitEnd::cancelled, 0, 0, 6, 17},
    {"CtrlCCancelsBeforeTheDeadline", "\x03", 1000, WaitEnd::cancelled, 0, 0, 6, 16},
    {"Value", "3\r", 1000, WaitEnd::value, 3, 0, 8, 1},
    {"ValueWithoutADeadline", "++\r", -1, WaitEnd::value, 2, 0, 8, 1},
    // Alt+X (0, then the code of "-") acts as "-", as in GERE_MENU.
    {"AltXIsMinus", "\x1bx\r", -1, WaitEnd::value, 2, 0, 8, 1},
};

class MenuWithLimits : public ::testing::TestWithParam<LimitCase> {
 protected:
  void SetUp() override { start_screen(); }
  void TearDown() override { console::stop(); }
};

TEST_P(MenuWithLimits, EndsAsToldAndTheNextDrawingLandsRight) {
  const LimitCase& c = GetParam();
  console::give_keys(c.keys);
  tavrel::WaitLimits limits;
  limits.cancel_keys = "\x1b\x03";
  if (c.deadline >= 0) limits.deadline_ms = console::clock_ms() + c.deadline;
  const tavrel::Waited<std::int16_t> got = tavrel::GERE_MENU(three(), limits);
  EXPECT_EQ(got.end, c.end);
  EXPECT_EQ(got.value, c.value);
  EXPECT_EQ(console::clock_ms(), c.clock_after);
  EXPECT_EQ(row(2), " *** Menu ***");
  EXPECT_EQ(console::WHEREY(), c.row);
  EXPECT_EQ(console::WHEREX(), c.column);
  console::write_char('#');
  const console::ScreenCell marker = console::screen_cell(c.column, c.row);
  EXPECT_EQ(marker.ch, '#');
  EXPECT_EQ(marker.fg, console::kWhite);
  EXPECT_EQ(marker.bg, console::kCyan);
  // The keys after the wait are left for the next one.
  console::give_keys("7\r");
  console::end_line();
  EXPECT_EQ(tavrel::SAISIR_NOMBRE(), "7");
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuWithLimits, ::testing::ValuesIn(kLimitCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The same menu key by key gives what GERE_MENU gives, and the hint column
// beside the prompt is the program's, not a number written in.
TEST(MenuState, DrivenKeyByKeyAsGereMenu) {
  start_screen();
  tavrel::MenuState state(three());
  state.draw();
  EXPECT_EQ(state.prompt_row(), 6);
  EXPECT_EQ(state.echo_column(), 16);
  EXPECT_EQ(state.beside_prompt_column(), 20);
  EXPECT_EQ(state.key('2'), tavrel::MenuChange::choice);
  EXPECT_EQ(state.key('x'), tavrel::MenuChange::nothing);
  EXPECT_EQ(state.choose(3), tavrel::MenuChange::choice);
  EXPECT_TRUE(highlighted(3, 5));
  EXPECT_FALSE(highlighted(3, 4));
  // choose() ends the run: this 1 starts a number of its own.
  EXPECT_EQ(state.key('1'), tavrel::MenuChange::choice);
  EXPECT_EQ(state.choice(), 1);
  EXPECT_EQ(state.choose(4), tavrel::MenuChange::nothing);
  EXPECT_EQ(state.key('\r'), tavrel::MenuChange::ended);
  EXPECT_EQ(row(6), kMenuPrompt + "1");
  console::stop();
}

// ---- The scrolling menu -----------------------------------------------------

std::vector<tavrel::Texte> numbered(int count) {
  std::vector<tavrel::Texte> texts;
  for (int i = 1; i <= count; ++i) texts.push_back(tavrel::Texte("E" + std::to_string(i)));
  return texts;
}

tavrel::Key extended(std::uint8_t scan) {
  return {console::kKeyExtended, scan};
}
tavrel::Key typed(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}

// After each key: the choice, the first entry in view, and the marks.
struct ScrollStep {
  const char* what;
  std::vector<tavrel::Key> keys;
  std::int16_t choice;
  std::int16_t first;
  bool above;
  bool below;
};

void check_window(int width, int height, const std::vector<ScrollStep>& steps) {
  start_screen(width, height);
  tavrel::ScrollingMenu menu("Trente", numbered(30));
  menu.draw();
  const int shown = height - 3;
  EXPECT_EQ(menu.rows_shown(), shown);
  EXPECT_EQ(menu.prompt_row(), height);
  EXPECT_EQ(row(2), " *** Trente ***");
  for (const ScrollStep& step : steps) {
    SCOPED_TRACE(step.what);
    for (const tavrel::Key& key : step.keys) menu.key(key);
    EXPECT_EQ(menu.choice(), step.choice);
    EXPECT_EQ(menu.first_shown(), step.first);
    for (int r = 0; r < shown; ++r) {
      const int entry = step.first + r;
      std::string text = row(3 + r);
      const std::string line = "  " + std::to_string(entry) + ") E" + std::to_string(entry);
      ASSERT_GE(text.size(), line.size());
      EXPECT_EQ(text.substr(0, line.size()), line) << "row " << 3 + r;
      EXPECT_EQ(highlighted(3, 3 + r), entry == step.choice) << "row " << 3 + r;
    }
    EXPECT_EQ(console::screen_cell(width - 1, 3).ch, step.above ? '^' : ' ');
    EXPECT_EQ(console::screen_cell(width - 1, 2 + shown).ch, step.below ? 'v' : ' ');
    EXPECT_EQ(console::screen_cell(width, 3).ch, ' ');  // the last column stays free
    EXPECT_EQ(row(height), kMenuPrompt + std::to_string(step.choice));
    EXPECT_EQ(console::WHEREY(), height);
  }
  menu.key(typed('\r'));
  EXPECT_TRUE(menu.ended());
  console::stop();
}

TEST(ScrollingMenu, ThirtyEntriesIn40x10) {
  using namespace console;
  check_window(40, 10,
               {
                   {"Down", {extended(kScanDown)}, 1, 1, false, true},
                   {"PageDown", {extended(kScanPageDown)}, 8, 8, true, true},
                   {"End", {extended(kScanEnd)}, 30, 24, true, false},
                   {"Down goes round", {extended(kScanDown)}, 1, 1, false, true},
                   {"two digits", {typed('2'), typed('5')}, 25, 19, true, true},
                   {"Up", {extended(kScanUp)}, 24, 19, true, true},
                   {"PageUp", {extended(kScanPageUp)}, 17, 12, true, true},
                   {"Home", {extended(kScanHome)}, 1, 1, false, true},
               });
}

TEST(ScrollingMenu, ThirtyEntriesIn80x25) {
  using namespace console;
  check_window(80, 25,
               {
                   {"Down", {extended(kScanDown)}, 1, 1, false, true},
                   {"PageDown", {extended(kScanPageDown)}, 23, 9, true, false},
                   {"End", {extended(kScanEnd)}, 30, 9, true, false},
                   {"two digits", {typed('1'), typed('2')}, 12, 1, false, true},
                   {"Home", {extended(kScanHome)}, 1, 1, false, true},
                   {"minus from the first goes round", {typed('-')}, 30, 9, true, false},
               });
}

// Texts as wide as the window: cut with a mark in the last column they may
// take, never wrapped.
TEST(ScrollingMenu, LongTextsCutWithAMark) {
  start_screen(30, 6);
  std::vector<tavrel::Texte> texts = numbered(5);
  texts[1] = tavrel::Texte(std::string(40, 'x'));
  tavrel::ScrollingMenu menu(tavrel::Texte(std::string(40, 't')), texts);
  menu.draw(2);
  EXPECT_EQ(row(2), " *** " + std::string(23, 't') + ">");
  EXPECT_EQ(row(3), "  1) E1");
  EXPECT_EQ(row(4), "  2) " + std::string(21, 'x') + ">");  // 27 columns, then the mark's two
  EXPECT_TRUE(highlighted(3, 4));
  EXPECT_EQ(row(6), kMenuPrompt + "2");
  console::stop();
}

// A menu that the window holds looks as GERE_MENU's, cell by cell.
TEST(ScrollingMenu, AMenuThatFitsLooksAsGereMenu) {
  const auto draw_gere = [] {
    tavrel::MenuState state(three());
    state.draw();
    state.key('2');
  };
  const auto draw_scrolling = [] {
    tavrel::ScrollingMenu menu("Menu", {"aa", "bb", "cc"});
    menu.draw();
    menu.key({'2', 0});
  };
  std::vector<console::ScreenCell> cells[2];
  int i = 0;
  for (const auto& draw : {+draw_gere, +draw_scrolling}) {
    start_screen(40, 10);
    draw();
    for (int r = 1; r <= 10; ++r) {
      for (int c = 1; c <= 40; ++c) cells[i].push_back(console::screen_cell(c, r));
    }
    console::stop();
    ++i;
  }
  ASSERT_EQ(cells[0].size(), cells[1].size());
  for (std::size_t k = 0; k < cells[0].size(); ++k) {
    const console::ScreenCell& a = cells[0][k];
    const console::ScreenCell& b = cells[1][k];
    EXPECT_TRUE(a.ch == b.ch && a.bg == b.bg && (a.ch == ' ' || a.fg == b.fg))
        << "column " << k % 40 + 1 << " row " << k / 40 + 1;
  }
}

// A window of three rows drops the empty first row: the title, one entry
// and the prompt.
TEST(ScrollingMenu, ThreeRowsHoldTitleOneEntryAndPrompt) {
  EXPECT_EQ(tavrel::menu_scroll_room(30).height, 3);
  EXPECT_EQ(tavrel::menu_scroll_room(30).width, 18);
  start_screen(30, 3);
  tavrel::ScrollingMenu menu("T", numbered(30));
  menu.draw(5);
  EXPECT_EQ(row(1), " *** T ***");
  EXPECT_EQ(row(2).substr(0, 7), "  5) E5");
  EXPECT_EQ(console::screen_cell(28, 2).ch, '^');
  EXPECT_EQ(console::screen_cell(29, 2).ch, 'v');
  EXPECT_EQ(row(3), kMenuPrompt + "5");
  console::stop();
}

// Any key in any window and list: the choice names an entry or none, the
// chosen entry is in view and the only one highlighted, and the marks tell
// what lies outside the view.
TEST(ScrollingMenu, RandomKeysKeepTheViewTruthful) {
  struct Window {
    int width, height, entries;
  };
  const Window windows[] = {{18, 3, 30}, {40, 10, 30}, {80, 25, 300}, {40, 10, 1}, {40, 10, 0}};
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(std::to_string(w.width) + "x" + std::to_string(w.height) + ", " +
                 std::to_string(w.entries) + " entries");
    start_screen(w.width, w.height);
    tavrel::ScrollingMenu menu("T", numbered(w.entries));
    menu.draw(static_cast<std::int16_t>(w.entries / 2));
    int keys = 0;
    for (; keys < 3000 && !menu.ended(); ++keys) {
      // Enter is left out, so that the keys go on to the end.
      std::uint8_t code = next();
      if (code == console::kKeyEnter) code = '+';
      // Half the keys without a character, with any scan code.
      std::uint8_t scan = next();
      if (scan == console::kKeyEnter) scan = console::kScanPageDown;
      const tavrel::Key key = code < 128 ? tavrel::Key{code, 0} : tavrel::Key{0, scan};
      menu.key(key);
      const int choice = menu.choice();
      const int first = menu.first_shown();
      const int shown = menu.rows_shown();
      ASSERT_GE(choice, 0);
      ASSERT_LE(choice, w.entries);
      if (choice == 0) continue;
      ASSERT_GE(choice, first);
      ASSERT_LT(choice, first + shown);
      const int first_row = w.height >= 4 ? 3 : 2;
      for (int r = 0; r < shown; ++r) {
        ASSERT_EQ(highlighted(3, first_row + r), first + r == choice) << "row " << first_row + r;
      }
      if (shown < w.entries) {
        const int column = shown == 1 ? w.width - 2 : w.width - 1;
        ASSERT_EQ(console::screen_cell(column, first_row).ch, first > 1 ? '^' : ' ');
        ASSERT_EQ(console::screen_cell(w.width - 1, first_row + shown - 1).ch,
                  first + shown - 1 < w.entries ? 'v' : ' ');
      }
    }
    EXPECT_EQ(keys, 3000);
    console::stop();
  }
}

}  // namespace
