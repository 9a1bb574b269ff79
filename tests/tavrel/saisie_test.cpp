// The number entry and the bounded entry as the screen shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tavrel/console.hpp>
#include "ecran.hpp"
#include "harness/harness.hpp"
#include "tavrel/tavrel.hpp"

namespace {

using namespace ecran;
using test_support::ReportPipe;
using test_support::Session;
using namespace test_support::keys;

// A test name from a case's name: letters and digits kept, the rest "_".
constexpr auto case_name = [](const auto& param_info) {
  std::string name;
  for (char ch : std::string_view(param_info.param.name)) {
    const bool kept =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += kept ? ch : '_';
  }
  return name;
};

struct EntryCase {
  std::string name;
  std::vector<std::string> keys;  // each string one key
  std::string result;
  std::vector<std::string> rows;  // rows from 2 on as shown, marker included
};

std::string zeros(std::size_t n) {
  return std::string(n, '0');
}

std::vector<EntryCase> entry_cases() {
  const std::string m(1, kMarker);
  return {
      {"leading zeros shown, canonical text returned", {"0", "0", "7", kEnter}, "7", {"007", m}},
      {"zero alone", {"0", kEnter}, "0", {"0", m}},
      {"Backspace clears the last digit", {"4", "2", kBackspace, "3", kEnter}, "43", {"43", m}},
      {"keys that are no digit show nothing",
       {"x", "A", "f", "+", "-", " ", "\t", "$", "%", "\xC3\xA9", kCtrlC, "5", kEnter},
       "5",
       {"5", m}},
      {"Enter before any digit", {kEnter, kEnter, "9", kEnter}, "9", {"9", m}},
      {"too big is refused, old digits stay",
       {"2147483648", kEnter, "5", kEnter},
       "5",
       {"5147483648", m}},
      {"largest value accepted", {"2147483647", kEnter}, "2147483647", {"2147483647", m}},
      {"Backspace at column 1 clears the row",
       {"2147483648", kEnter, kBackspace, "6", kEnter},
       "6",
       {"6", m}},
      // The 80th digit wraps the cursor to column 1 of the next row.
      {"Backspace at column 1 still drops the last digit",
       {zeros(78) + "42", kBackspace, kEnter},
       "4",
       {zeros(78) + "42", m}},
      {"Backspace never leaves the row",
       {"1", "2", kBackspace, kBackspace, kBackspace, kBackspace, "8", kEnter},
       "8",
       {"8", m}},
      {"two-code keys handled code by code",
       {kUp, "\x1bn", kEscape + "b", "\x1bm", kEnter},
       "102",
       {"102", m}},
      // The buffer is a blank and 254 digits: a 255th digit is shown, not kept.
      {"254 digits are kept",
       {zeros(253) + "7", kEnter},
       "7",
       {zeros(80), m + zeros(79), zeros(80), zeros(13) + "7"}},
      {"a 255th digit is shown but not kept",
       {zeros(254) + "7", kEnter},
       "0",
       {zeros(80), m + zeros(79), zeros(80), zeros(14) + "7"}},
  };
}

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class EntryOnScreen : public testing::TestWithParam<EntryCase> {};

// What an entry run in a child left: the screen and the text it returned.
struct EntryRun {
  Session session;
  std::string result;
};

// Runs entry in a child with the prompt "Invite" on row 1, so the field
// starts at the beginning of row 2; types keys once the prompt shows (keys
// typed before would meet the line discipline) and waits for a clean exit.
// The child reports the result and writes a marker where the entry left the
// cursor.
EntryRun run_entry(std::function<tavrel::Texte()> entry, const std::vector<std::string>& keys) {
  ReportPipe pipe;
  const int fd = pipe.writer();
  Session s = Session::function([fd, entry] {
    tavrel::INITIALISER();
    tavrel::console::write_text("Invite");
    tavrel::console::end_line();
    const tavrel::Texte text = entry();
    ReportPipe::send(fd, text.view());
    tavrel::console::write_char(static_cast<std::uint8_t>(kMarker));
    return 0;
  });
  pipe.close_writer();
  EXPECT_TRUE(s.wait_for_text("Invite"));
  s.type_keys(keys);
  ecran::expect_clean_exit(s);
  std::string result = pipe.received();
  return {std::move(s), std::move(result)};
}

// The screen run_entry leaves: the prompt on row 1, then the given rows,
// then blank rows to the bottom.
void expect_rows_after_the_prompt(const Session& s, const std::vector<std::string>& rows) {
  EXPECT_EQ(s.row(1), "Invite");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(s.row(static_cast<int>(i) + 2), rows[i]) << "row " << i + 2;
  }
  for (std::size_t i = rows.size() + 2; i <= 25; ++i) EXPECT_EQ(s.row(static_cast<int>(i)), "");
}

TEST_P(EntryOnScreen, ShowsAndReturns) {
  const EntryCase& c = GetParam();
  const EntryRun run = run_entry([] { return tavrel::SAISIR_NOMBRE(); }, c.keys);
  const Session& s = run.session;

  EXPECT_EQ(run.result, c.result);
  expect_rows_after_the_prompt(s, c.rows);
  // The echo is in the colours current at the call.
  expect_text(s, 1, 2, c.rows[0], kWhite, kCyan);
}

// While the entry waits, the terminal's cursor stands where the next digit
// will go: after the digits typed, and back at the field start once a number
// has been refused.
TEST(EntryCursor, ShownWhereTheNextDigitGoes) {
  Session s = Session::function([] {
    tavrel::INITIALISER();
    tavrel::console::write_text("Invite");
    tavrel::console::end_line();
    tavrel::SAISIR_NOMBRE();
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("Invite"));
  s.type("12");
  ASSERT_TRUE(s.wait_for_text("12"));
  s.settle();
  EXPECT_EQ(s.cursor(), (test_support::Cursor{3, 2}));
  s.type("345678901\r");
  ASSERT_TRUE(s.wait_for_text("12345678901"));
  s.settle();
  EXPECT_EQ(s.cursor(), (test_support::Cursor{1, 2}));
  s.type("7\r");
  ecran::expect_clean_exit(s);
}

INSTANTIATE_TEST_SUITE_P(Keys, EntryOnScreen, testing::ValuesIn(entry_cases()), case_name);

// The text entry's keys, typed on a UTF-8 terminal: what shows, what comes
// back, and where the cursor was left (the marker).
struct TextCase {
  std::string name;
  std::int16_t max_length;
  std::vector<std::string> keys;  // each string one key, UTF-8
  std::string result;             // Latin-1
  std::vector<std::string> rows;  // rows from 2 on as shown (UTF-8), marker included
};

std::vector<TextCase> text_cases() {
  const std::string m(1, kMarker);
  const std::string x80(80, 'x');
  return {
      {"letters digits and signs",
       20,
       {"N", "o", "m", " ", "4", "2", "-", "+", "!", kEnter},
       "Nom 42-+!",
       {"Nom 42-+!", m}},
      {"Latin-1 letters",
       10,
       {"\xC3\xA9", "t", "\xC3\xA9", " ", "\xC2\xBD", kEnter},
       "\xE9t\xE9 \xBD",
       {"\xC3\xA9t\xC3\xA9 \xC2\xBD", m}},
      {"Backspace takes the last character back",
       10,
       {"a", "b", kBackspace, "c", kEnter},
       "ac",
       {"ac", m}},
      {"Backspace on an empty field", 10, {kBackspace, kBackspace, "z", kEnter}, "z", {"z", m}},
      {"the field holds max_length characters",
       3,
       {"a", "b", "c", "d", "e", kBackspace, "f", kEnter},
       "abf",
       {"abf", m}},
      {"a max_length below 1 is 1", 0, {"a", "b", kEnter}, "a", {"a", m}},
      {"a max_length above 255 is 255",
       300,
       {std::string(256, 'k'), kEnter},
       std::string(255, 'k'),
       {std::string(80, 'k'), m + std::string(79, 'k'), std::string(80, 'k'),
        std::string(15, 'k')}},
      {"Enter on an empty field reads on",
       5,
       {kEnter, "a", kBackspace, kEnter, "q", kEnter},
       "q",
       {"q", m}},
      {"control keys type nothing",
       10,
       {"\t", kCtrlC, "\x01", kBackspace, "\xC2\x80", "\xC2\x9F", "u", kEnter},
       "u",
       {"u", m}},
      // Up's second code is 72, "H"; Alt+X's is 45, "-"; F5's 63, "?".
      {"keys without a character type nothing",
       10,
       {kUp, "\x1bx", "\x1b[15~", "v", kEnter},
       "v",
       {"v", m}},
      {"a field that wraps ends the line from its start",
       90,
       {x80 + "yy", kEnter},
       x80 + "yy",
       {x80, m + "y"}},
      // The second Backspace, at column 1, drops an x that stays shown.
      {"Backspace at column 1 stays on its row",
       90,
       {x80 + "y", kBackspace, kBackspace, kEnter},
       std::string(79, 'x'),
       {x80, m}},
  };
}

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class TextEntryOnScreen : public testing::TestWithParam<TextCase> {};

TEST_P(TextEntryOnScreen, ShowsAndReturns) {
  const TextCase& c = GetParam();
  const std::int16_t max_length = c.max_length;
  const EntryRun run = run_entry([max_length] { return tavrel::SAISIR_TEXTE(max_length); }, c.keys);
  const Session& s = run.session;

  EXPECT_EQ(run.result, c.result);
  expect_rows_after_the_prompt(s, c.rows);
  // The echo is in the colours current at the call.
  EXPECT_EQ(s.cell(1, 2).fg, kWhite);
  EXPECT_EQ(s.cell(1, 2).bg, kCyan);
}

INSTANTIATE_TEST_SUITE_P(Keys, TextEntryOnScreen, testing::ValuesIn(text_cases()), case_name);

struct BoundCase {
  const char* name;
  std::int32_t min;
  std::int32_t max;
  std::vector<std::string> keys;
  std::string result;
  std::string refused;  // the refused entry's row, or empty when none
  std::string message;  // the error line, Latin-1
};

const std::string kMessage = "Le nombre doit \xEAtre compris entre ";

const BoundCase kBoundCases[] = {
    {"lower bound", 0, 1000, {"0", kEnter}, "0", "", ""},
    {"upper bound", 0, 1000, {"1", "0", "0", "0", kEnter}, "1000", "", ""},
    // A digit typed while the error line waits is neither shown nor kept.
    {"above the upper bound",
     0,
     1000,
     {"1", "0", "0", "1", kEnter, "4", kEnter, "7", kEnter},
     "7",
     "1001",
     kMessage + "0 et 1000"},
    {"bounds 0 and 1", 0, 1, {"2", kEnter, kEnter, "1", kEnter}, "1", "2", kMessage + "0 et 1"},
    {"negative lower bound",
     -5,
     5,
     {"6", kEnter, kEnter, "5", kEnter},
     "5",
     "6",
     kMessage + "-5 et 5"},
    {"below the lower bound",
     10,
     20,
     {"9", kEnter, kEnter, "1", "5", kEnter},
     "15",
     "9",
     kMessage + "10 et 20"},
};

TEST(ControlerSaisie, RefusesOutOfBoundsWithTheErrorLine) {
  for (const BoundCase& c : kBoundCases) {
    SCOPED_TRACE(c.name);
    const std::int32_t min = c.min;
    const std::int32_t max = c.max;
    const EntryRun run =
        run_entry([min, max] { return tavrel::CONTROLER_SAISIE(min, max); }, c.keys);
    const Session& s = run.session;

    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(s.row(1), "Invite");
    int row = 2;
    if (!c.refused.empty()) {
      EXPECT_EQ(s.row(row++), c.refused);
      // The error line in yellow on red, the rest of its row cleared in red;
      // the next entry on the row under it, back in the scheme.
      EXPECT_EQ(s.row(row), test_support::latin1_to_utf8(c.message));
      expect_text(s, 1, row, c.message, 14, 4);
      expect_blank(s, row, static_cast<int>(c.message.size()) + 1, kColumns, 4);
      ++row;
    }
    EXPECT_EQ(s.row(row), c.result);
    expect_text(s, 1, row, c.result, kWhite, kCyan);
    EXPECT_EQ(s.row(row + 1), std::string(1, kMarker));
    EXPECT_EQ(s.row(row + 2), "");
  }
}

}  // namespace
