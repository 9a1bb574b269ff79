// The colour scheme and the line writers as the screen shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <tavrel/console.hpp>
#include "ecran.hpp"
#include "harness/harness.hpp"
#include "tavrel/tavrel.hpp"

namespace {

using namespace ecran;
using namespace std::chrono_literals;
using tavrel::Texte;
using test_support::Cursor;
using test_support::Session;
using namespace test_support::keys;

// A row of dots in light grey on black, so that what a writer clears and
// what it leaves shows.
void fill_row(std::uint8_t row) {
  tavrel::INI_COUL(7, 0);
  tavrel::console::GOTOXY(1, row);
  tavrel::console::write_text(std::string(kColumns, '.'));
}

struct Writer {
  const char* name;
  void (*write)(Texte);
  int fg;
  int bg;
  bool clears;    // clears the rest of the row before the text
  bool line_end;  // ends the line
  bool waits;     // waits for Enter
};

const Writer kWriters[] = {
    {"TIT", [](Texte t) { tavrel::ECRIRE_TIT(t); }, 4, 3, true, true, false},
    {"MEN", [](Texte t) { tavrel::ECRIRE_MEN(t); }, 14, 3, true, true, false},
    {"ERR", [](Texte t) { tavrel::ECRIRE_ERR(t); }, 14, 4, true, true, true},
    {"MSG", [](Texte t) { tavrel::ECRIRE_MSG(t); }, 14, 1, true, true, true},
    {"PERSO", [](Texte t) { tavrel::ECRIRE_PERSO(t, 10, 5); }, 10, 5, false, false, false},
};

std::string long_text() {
  std::string text;
  for (int i = 0; i < 255; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

struct Sample {
  const char* name;
  std::string text;
};

const Sample kSamples[] = {
    {"Latin1", "D\xE9j\xE0 vu"},
    {"Empty", ""},
    {"Longest", long_text()},
};

// Names in failure reports instead of the bytes of the records.
void PrintTo(const Writer& w, std::ostream* os) {
  *os << w.name;
}
void PrintTo(const Sample& t, std::ostream* os) {
  *os << t.name;
}

class WriterOnScreen : public testing::TestWithParam<std::tuple<Writer, Sample>> {};

// Each writer from column 5 of a filled row, called in colours that are
// neither its own nor the scheme's, then a marker where it left the cursor.
TEST_P(WriterOnScreen, ColoursClearingCursorAndLineEnd) {
  const auto& [w, sample] = GetParam();
  const std::string text = sample.text;
  constexpr int kStart = 5;
  constexpr int kRow = 2;
  const auto write = w.write;

  Session s = Session::function([write, text] {
    tavrel::INITIALISER();
    fill_row(kRow);
    tavrel::INI_COUL(12, 2);
    tavrel::console::GOTOXY(kStart, kRow);
    write(Texte(text));
    tavrel::console::write_char(static_cast<std::uint8_t>(kMarker));
    return 0;
  });

  if (w.waits) {
    // Keys typed before the console has the terminal would meet the line
    // discipline; the filled row shows that it has.
    ASSERT_TRUE(s.wait_for_text("...."));
    // Keys other than Enter, a two-code arrow key among them, do not end
    // the wait and echo nothing.
    s.type_keys({"x", "9", kBackspace, kUp, " "});
    s.settle();
    EXPECT_EQ(s.screen_text().find(kMarker), std::string::npos) << "the wait ended before Enter";
    s.type(kEnter);
  }
  ecran::expect_clean_exit(s);

  // Left of the text the row is untouched.
  expect_text(s, 1, kRow, std::string(kStart - 1, '.'), 7, 0);
  expect_text(s, kStart, kRow, text, w.fg, w.bg);

  const Cursor after = ecran::position_of(kStart, kRow, text.size(), kColumns);
  // What is left of the first row behind the text: cleared in the writer's
  // colours before the text, or untouched.
  if (after.row == kRow) {
    if (w.clears) {
      expect_blank(s, kRow, after.column + (w.line_end ? 0 : 1), kColumns, w.bg);
    } else {
      expect_text(s, after.column + 1, kRow,
                  std::string(static_cast<std::size_t>(kColumns - after.column), '.'), 7, 0);
    }
  } else {
    // A wrapped text: the rest of its last row is the scheme's blank, or
    // cleared in the writer's colours by the keys of the Enter wait.
    const int from = after.column + (w.line_end ? 0 : 1);
    expect_blank(s, after.row, from, kColumns, w.waits ? w.bg : kCyan);
  }

  const Cursor marker = w.line_end ? Cursor{1, after.row + 1} : after;
  expect_marker(s, marker, kWhite, kCyan);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterOnScreen,
                         testing::Combine(testing::ValuesIn(kWriters), testing::ValuesIn(kSamples)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "_" +
                                  std::get<1>(param_info.param).name;
                         });

TEST(Scheme, InitialiserPaintsTheWholeScreenWhiteOnCyan) {
  Session s = Session::function([] {
    tavrel::INI_COUL(10, 5);
    tavrel::console::write_text("avant");
    tavrel::INITIALISER();
    tavrel::console::write_char(static_cast<std::uint8_t>(kMarker));
    return 0;
  });
  ecran::expect_clean_exit(s);
  expect_marker(s, {1, 1}, kWhite, kCyan);
  expect_blank(s, 1, 2, kColumns, kCyan);
  for (int row = 2; row <= 25; ++row) expect_blank(s, row, 1, kColumns, kCyan);
}

TEST(Scheme, RestaurerClearsInWhiteOnBlackAndAWriterBringsTheSchemeBack) {
  Session s = Session::function([] {
    tavrel::INITIALISER();
    tavrel::console::write_text("avant");
    tavrel::RESTAURER();
    tavrel::ECRIRE_MEN("Menu");
    tavrel::console::write_char(static_cast<std::uint8_t>(kMarker));
    return 0;
  });
  ecran::expect_clean_exit(s);
  expect_text(s, 1, 1, "Menu", 14, kCyan);
  expect_blank(s, 1, 5, kColumns, kCyan);
  expect_marker(s, {1, 2}, kWhite, kCyan);
  expect_blank(s, 2, 2, kColumns, 0);
  for (int row = 3; row <= 25; ++row) expect_blank(s, row, 1, kColumns, 0);
}

// Colour values reach the console cut to their low 8 bits: a foreground
// above 15 blinks, a background counts modulo 8.
TEST(Scheme, ColourValuesAreCutToEightBits) {
  struct Case {
    std::int16_t fg;
    std::int16_t bg;
    int shown_fg;
    int shown_bg;
    bool blink;
  };
  constexpr Case kCases[] = {
      {256, 256, 0, 0, false},   {-1, -1, 15, 7, true}, {271, 259, 15, 3, false},
      {-252, -255, 4, 1, false}, {30, 14, 14, 6, true}, {-32768, 32767, 0, 7, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "colours " << c.fg << " on " << c.bg);
    Session s = Session::function([c] {
      tavrel::INITIALISER();
      tavrel::ECRIRE_PERSO("Z", c.fg, c.bg);
      tavrel::console::write_char(static_cast<std::uint8_t>(kMarker));
      tavrel::INI_COUL(c.fg, c.bg);
      tavrel::console::write_char('Y');
      return 0;
    });
    ecran::expect_clean_exit(s);
    for (int column : {1, 3}) {
      const test_support::ShownCell cell = s.cell(column, 1);
      EXPECT_EQ(cell.fg, c.shown_fg) << "column " << column;
      EXPECT_EQ(cell.bg, c.shown_bg) << "column " << column;
      EXPECT_EQ(cell.blink, c.blink) << "column " << column;
    }
    expect_marker(s, {2, 1}, kWhite, kCyan);
  }
}

// FINIR_LIGNE from column 10 of a filled row, in colours of the caller's:
// each key other than Enter clears from the cursor in those colours, Enter
// alone clears nothing, and the line end keeps the colours.
TEST(FinirLigne, KeysOtherThanEnterClearFromTheCursor) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // typed before Enter
    bool cleared;
  };
  const Case kCases[] = {
      {"Enter alone", {}, false},
      {"a letter", {"a"}, true},
      {"a digit and Backspace", {"5", kBackspace}, true},
      {"an arrow key, two codes", {kUp}, true},
      {"control keys", {kCtrlC, "\x09"}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Session s = Session::function([] {
      tavrel::INITIALISER();
      fill_row(2);
      tavrel::INI_COUL(14, 1);
      tavrel::console::GOTOXY(10, 2);
      tavrel::FINIR_LIGNE();
      tavrel::console::write_char(static_cast<std::uint8_t>(kMarker));
      return 0;
    });
    ASSERT_TRUE(s.wait_for_text("...."));
    if (!c.keys.empty()) {
      s.type_keys(c.keys);
      s.settle();
      EXPECT_EQ(s.screen_text().find(kMarker), std::string::npos) << "the wait ended before Enter";
    }
    s.type(kEnter);
    ecran::expect_clean_exit(s);
    expect_text(s, 1, 2, std::string(9, '.'), 7, 0);
    if (c.cleared) {
      expect_blank(s, 2, 10, kColumns, 1);
    } else {
      expect_text(s, 10, 2, std::string(kColumns - 9, '.'), 7, 0);
    }
    expect_marker(s, {1, 3}, 14, 1);
  }
}

// The writes below that take more than one call.
void text_and_line_end() {
  tavrel::console::write_text("a");
  tavrel::console::end_line();
}
void clear_in_blue() {
  tavrel::console::TEXTBACKGROUND(1);
  tavrel::console::CLRSCR();
}
void bottom_row_cleared_in_red() {
  tavrel::console::GOTOXY(1, 25);
  tavrel::console::TEXTBACKGROUND(4);
  tavrel::console::CLREOL();
}
void text_then_finir_ligne() {
  tavrel::console::write_text("fin");
  tavrel::FINIR_LIGNE();
}
void batch_of_two_texts() {
  const tavrel::console::Batch batch;
  tavrel::console::write_text("un ");
  tavrel::console::write_text("deux");
}

// What a program writes is on the screen while it then sleeps or computes,
// with no key wait or other operation after it: each console operation that
// writes, each line writer (those that wait for Enter: their line end after
// it), and a Batch of the program's once it ends.
TEST(ShownAtOnce, EachWriteIsOnTheScreenWhileTheProgramSleeps) {
  struct Case {
    const char* name;
    const char* text;  // on the screen, or "" for none
    const char* keys;  // typed once the text shows
    Cursor cursor;     // where the cursor is then ({0, 0}: not checked)
    int bg_at_80_25;   // the background of the bottom right cell
    void (*write)();
  };
  const Case kCases[] = {
      {"text",
       "Patientez...",
       "",
       {13, 1},
       -1,
       [] { tavrel::console::write_text("Patientez..."); }},
      {"number", "-1234", "", {6, 1}, -1, [] { tavrel::console::write_int(-1234); }},
      {"character", "x", "", {2, 1}, -1, [] { tavrel::console::write_char('x'); }},
      {"line end", "a", "", {1, 2}, -1, text_and_line_end},
      {"CLRSCR", "", "", {1, 1}, 1, clear_in_blue},
      {"CLREOL", "", "", {0, 0}, 4, bottom_row_cleared_in_red},
      {"INITIALISER", "", "", {1, 1}, kCyan, [] { tavrel::INITIALISER(); }},
      {"RESTAURER", "", "", {1, 1}, 0, [] { tavrel::RESTAURER(); }},
      {"ECRIRE_TIT", "Titre", "", {1, 2}, -1, [] { tavrel::ECRIRE_TIT("Titre"); }},
      {"ECRIRE_MEN", "Menu", "", {1, 2}, -1, [] { tavrel::ECRIRE_MEN("Menu"); }},
      {"ECRIRE_PERSO", "Perso", "", {6, 1}, -1, [] { tavrel::ECRIRE_PERSO("Perso", 10, 5); }},
      {"ECRIRE_ERR", "Erreur", "\r", {1, 2}, -1, [] { tavrel::ECRIRE_ERR("Erreur"); }},
      {"ECRIRE_MSG", "Message", "\r", {1, 2}, -1, [] { tavrel::ECRIRE_MSG("Message"); }},
      {"FINIR_LIGNE", "fin", "\r", {1, 2}, -1, text_then_finir_ligne},
      {"the program's Batch", "un deux", "", {8, 1}, -1, batch_of_two_texts},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test_support::ReportPipe wake;
    Session s = Session::function([&] {
      c.write();
      // Sleeps until the test wakes it, at most a minute: the test's waits
      // below, however slow the machine, end well before.
      wake.receive(1, 60000);
      return 0;
    });
    // A failed wait reports itself; the next case runs all the same.
    if (*c.text != '\0' && !s.wait_for_text(c.text, 20s)) continue;
    if (*c.keys != '\0') s.type(c.keys);
    // Read until the screen shows it, however the output comes, at most
    // 20 s.
    const auto is_shown = [&] {
      return (c.cursor.column == 0 || s.cursor() == c.cursor) && s.cell(80, 25).bg == c.bg_at_80_25;
    };
    bool shown = is_shown();
    for (int i = 0; i < 2000 && !shown; ++i) {
      s.read_for(10ms);
      shown = is_shown();
    }
    EXPECT_TRUE(shown) << "cursor " << s.cursor().column << "," << s.cursor().row
                       << ", background at 80,25: " << s.cell(80, 25).bg;
    wake.send({1});
    ecran::expect_clean_exit(s);
  }
}

}  // namespace
