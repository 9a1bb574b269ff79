// Leaving a wait the C++ way: an exception thrown by the program's key
// filter or end-of-input hook comes out of the menu, the entry and the
// error line, and leaves the screen, the model and the key queue as they
// were, so that the program draws on or ends cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include <tavrel/console.hpp>
#include "ecran.hpp"
#include "harness/harness.hpp"
#include "support/menu_record.hpp"
#include "tavrel/tavrel.hpp"

namespace {

namespace console = tavrel::console;
using tavrel::console::kCyan;
using tavrel::console::kWhite;
using namespace test_support::keys;

// What the program throws to leave a wait.
struct Cancelled {};

console::KeyCodes cancel_on_escape(std::uint8_t code, std::uint8_t scan) {
  if (code == console::kKeyEscape) throw Cancelled{};
  if (code == console::kKeyExtended) return {2, {code, scan}};
  return {1, {code}};
}

// The waits of tavrel, each run until the program leaves it.
struct Wait {
  const char* name;
  void (*run)();
  const char* keys;  // typed before the Escape that leaves
  // What the screen shows afterwards, and where the cursor stands.
  int row;
  std::string_view text;
  int column;
};

void menu() {
  tavrel::GERE_MENU(test_support::menu_of("Menu", {"aa", "bb", "cc"}));
}

const Wait kWaits[] = {
    {"menu", menu, "2", 6, " Votre choix : 2", 17},
    {"entry", [] { tavrel::SAISIR_NOMBRE(); }, "12", 1, "12", 3},
    {"error line", [] { tavrel::CONTROLER_SAISIE(0, 5); }, "9\r", 2,
     "Le nombre doit \xEAtre compris entre 0 et 5", 41},
    {"message line", [] { tavrel::ECRIRE_MSG("Message"); }, "x", 1, "Message", 8},
};

class LeavingAWait : public ::testing::TestWithParam<Wait> {
 protected:
  void SetUp() override {
    console::Options options;
    options.screen_only = true;
    options.key_filter = cancel_on_escape;
    console::start(options);
    tavrel::INITIALISER();
  }
  void TearDown() override { console::stop(); }
};

TEST_P(LeavingAWait, LeavesTheScreenAsItWasAndTheNextDrawingLandsRight) {
  const Wait& w = GetParam();
  console::give_keys(w.keys);
  console::give_keys(kEscape);
  EXPECT_THROW(w.run(), Cancelled);

  EXPECT_EQ(console::screen_row(w.row).text(), w.text);
  EXPECT_EQ(console::WHEREY(), w.row);
  EXPECT_EQ(console::WHEREX(), w.column);
  // The program draws on at the cursor, in the working scheme.
  console::write_char('#');
  const console::ScreenCell marker = console::screen_cell(w.column, w.row);
  EXPECT_EQ(marker.ch, '#');
  EXPECT_EQ(marker.fg, kWhite);
  EXPECT_EQ(marker.bg, kCyan);
  // The keys and the decoder are as they were: the next wait works.
  console::end_line();
  console::give_keys("7\r");
  EXPECT_EQ(tavrel::SAISIR_NOMBRE(), "7");
}

INSTANTIATE_TEST_SUITE_P(Tavrel, LeavingAWait, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<Wait>& param) {
                           std::string name = param.param.name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

// The end-of-input hook may throw too, in place of ending the program.
TEST(LeavingAWait, AtTheEndOfInputThroughTheHook) {
  console::Options options;
  options.screen_only = true;
  options.end_of_input = [] { throw Cancelled{}; };
  console::start(options);
  console::give_keys("4");
  EXPECT_THROW(tavrel::SAISIR_NOMBRE(), Cancelled);
  EXPECT_EQ(console::screen_row(1).text(), "4");
  EXPECT_EQ(console::WHEREX(), 2);
  console::stop();
}

// On a terminal: the menu left by Escape, a line drawn under it that
// reaches the screen at once, an entry left when the input closes, and an
// end that gives the terminal back.
TEST(LeavingAWait, OnATerminalTheProgramDrawsOnAndEndsCleanly) {
  test_support::Session s = test_support::Session::raw_function([] {
    console::Options options;
    options.key_filter = cancel_on_escape;
    options.end_of_input = [] { throw Cancelled{}; };
    console::start(options);
    tavrel::INITIALISER();
    try {
      menu();
    } catch (const Cancelled&) {
      console::GOTOXY(1, 8);
      tavrel::ECRIRE_TIT("Menu left");
    }
    try {
      tavrel::SAISIR_NOMBRE();
    } catch (const Cancelled&) {
      tavrel::ECRIRE_PERSO(" input closed", kWhite, kCyan);
    }
    console::stop();
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text(test_support::kMenuPromptShown));
  s.type("2");
  ASSERT_TRUE(s.wait_for_text(test_support::kMenuPrompt + "2"));
  s.type(kEscape);
  ASSERT_TRUE(s.wait_for_text("Menu left"));
  EXPECT_EQ(s.row(8), "Menu left");
  EXPECT_EQ(s.cell(1, 8).fg, tavrel::console::kRed);
  EXPECT_EQ(s.row(6), test_support::kMenuPrompt + "2");
  EXPECT_EQ(s.cursor(), (test_support::Cursor{1, 9}));
  s.type("34");
  ASSERT_TRUE(s.wait_for_text("34"));
  s.close_input();
  ASSERT_TRUE(s.wait_for_text("34 input closed"));
  EXPECT_EQ(s.row(9), "34 input closed");
  ecran::expect_clean_exit(s);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

}  // namespace
