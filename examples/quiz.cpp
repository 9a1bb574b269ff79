// The quiz: themes in a menu, ten seconds a question shown as a countdown
// beside the entry, a score after each round, Escape to leave from any wait.
#include "quiz.hpp"

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quiz {

namespace {

namespace console = tavrel::console;
using tavrel::latin1_from_utf8;
using tavrel::Texte;

constexpr std::uint8_t kEscape = console::kKeyEscape;
constexpr int kSecondsPerQuestion = 10;
constexpr int kTickMs = 100;
constexpr std::int32_t kLargestAnswer = 200;
constexpr std::uint8_t kTimeRow = 3;

struct Theme {
  const char* name;
  Question questions[3];
};

const Theme kThemes[] = {
    {"Additions", {{"7 + 8", 15}, {"23 + 19", 42}, {"56 + 37", 93}}},
    {"Multiplications", {{"6 × 7", 42}, {"8 × 9", 72}, {"12 × 11", 132}}},
};

// Thrown to leave a wait: the player pressed Escape, or the time ran out.
struct Leave {};
struct TimeUp {};

console::KeyCodes leave_on_escape(std::uint8_t code, std::uint8_t scan) {
  if (code == kEscape) throw Leave{};
  return {static_cast<std::uint8_t>(code == console::kKeyExtended ? 2 : 1), {code, scan}};
}

// The countdown of the question under way.
bool g_timing = false;
std::int64_t g_deadline = 0;

struct Timing {
  Timing() { g_timing = true; }
  ~Timing() { g_timing = false; }
  Timing(const Timing&) = delete;
  Timing& operator=(const Timing&) = delete;
};

// Before each key wait of a question: shows the seconds left until a key
// comes, and throws TimeUp when none came in time.
void show_time_left() {
  if (!g_timing) return;
  const std::uint8_t column = console::WHEREX();
  const std::uint8_t row = console::WHEREY();
  int shown = -1;
  for (;;) {
    const std::int64_t left = std::max<std::int64_t>(0, g_deadline - console::clock_ms());
    const int seconds = static_cast<int>((left + 999) / 1000);
    if (seconds != shown) {
      console::GOTOXY(1, kTimeRow);
      console::write_text(("Temps restant : " + tavrel::INT2STR(seconds) + " s ").view());
      console::GOTOXY(column, row);
      shown = seconds;
    }
    if (left == 0) throw TimeUp{};
    if (console::KEYPRESSED()) return;
    console::DELAY(static_cast<int>(std::min<std::int64_t>(left, kTickMs)));
  }
}

tavrel::TABMENU theme_menu() {
  tavrel::TABMENU menu;
  menu.TITRE = "Quiz";
  for (const Theme& theme : kThemes) menu.ITEM[++menu.NB] = theme.name;
  menu.ITEM[++menu.NB] = "Quitter";
  return menu;
}

int play(const Theme& theme) {
  int score = 0;
  int number = 0;
  for (const Question& question : theme.questions) {
    const Answer answer = ask(question, ++number);
    const Texte expected = tavrel::INT2STR(question.answer);
    if (answer == Answer::right) {
      ++score;
      tavrel::ECRIRE_MSG("Bravo !");
    } else if (answer == Answer::wrong) {
      tavrel::ECRIRE_MSG(latin1_from_utf8("Non, la réponse était ") + expected);
    } else {
      tavrel::ECRIRE_MSG(latin1_from_utf8("Temps écoulé : la réponse était ") + expected);
    }
  }
  tavrel::INITIALISER();
  tavrel::ECRIRE_TIT("Score : " + tavrel::INT2STR(score) + " / " +
                     tavrel::INT2STR(static_cast<std::int32_t>(std::size(theme.questions))));
  tavrel::ECRIRE_MSG(latin1_from_utf8("Entrée pour revenir au menu"));
  return score;
}

}  // namespace

console::Options with_quiz_hooks(console::Options options) {
  options.key_filter = leave_on_escape;
  options.before_key_wait = show_time_left;
  return options;
}

Answer ask(const Question& question, int number) {
  tavrel::INITIALISER();
  tavrel::ECRIRE_TIT("Question " + tavrel::INT2STR(number) + " : " +
                     latin1_from_utf8(question.text) + " = ?");
  tavrel::ECRIRE_MEN(latin1_from_utf8("Entrée pour répondre, Échap pour quitter"));
  console::GOTOXY(1, kTimeRow + 2);
  g_deadline = console::clock_ms() + kSecondsPerQuestion * 1000;
  try {
    const Timing timing;
    const Texte typed = tavrel::CONTROLER_SAISIE(0, kLargestAnswer);
    return tavrel::STR2INT(typed) == question.answer ? Answer::right : Answer::wrong;
  } catch (const TimeUp&) {
    if (console::WHEREX() != 1) console::end_line();
    return Answer::late;
  }
}

int run() {
  int score = 0;
  try {
    for (;;) {
      const std::int16_t choice = tavrel::GERE_MENU(theme_menu());
      if (choice < 1 || choice > static_cast<std::int16_t>(std::size(kThemes))) break;
      score = play(kThemes[choice - 1]);
    }
  } catch (const Leave&) {
    // Escape: the quiz ends where it is.
  }
  tavrel::RESTAURER();
  return score;
}

}  // namespace quiz
