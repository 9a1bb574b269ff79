// Scripted games played in-process on a pty with a fixed clock, so the
// secret number is known: every key of a script is typed ahead in one write,
// then the whole screen is compared with what the player must see.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <tavrel/tavrel.hpp>
#include "game_screen.hpp"
#include "harness.hpp"
#include "hasard.hpp"
#include "jeu.hpp"

namespace {

using test_support::guess_prompt;
using test_support::latin1_to_utf8;
using namespace test_support::keys;

// The fixed clock of the games; set before the session forks.
std::int64_t fixed_seconds = 0;

int secret_for(std::int64_t seconds) {
  quorvane::Generator g = quorvane::seeded(static_cast<std::uint64_t>(seconds));
  return static_cast<int>(quorvane::draw_below(g, 1000));
}

// A second whose secret lies strictly between 200 and 500, so that the
// scripts' fixed guesses 0, 100, 200, 500, 600 ... 1000 are all wrong and
// on a known side.
std::int64_t convenient_second() {
  std::int64_t t = 1766364000;
  while (secret_for(t) <= 200 || secret_for(t) >= 500) ++t;
  return t;
}

enum Hint { kAbove, kBelow };

// What is typed and what must be on the screen, built step by step.
struct Script {
  std::string keys;
  std::vector<std::string> rows;
  std::set<int> error_rows;  // 1-based rows that hold an error line

  Script& first_prompt() {
    rows.push_back(guess_prompt(0, 1000));
    return *this;
  }
  // A wrong guess: the entry, three empty lines, the hint and the next
  // prompt on one line with the range shown after the guess.
  Script& wrong(int guess, Hint hint, int low, int high) {
    type_number(guess);
    rows.insert(rows.end(), {"", "", ""});
    rows.push_back(hint_text(hint) + guess_prompt(low, high));
    return *this;
  }
  // The tenth wrong guess: the loss message takes the prompt's place.
  Script& lose(int guess, Hint hint, int secret) {
    type_number(guess);
    rows.insert(rows.end(), {"", "", ""});
    rows.push_back(hint_text(hint) +
                   latin1_to_utf8("Dommage ! Le chiffre \xE0 trouv\xE9 \xE9tait : ") +
                   std::to_string(secret));
    return *this;
  }
  Script& win(int secret, int guesses) {
    type_number(secret);
    rows.push_back(latin1_to_utf8("Bravo QUORVANE !!! vous avez trouv\xE9 le chiffre : ") +
                   std::to_string(secret) + " en " + std::to_string(guesses) + " tentatives.");
    return *this;
  }
  // A number outside min..max: the entry, then the error line, waited out
  // with Enter; the next entry comes on the line below it.
  Script& refused(int number, int min, int max) {
    type_number(number);
    keys += kEnter;
    rows.push_back(latin1_to_utf8("Le nombre doit \xEAtre compris entre ") + std::to_string(min) +
                   " et " + std::to_string(max));
    error_rows.insert(static_cast<int>(rows.size()));
    return *this;
  }
  Script& question() {
    rows.insert(rows.end(), {"", "", "", test_support::kQuestion});
    return *this;
  }
  Script& answer(int replay) {
    type_number(replay);
    return *this;
  }

 private:
  void type_number(int n) {
    keys += std::to_string(n) + kEnter;
    rows.push_back(std::to_string(n));
  }
  static std::string hint_text(Hint hint) {
    return hint == kAbove ? "VOUS ETES AU DESSUS " : "VOUS ETES EN DESSOUS ";
  }
};

struct GameCase {
  const char* name;
  Script (*script)(int secret);
};

const GameCase kGames[] = {
    {"FirstGuessWinsInOne",
     [](int s) { return Script().first_prompt().win(s, 1).question().answer(0); }},
    {"TenthGuessWinsInTen",
     [](int s) {
       Script sc;
       sc.first_prompt();
       for (int k = 9; k >= 1; --k) sc.wrong(s - k, kBelow, s - k, 1000);
       return sc.win(s, 10).question().answer(0);
     }},
    {"TenWrongGuessesLoseOnTheHintLine",
     [](int s) {
       return Script()
           .first_prompt()
           .wrong(1000, kAbove, 0, 1000)  // 1000 is accepted, always above
           .wrong(900, kAbove, 0, 900)
           .wrong(800, kAbove, 0, 800)
           .wrong(700, kAbove, 0, 700)
           .wrong(600, kAbove, 0, 600)
           .wrong(500, kAbove, 0, 500)
           .wrong(0, kBelow, 0, 500)
           .wrong(100, kBelow, 100, 500)
           .wrong(200, kBelow, 200, 500)
           .lose(s - 1, kBelow, s)
           .question()
           .answer(0);
     }},
    {"RangeShownNarrowsOnlyToGuessesInsideIt",
     [](int s) {
       return Script()
           .first_prompt()
           .wrong(500, kAbove, 0, 500)
           .wrong(200, kBelow, 200, 500)
           .wrong(700, kAbove, 200, 500)
           .wrong(100, kBelow, 200, 500)
           .wrong(1000, kAbove, 200, 500)
           .win(s, 6)
           .question()
           .answer(0);
     }},
    {"SameWrongGuessCountsTwice",
     [](int s) {
       Script sc;
       sc.first_prompt();
       for (int i = 0; i < 9; ++i) sc.wrong(1000, kAbove, 0, 1000);
       return sc.lose(1000, kAbove, s).question().answer(0);
     }},
    {"GuessAboveThousandIsRefusedAndNotCounted",
     [](int s) {
       return Script()
           .first_prompt()
           .refused(1001, 0, 1000)
           .refused(65536, 0, 1000)
           .win(s, 1)
           .question()
           .answer(0);
     }},
    {"ReplayTwoIsRefusedWithoutAskingAgain",
     [](int s) { return Script().first_prompt().win(s, 1).question().refused(2, 0, 1).answer(0); }},
    {"ReplayOneStartsAFreshGameUnderTheAnswer",
     [](int s) {
       // Same second, same secret; the new game shows 0 and 1000 again and
       // counts from zero.
       return Script()
           .first_prompt()
           .wrong(500, kAbove, 0, 500)
           .wrong(s - 1, kBelow, s - 1, 500)
           .win(s, 3)
           .question()
           .answer(1)
           .first_prompt()
           .win(s, 1)
           .question()
           .answer(0);
     }},
};

void PrintTo(const GameCase& c, std::ostream* os) {
  *os << c.name;
}

class ScriptedGame : public testing::TestWithParam<GameCase> {};

TEST_P(ScriptedGame, ScreenShowsTheWholeGame) {
  fixed_seconds = convenient_second();
  const int secret = secret_for(fixed_seconds);
  const Script script = GetParam().script(secret);
  const test_support::Size size{80, 70};
  ASSERT_LE(script.rows.size() + 1, static_cast<std::size_t>(size.rows));

  test_support::Session s = test_support::Session::function(
      [] {
        quorvane::set_clock([] { return fixed_seconds; });
        tavrel::INITIALISER();
        quorvane::play_games();
        return 0;
      },
      size);
  ASSERT_TRUE(s.wait_for_text(guess_prompt(0, 1000)));
  s.type(script.keys);
  const test_support::Exit exit = s.wait_exit(std::chrono::seconds(10));
  ASSERT_TRUE(exit.exited) << s.screen_text();
  EXPECT_EQ(exit.status, 0);

  const int used = static_cast<int>(script.rows.size());
  for (int r = 1; r <= size.rows; ++r) {
    const std::string want = r <= used ? script.rows[static_cast<std::size_t>(r - 1)] : "";
    EXPECT_EQ(s.row(r), want) << "row " << r << " of secret " << secret;
    if (!script.error_rows.contains(r)) game_test::expect_white_on_cyan(s, r, r);
  }
  EXPECT_EQ(s.cursor(), (test_support::Cursor{1, used + 1}));
}

INSTANTIATE_TEST_SUITE_P(Games, ScriptedGame, testing::ValuesIn(kGames),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Ecart, GuessMinusSecretInSixteenBits) {
  struct Case {
    std::int16_t guess, secret, difference;
  };
  const Case cases[] = {
      {0, 0, 0},           {1000, 0, 1000},    {0, 999, -999},      {500, 499, 1},
      {32767, -1, -32768}, {-32768, 1, 32767}, {-32768, -32768, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quorvane::ECART(c.guess, c.secret), c.difference) << c.guess << " - " << c.secret;
}

}  // namespace
