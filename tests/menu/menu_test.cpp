// GERE_MENU driven through a pseudo-terminal: each key sequence is typed into
// a child that runs the menu, and the result (its exit status) and the
// screen it leaves are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tavrel/console.hpp>
#include "harness/harness.hpp"
#include "menu_internal.hpp"
#include "tavrel/tavrel.hpp"

namespace {

using test_support::Session;
using namespace test_support::keys;

// Test names from the case tables.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
  return param_info.param.name;
}

// Exit status of a child whose record changed during the call.
constexpr int kRecordChanged = 99;

// PC colours as the terminal shows them; the highlight's background 14
// shows as brown.
using tavrel::console::kBrown;
using tavrel::console::kCyan;
using tavrel::console::kRed;
using tavrel::console::kYellow;

using test_support::kMenuPrompt;

std::string entry_text(int i) {
  return "Choix " + std::to_string(i);
}
std::string entry_line(int i) {
  return "  " + std::to_string(i) + ") " + entry_text(i);
}

tavrel::TABMENU make_menu(int nb) {
  tavrel::TABMENU menu;
  menu.TITRE = tavrel::ShortString<50>("Menu");
  menu.NB = static_cast<std::int16_t>(nb);
  for (std::int16_t i = 1; i <= nb; ++i) menu.ITEM[i] = tavrel::ShortString<70>(entry_text(i));
  return menu;
}

bool same_record(const tavrel::TABMENU& a, const tavrel::TABMENU& b) {
  if (!(a.TITRE == b.TITRE) || a.NB != b.NB) return false;
  for (std::int16_t i = 1; i <= tavrel::TABMENU::Entries::count; ++i) {
    if (!(a.ITEM[i] == b.ITEM[i])) return false;
  }
  return true;
}

// Runs the menu in a child on a 80x25 screen with the working colours set,
// and returns GERE_MENU's result as the exit status, or kRecordChanged.
Session run_menu(int nb) {
  return Session::function([nb] {
    tavrel::INITIALISER();
    tavrel::TABMENU menu = make_menu(nb);
    const tavrel::TABMENU before = menu;
    const std::int16_t result = tavrel::GERE_MENU(menu);
    if (!same_record(menu, before)) return kRecordChanged;
    return static_cast<int>(result);
  });
}

// Types keys on the menu and waits for its end: the child's exit status
// (GERE_MENU's result, or kRecordChanged), or -1, a failure, when it did
// not exit.
int status_after(Session& s, const std::vector<std::string>& keys) {
  s.type_keys(keys);
  const test_support::Exit e = s.wait_exit();
  EXPECT_TRUE(e.exited) << "signal " << e.signal;
  return e.exited ? e.status : -1;
}

// A row as the harness reads it back: trailing blanks removed.
std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool highlighted(const test_support::ShownCell& c) {
  return c.fg == kCyan && c.bg == kBrown;
}
bool plain(const test_support::ShownCell& c) {
  return c.fg == kYellow && c.bg == kCyan;
}

struct KeyCase {
  const char* name;
  int nb;
  std::vector<std::string> keys;
  int result;
  int highlighted;   // entry shown highlighted at the end, 0 for none
  const char* echo;  // what follows the prompt at the end
};

const KeyCase kKeyCases[] = {
    // Empty menu: Enter alone ignored, digits change nothing, Enter right
    // after a digit ends it. "+" and "-" leave choices that name no entry.
    {"EmptyDigitThenEnter", 0, {kEnter, "5", kEnter}, 0, 0, ""},
    {"EmptyPlusLeavesOne", 0, {"+", kEnter, "3", kEnter}, 1, 0, "1"},
    {"EmptyMinusLeavesZero", 0, {"-", kEnter, "3", kEnter}, 0, 0, "0"},
    // The choice 1 that "+" leaves names no entry, so that Enter is ignored.
    {"EmptyPlusThenEnterIsIgnored", 0, {"+", kEnter, "-", "3", kEnter}, 0, 0, "0"},
    // One entry: "+" and "-" keep entry 1; 1 chooses it, 0 chooses nothing.
    {"OnePlus", 1, {"+", kEnter}, 1, 1, "1"},
    {"OneMinus", 1, {"-", kEnter}, 1, 1, "1"},
    {"OneStepsStay", 1, {"+", "+", "-", "-", kEnter}, 1, 1, "1"},
    {"OneDigitOne", 1, {"1", kEnter}, 1, 1, "1"},
    {"OneDigitZero", 1, {"0", kEnter}, 0, 0, ""},
    // Digit runs.
    {"TwentyTwoZero", 20, {"2", "0", kEnter}, 20, 20, "20"},
    {"TwentyTwoOne", 20, {"2", "1", kEnter}, 1, 1, "1"},
    {"TwentyOneZeroZero", 20, {"1", "0", "0", kEnter}, 10, 10, "10"},
    {"TwelveOneThreeZero", 12, {"1", "3", "0", kEnter}, 3, 3, "3"},
    {"TwelveOneThreeZeroOne", 12, {"1", "3", "0", "1", kEnter}, 1, 1, "1"},
    {"TwentyZeroFive", 20, {"0", "5", kEnter}, 5, 5, "5"},
    // 31 is out of range, so the run starts again from 1 and 5 makes it 15.
    {"TwentyThreeOneFive", 20, {"3", "1", "5", kEnter}, 15, 15, "15"},
    // The one-digit echo after a two-digit one leaves no digit behind.
    {"TwelveOneTwoPlus", 12, {"1", "2", "+", kEnter}, 1, 1, "1"},
    {"EnterFirstIgnored", 3, {kEnter, "2", kEnter}, 2, 2, "2"},
    {"OtherKeySplitsRun", 20, {"1", "x", "2", kEnter}, 2, 2, "2"},
    // Stepping with wrap-around on three entries.
    {"ThreePlusFour", 3, {"+", "+", "+", "+", kEnter}, 1, 1, "1"},
    {"ThreePlusFive", 3, {"+", "+", "+", "+", "+", kEnter}, 2, 2, "2"},
    {"ThreeMinusOne", 3, {"-", kEnter}, 2, 2, "2"},
    {"ThreeMinusThree", 3, {"-", "-", "-", kEnter}, 3, 3, "3"},
    {"ThreeMinusFour", 3, {"-", "-", "-", "-", kEnter}, 2, 2, "2"},
    // A number above NB.
    {"FiveSevenNothingChosen", 5, {"7", kEnter}, 0, 0, ""},
    {"FiveSevenAfterSteps", 5, {"+", "+", "+", "7", kEnter}, 3, 3, "3"},
    {"FiveSevenOtherKeyEnter", 5, {"7", "x", kEnter, "+", kEnter}, 1, 1, "1"},
    // The run value wraps at 16 bits: 65537 becomes 1.
    {"WrapFourDigits", 1, {"6", "5", "5", "3", kEnter}, 0, 0, ""},
    {"WrapFiveDigits", 1, {"6", "5", "5", "3", "7", kEnter}, 1, 1, "1"},
    // Two-code keys, handled code by code: Alt+X is 0 then "-", Alt+N is 0
    // then "1", an arrow is 0 then a scan code that is no key of the menu.
    {"AltXActsAsMinus", 3, {"\x1bx", kEnter}, 2, 2, "2"},
    {"AltXTwice", 3, {"\x1bx", "\x1bx", kEnter}, 1, 1, "1"},
    {"AltNActsAsOne", 3, {"\x1bn", kEnter}, 1, 1, "1"},
    {"AltNStartsNewRun", 20, {"1", "\x1bn", kEnter}, 1, 1, "1"},
    {"ArrowEndsRun", 20, {"1", kUp, "2", kEnter}, 2, 2, "2"},
    {"ArrowsChangeNothing", 3, {"+", kUp, kDown, kRight, kLeft, kEnter}, 1, 1, "1"},
};

class MenuKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MenuKeys, ResultHighlightAndEcho) {
  const KeyCase& c = GetParam();
  Session s = run_menu(c.nb);
  const int status = status_after(s, c.keys);
  EXPECT_NE(status, kRecordChanged) << "GERE_MENU changed the caller's record";
  EXPECT_EQ(status, c.result);

  EXPECT_EQ(s.row(1), "");
  EXPECT_EQ(s.row(2), " *** Menu ***");
  for (int i = 1; i <= c.nb; ++i) {
    const int row = i + 2;
    EXPECT_EQ(s.row(row), entry_line(i)) << "entry " << i;
    const test_support::ShownCell first = s.cell(1, row);
    if (i == c.highlighted) {
      EXPECT_TRUE(highlighted(first)) << "entry " << i << " should be highlighted";
    } else {
      EXPECT_TRUE(plain(first)) << "entry " << i << " should be plain";
    }
  }
  EXPECT_EQ(s.row(c.nb + 3), trimmed(kMenuPrompt + c.echo));
}

INSTANTIATE_TEST_SUITE_P(Sequences, MenuKeys, ::testing::ValuesIn(kKeyCases), case_name<KeyCase>);

// The menu's rows: row 1 empty, the title in red on cyan, the entries in
// yellow on cyan, the prompt under the last entry; twenty entries fill rows
// 1 to 23.
TEST(MenuScreen, TwentyEntriesFillRowsOneTo23) {
  Session s = run_menu(20);
  ASSERT_TRUE(s.wait_for_text(trimmed(kMenuPrompt)));
  s.settle();
  EXPECT_EQ(s.row(1), "");
  EXPECT_EQ(s.cell(1, 1).bg, kCyan);
  EXPECT_EQ(s.row(2), " *** Menu ***");
  EXPECT_EQ(s.cell(2, 2), (test_support::ShownCell{U'*', kRed, kCyan, false}));
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(s.row(i + 2), entry_line(i));
    EXPECT_TRUE(plain(s.cell(3, i + 2))) << "entry " << i;
  }
  EXPECT_EQ(s.row(23), test_support::kMenuPromptShown);
  EXPECT_EQ(s.row(24), "");
  EXPECT_EQ(s.cursor(), (test_support::Cursor{16, 23}));
  s.type("\r5\r");
  EXPECT_EQ(s.wait_exit().status, 5);
  // The two line ends after the prompt.
  EXPECT_EQ(s.cursor(), (test_support::Cursor{1, 25}));
}

TEST(MenuScreen, EmptyMenuPromptUnderTitle) {
  Session s = run_menu(0);
  ASSERT_TRUE(s.wait_for_text(trimmed(kMenuPrompt)));
  s.settle();
  EXPECT_EQ(s.row(2), " *** Menu ***");
  EXPECT_EQ(s.row(3), test_support::kMenuPromptShown);
  s.type("0\r");
  EXPECT_EQ(s.wait_exit().status, 0);
}

// Only the entry's text carries the highlight; the rest of its row stays as
// it was cleared, white on cyan. The entry left behind is drawn plain again.
TEST(MenuScreen, HighlightCoversTheTextOnly) {
  Session s = run_menu(3);
  s.type("2");
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt + "2"));
  s.settle();
  const int length = static_cast<int>(entry_line(2).size());
  for (int column = 1; column <= length; ++column) {
    EXPECT_TRUE(highlighted(s.cell(column, 4))) << "column " << column;
  }
  EXPECT_EQ(s.cell(length + 1, 4).bg, kCyan);
  EXPECT_EQ(s.cell(80, 4).bg, kCyan);

  s.type("3");
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt + "3"));
  s.settle();
  for (int column = 1; column <= length; ++column) {
    EXPECT_TRUE(plain(s.cell(column, 4))) << "column " << column;
  }
  EXPECT_EQ(s.cell(80, 4).bg, kCyan);
  EXPECT_TRUE(highlighted(s.cell(1, 5)));
  s.type(kEnter);
  EXPECT_EQ(s.wait_exit().status, 3);
}

// NB outside 0..20 is the caller's mistake; the menu still reads nothing
// outside the record (entries past 20 show entry 1's text) and ends on
// Enter like any other menu. Run under the sanitizers this is the check.
struct OddNbCase {
  const char* name;
  int nb;
  std::vector<std::string> keys;
  int status;             // exit status: the result's low 8 bits
  const char* last_text;  // the last row that holds text at the end
};

const OddNbCase kOddNbCases[] = {
    // "+" leaves -5, which names no entry, so Enter waits for a digit.
    {"Negative", -5, {"+", kEnter, "1", kEnter}, 251, " Votre choix : -5"},
    // Entries 1 to 6 lie above the window once the screen has scrolled:
    // each is drawn at the cursor and its line end scrolls again, so the
    // echo lands on the row below the prompt.
    {"AboveTwenty", 30, {"2", "5", "-", kEnter}, 24, "               24"},
};

class MenuOddNb : public ::testing::TestWithParam<OddNbCase> {};

TEST_P(MenuOddNb, EndsWithoutReadingOutsideTheRecord) {
  const OddNbCase& c = GetParam();
  Session s = run_menu(c.nb);
  const int status = status_after(s, c.keys);
  EXPECT_EQ(status, c.status);
  // The echo, wherever scrolling left it.
  std::string last_text;
  for (const std::string& row : s.rows()) {
    if (!row.empty()) last_text = row;
  }
  EXPECT_EQ(last_text, c.last_text) << s.screen_text();
}

INSTANTIATE_TEST_SUITE_P(Records, MenuOddNb, ::testing::ValuesIn(kOddNbCases),
                         case_name<OddNbCase>);

// The drawing companions on their own: where each leaves the cursor (shown
// by a mark written right after the call), and the row rule cut to 8 bits.
struct CompanionCase {
  const char* name;
  bool highlight;
  int nb;
  int index;
  int prompt_row;
  test_support::Cursor mark;  // where the next output lands
};

const CompanionCase kCompanionCases[] = {
    // Row (10 - 1) - (3 - 2) = 8; the highlight writes no line end.
    {"HighlightNoLineEnd", true, 3, 2, 10, {13, 8}},
    // The plain redraw ends its line.
    {"PlainEndsLine", false, 3, 2, 10, {1, 9}},
    // Row 260 arrives as 4.
    {"RowCutToEightBits", true, 1, 1, 261, {13, 4}},
    // Row -18 arrives as 238, outside the window: the cursor stays at 5, 20
    // and the line is written there.
    {"RowOutsideWindow", true, 20, 1, 2, {17, 20}},
    // Indices that name no entry draw nothing.
    {"IndexZero", true, 3, 0, 10, {5, 20}},
    {"IndexAboveNb", false, 3, 4, 10, {5, 20}},
};

class MenuCompanions : public ::testing::TestWithParam<CompanionCase> {};

TEST_P(MenuCompanions, CursorAfterDrawing) {
  const CompanionCase& c = GetParam();
  Session s = Session::function([c] {
    tavrel::INITIALISER();
    const tavrel::TABMENU menu = make_menu(c.nb);
    tavrel::console::GOTOXY(5, 20);
    const auto index = static_cast<std::int16_t>(c.index);
    const auto row = static_cast<std::int16_t>(c.prompt_row);
    if (c.highlight) {
      tavrel::menu_detail::SURLIGNAGE(index, row, menu);
    } else {
      tavrel::menu_detail::DESURLIGNAGE(index, row, menu);
    }
    tavrel::console::write_text("#");
    return 0;
  });
  ASSERT_EQ(s.wait_exit().status, 0);
  EXPECT_EQ(s.cell(c.mark.column, c.mark.row).ch, U'#') << s.screen_text();
  // Nothing else was drawn for an index that names no entry.
  if (c.index < 1 || c.index > c.nb) {
    EXPECT_EQ(s.screen_text().find(')'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MenuCompanions, ::testing::ValuesIn(kCompanionCases),
                         case_name<CompanionCase>);

// ---- The room a menu needs --------------------------------------------------

struct RoomCase {
  const char* name;
  std::string title;
  std::vector<std::string> items;
  int width;
  int height;
  // NB when it is not the count of items: a record with a negative count
  // has no entry, and its "+" echoes the count itself.
  std::optional<std::int16_t> count = std::nullopt;
};

std::vector<std::string> numbered(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back("E" + std::to_string(i));
  return items;
}

std::vector<std::string> with_last(std::vector<std::string> items, std::string last) {
  items.push_back(std::move(last));
  return items;
}

// The widest line decides the width: the prompt with its echo, the title
// line, an entry line; and one column more, as the last one wraps.
const RoomCase kRoomCases[] = {
    {"NoEntries", "T", {}, 17, 3},  // " Votre choix : " and "0" or "1"
    {"OneEntry", "T", {"Un"}, 17, 4},
    {"TwentyEntries", "T", numbered(20), 18, 23},  // a two-digit echo
    {"FiftyCharacterTitle", std::string(50, 't'), {"Un"}, 60, 4},
    {"SeventyCharacterEntry", "T", with_last(numbered(11), std::string(70, 'x')), 77, 15},
    // No entry: the 3 rows the menu always takes, and room for the echo.
    {"NegativeCount", "T", {}, 18, 3, -5},
    {"MostNegativeCount", "T", {}, 22, 3, INT16_MIN},
};

class MenuRoom : public ::testing::TestWithParam<RoomCase> {};

// What the key waits saw: the cursor row and the title row.
int g_wait_row = 0;
std::string g_title_row;

void note_wait() {
  g_wait_row = tavrel::console::WHEREY();
  g_title_row = std::string(tavrel::console::screen_row(2).text());
}

// Runs the menu on the remembered screen alone, in a window of the given
// size, and chooses the entry with the widest echo: true when every line
// kept its own row, none wrapping and nothing scrolled away.
bool drawn_whole(const tavrel::TABMENU& menu, int width, int height) {
  tavrel::console::Options options;
  options.screen_only = true;
  options.width = width;
  options.height = height;
  options.before_key_wait = note_wait;
  tavrel::console::start(options);
  tavrel::console::give_keys(menu.NB > 0 ? std::to_string(menu.NB) + kEnter : "+5\r");
  g_wait_row = 0;
  tavrel::GERE_MENU(menu);
  tavrel::console::stop();
  return g_wait_row == std::max<int>(menu.NB, 0) + 3 &&
         g_title_row == " *** " + std::string(menu.TITRE.view()) + " ***";
}

TEST_P(MenuRoom, IsWhatTheMenuTakes) {
  const RoomCase& c = GetParam();
  tavrel::TABMENU menu;
  menu.TITRE = c.title;
  menu.NB = c.count.value_or(static_cast<std::int16_t>(c.items.size()));
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    menu.ITEM[static_cast<std::int16_t>(i + 1)] = c.items[i];
  }
  const tavrel::console::WindowSize room = tavrel::menu_room(menu);
  EXPECT_EQ(room.width, c.width);
  EXPECT_EQ(room.height, c.height);
  EXPECT_TRUE(drawn_whole(menu, room.width, room.height));
  EXPECT_FALSE(drawn_whole(menu, room.width - 1, room.height));
  EXPECT_FALSE(drawn_whole(menu, room.width, room.height - 1));
}

INSTANTIATE_TEST_SUITE_P(Menus, MenuRoom, ::testing::ValuesIn(kRoomCases), case_name<RoomCase>);

}  // namespace
