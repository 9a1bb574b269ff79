// The waits with limits: each form times out at its deadline (exactly, on
// the screen-only console's virtual clock; not before it, on a terminal),
// is cancelled by its cancel key, gives its value, and leaves the screen,
// the cursor, the colours and the keys after it so that the next drawing
// and the next wait land right; in-process and on a pty.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include <tavrel/console.hpp>
#include "ecran.hpp"
#include "harness/harness.hpp"
#include "tavrel/tavrel.hpp"

namespace {

namespace console = tavrel::console;
using tavrel::Waited;
using tavrel::WaitEnd;
using tavrel::WaitLimits;
using namespace test_support::keys;

// A form's end and its value as text ("Enter" for the Enter waits).
struct Result {
  WaitEnd end;
  std::string value;
};

Result of(const Waited<tavrel::Texte>& w) {
  return {w.end, std::string(w.value.view())};
}
Result of(const Waited<bool>& w) {
  return {w.end, w.value ? "Enter" : ""};
}

struct Form {
  const char* name;
  Result (*run)(WaitLimits limits);
  // Where the cursor waits before any key, on row 1.
  int idle_column;
  // Keys typed before the time-out or the cancel, and what they leave: the
  // row and its text, the cursor's column on it.
  const char* typed;
  int row;
  std::string_view text;
  int column;
  // Keys that give the value, the value, and the cursor after it.
  const char* value_keys;
  const char* value;
  int value_column;
  int value_row;
};

const std::string_view kError = "Le nombre doit \xEAtre compris entre 0 et 5";

const Form kForms[] = {
    {"entry", [](WaitLimits l) { return of(tavrel::SAISIR_NOMBRE(l)); }, 1, "12", 1, "12", 3,
     "007\r", "7", 1, 2},
    {"bounded entry", [](WaitLimits l) { return of(tavrel::CONTROLER_SAISIE(0, 5, l)); }, 1, "3", 1,
     "3", 2, "9\r\r4\r", "4", 1, 4},
    {"bounded entry's error line",
     [](WaitLimits l) { return of(tavrel::CONTROLER_SAISIE(0, 5, l)); }, 1, "9\rx", 2, kError, 41,
     "9\rx\r5\r", "5", 1, 4},
    {"text entry", [](WaitLimits l) { return of(tavrel::SAISIR_TEXTE(10, l)); }, 1, "ab", 1, "ab",
     3, "Jos\xE9\r", "Jos\xE9", 1, 2},
    {"Enter wait",
     [](WaitLimits l) {
       console::write_text("Fin");
       return of(tavrel::FINIR_LIGNE(l));
     },
     4, "x", 1, "Fin", 4, "x\r", "Enter", 1, 2},
    {"error line", [](WaitLimits l) { return of(tavrel::ECRIRE_ERR("Erreur", l)); }, 7, "x", 1,
     "Erreur", 7, "\r", "Enter", 1, 2},
    {"message line", [](WaitLimits l) { return of(tavrel::ECRIRE_MSG("Message", l)); }, 8, "yz", 1,
     "Message", 8, "\r", "Enter", 1, 2},
};

void PrintTo(const Form& f, std::ostream* os) {
  *os << f.name;
}

class Limits : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    console::Options options;
    options.screen_only = true;
    console::start(options);
    tavrel::INITIALISER();
  }
  void TearDown() override { console::stop(); }

  // The program draws on at the cursor, in the working scheme, and its
  // next wait reads the keys that came after the end.
  static void expect_next_drawing_at(int column, int row) {
    EXPECT_EQ(console::WHEREX(), column);
    EXPECT_EQ(console::WHEREY(), row);
    console::write_char('#');
    const console::ScreenCell marker = console::screen_cell(column, row);
    EXPECT_EQ(marker.ch, '#');
    EXPECT_EQ(marker.fg, console::kWhite);
    EXPECT_EQ(marker.bg, console::kCyan);
    console::end_line();
    EXPECT_EQ(tavrel::SAISIR_TEXTE(20), "next");
  }
};

TEST_P(Limits, TimesOutAtExactlyItsDeadline) {
  const Form& f = GetParam();
  console::give_keys(f.typed);
  const std::int64_t deadline = console::clock_ms() + 1500;
  const Result r = f.run({deadline, kEscape});
  EXPECT_EQ(r.end, WaitEnd::timed_out);
  EXPECT_EQ(r.value, "");
  EXPECT_EQ(console::clock_ms(), deadline);
  EXPECT_EQ(console::screen_row(f.row).text(), f.text);
  console::give_keys("next\r");
  expect_next_drawing_at(f.column, f.row);
}

TEST_P(Limits, IsCancelledByItsKeyAndLeavesTheKeysAfterIt) {
  const Form& f = GetParam();
  console::give_keys(f.typed);
  console::give_keys(kCtrlC + "next\r");  // Ctrl+C
  const Result r = f.run({WaitLimits::kNoDeadline, "\x1b\x03"});
  EXPECT_EQ(r.end, WaitEnd::cancelled);
  EXPECT_EQ(r.value, "");
  EXPECT_EQ(console::clock_ms(), 0);
  EXPECT_EQ(console::screen_row(f.row).text(), f.text);
  expect_next_drawing_at(f.column, f.row);
}

TEST_P(Limits, GivesItsValueBeforeTheDeadline) {
  const Form& f = GetParam();
  console::give_keys(f.value_keys);
  console::give_keys("next\r");
  const Result r = f.run({console::clock_ms() + 1500, kEscape});
  EXPECT_EQ(r.end, WaitEnd::value);
  EXPECT_EQ(r.value, f.value);
  EXPECT_EQ(console::clock_ms(), 0);  // the keys were there: no time passed
  expect_next_drawing_at(f.value_column, f.value_row);
}

// A deadline already past ends the wait before any key: the keys stay.
TEST_P(Limits, ADeadlineAlreadyPastTakesNoKey) {
  const Form& f = GetParam();
  console::DELAY(500);
  console::give_keys(f.value_keys);
  const Result r = f.run({console::clock_ms(), ""});
  EXPECT_EQ(r.end, WaitEnd::timed_out);
  EXPECT_EQ(console::clock_ms(), 500);
  const Result again = f.run({});
  EXPECT_EQ(again.end, WaitEnd::value);
  EXPECT_EQ(again.value, f.value);
}

// On a terminal, the real clock: the three ends one after the other, each
// followed by a marker that must land where the wait left the cursor, in
// the working scheme.
constexpr int kCancelRow = 8;  // the rounds start on rows 1, 8 and 15
constexpr int kValueRow = 15;

TEST_P(Limits, OnATerminalEachEndLeavesTheNextDrawingRight) {
  console::stop();  // the child starts its own on the pty
  const Form& f = GetParam();
  test_support::ReportPipe pipe;
  const int fd = pipe.writer();
  const auto run = f.run;
  test_support::Session s = test_support::Session::function([fd, run] {
    tavrel::INITIALISER();
    std::string report;
    const std::int64_t deadline = console::clock_ms() + 200;
    Result r = run({deadline, kEscape});
    report += r.end == WaitEnd::timed_out && console::clock_ms() >= deadline ? "T" : "t";
    console::write_char('#');
    console::GOTOXY(1, kCancelRow - 1);
    console::write_text("cancel");
    console::GOTOXY(1, kCancelRow);
    r = run({WaitLimits::kNoDeadline, kEscape});
    report += r.end == WaitEnd::cancelled ? "C" : "c";
    console::write_char('#');
    console::GOTOXY(1, kValueRow - 1);
    console::write_text("value");
    console::GOTOXY(1, kValueRow);
    r = run({console::clock_ms() + 60000, kEscape});
    report += r.end == WaitEnd::value ? "V" + r.value : "v";
    console::write_char('#');
    test_support::ReportPipe::send(fd, report);
    return 0;
  });
  pipe.close_writer();
  ASSERT_TRUE(s.wait_for_text("cancel"));
  s.type(test_support::latin1_to_utf8(f.typed));
  ASSERT_TRUE(s.wait_for_text(test_support::latin1_to_utf8(f.text)));
  s.type(kEscape);
  ASSERT_TRUE(s.wait_for_text("value"));
  s.type(test_support::latin1_to_utf8(f.value_keys));  // a UTF-8 terminal
  ecran::expect_clean_exit(s);
  EXPECT_EQ(pipe.received(), std::string("TCV") + f.value);

  ecran::expect_marker(s, {f.idle_column, 1}, console::kWhite, console::kCyan);
  EXPECT_EQ(s.row(kCancelRow - 1 + f.row).substr(0, f.text.size()),
            test_support::latin1_to_utf8(f.text).substr(0, f.text.size()));
  ecran::expect_marker(s, {f.column, kCancelRow - 1 + f.row}, console::kWhite, console::kCyan);
  ecran::expect_marker(s, {f.value_column, kValueRow - 1 + f.value_row}, console::kWhite,
                       console::kCyan);
}

INSTANTIATE_TEST_SUITE_P(Tavrel, Limits, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& param) {
                           std::string name = param.param.name;
                           for (char& c : name) {
                             if (c == ' ' || c == '\'') c = '_';
                           }
                           return name;
                         });

class LimitKeys : public Limits {};

// A code 0 among the cancel keys cancels on a key without a character, and
// its scan code goes with it (Up's is 72, an "H" for the text entry).
TEST_F(LimitKeys, AKeyWithoutACharacterCancelsWhole) {
  console::give_keys(
      "12\x1b[A"
      "next\r");
  const Waited<tavrel::Texte> r = tavrel::SAISIR_NOMBRE({WaitLimits::kNoDeadline, {"\0", 1}});
  EXPECT_EQ(r.end, WaitEnd::cancelled);
  expect_next_drawing_at(3, 1);
}

// Only first codes cancel: Up's second code 72 is no "H", and types nothing
// in the text entry.
TEST_F(LimitKeys, ASecondCodeNeverCancels) {
  console::give_keys(
      "a\x1b[Ab\r"
      "cH");
  const WaitLimits on_h{WaitLimits::kNoDeadline, "H"};
  const Waited<tavrel::Texte> typed = tavrel::SAISIR_TEXTE(10, on_h);
  EXPECT_EQ(typed.end, WaitEnd::value);
  EXPECT_EQ(typed.value, "ab");
  EXPECT_EQ(tavrel::SAISIR_TEXTE(10, on_h).end, WaitEnd::cancelled);
  EXPECT_EQ(console::screen_row(2).text(), "c");
}

// The deadline holds for the whole bounded entry: one entry refused, the
// error line's Enter, then the time-out in the second entry.
TEST_F(LimitKeys, OneDeadlineForTheWholeBoundedEntry) {
  console::give_keys("9\r");
  console::DELAY(100);
  const std::int64_t deadline = console::clock_ms() + 800;
  console::give_keys("\r2");
  EXPECT_EQ(tavrel::CONTROLER_SAISIE(0, 5, {deadline, ""}).end, WaitEnd::timed_out);
  EXPECT_EQ(console::clock_ms(), deadline);
  EXPECT_EQ(console::screen_row(3).text(), "2");
}

// The forms without limits are the forms with the default limits: no
// deadline, no cancel key, Ctrl+C a key like any other.
TEST_F(LimitKeys, TheDefaultLimitsWaitForEverAndCancelOnNoKey) {
  console::give_keys(kCtrlC + "4\x03\r");
  const Waited<tavrel::Texte> r = tavrel::SAISIR_NOMBRE(WaitLimits{});
  EXPECT_EQ(r.end, WaitEnd::value);
  EXPECT_EQ(r.value, "4");
  EXPECT_EQ(console::clock_ms(), 0);
}

}  // namespace

namespace {

// The consumer built with -fno-exceptions, on a terminal: its entry times
// out on the real clock, Esc cancels its text entry, Enter ends its message.
TEST(LimitsWithoutExceptions, OnATerminal) {
  test_support::Session s = test_support::Session::program(
      test_support::built_program("tavrel_no_exceptions"), {"terminal"});
  ASSERT_TRUE(s.wait_for_text("Texte ?"));
  s.type("ab\x1b");
  ASSERT_TRUE(s.wait_for_text("Fin ?"));
  s.type(kEnter);
  ecran::expect_clean_exit(s);
  EXPECT_EQ(s.row(1), "Nombre ?");
  EXPECT_EQ(s.row(3), "Texte ?");
  EXPECT_EQ(s.row(4), "ab");
  EXPECT_EQ(s.row(5), "Fin ?");
  EXPECT_EQ(s.row(6), "bien");
}

}  // namespace
