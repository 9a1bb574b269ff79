// The quiz: themes in a menu, ten seconds a question, a score after each
// round, Escape to leave from any wait.
#include "quiz.hpp"

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <cstdint>
#include <iterator>
#include <string_view>

namespace quiz {

namespace {

namespace console = tavrel::console;
using tavrel::latin1_from_utf8;
using tavrel::Texte;
using tavrel::WaitEnd;
using tavrel::WaitLimits;

constexpr int kSecondsPerQuestion = 10;
constexpr std::int32_t kLargestAnswer = 200;
constexpr std::uint8_t kTimeRow = 3;
// Every wait ends on Escape; a question's also at its deadline.
constexpr std::string_view kCancelKeys = "\x1b";
constexpr WaitLimits kUntilEscape{WaitLimits::kNoDeadline, kCancelKeys};

struct Theme {
  const char* name;
  Question questions[3];
};

const Theme kThemes[] = {
    {"Additions", {{"7 + 8", 15}, {"23 + 19", 42}, {"56 + 37", 93}}},
    {"Multiplications", {{"6 × 7", 42}, {"8 × 9", 72}, {"12 × 11", 132}}},
};

// The menu of themes, with Quitter last; 0 when the player left it with
// Escape.
std::int16_t choose_theme() {
  tavrel::TABMENU menu;
  menu.TITRE = "Quiz";
  for (const Theme& theme : kThemes) menu.ITEM[++menu.NB] = theme.name;
  menu.ITEM[++menu.NB] = "Quitter";
  const tavrel::Waited<std::int16_t> chosen = tavrel::GERE_MENU(menu, kUntilEscape);
  return chosen.end == WaitEnd::value ? chosen.value : std::int16_t{0};
}

// A message line; false when the player left it with Escape.
bool tell(const Texte& text) {
  return tavrel::ECRIRE_MSG(text, kUntilEscape).end == WaitEnd::value;
}

// The round's score, or -1 when the player left.
int play(const Theme& theme) {
  int score = 0;
  int number = 0;
  for (const Question& question : theme.questions) {
    const Answer answer = ask(question, ++number);
    if (answer == Answer::left) return -1;
    const Texte expected = tavrel::INT2STR(question.answer);
    score += answer == Answer::right ? 1 : 0;
    const Texte said = answer == Answer::right ? Texte("Bravo !")
                       : answer == Answer::wrong
                           ? latin1_from_utf8("Non, la réponse était ") + expected
                           : latin1_from_utf8("Temps écoulé : la réponse était ") + expected;
    if (!tell(said)) return -1;
  }
  tavrel::INITIALISER();
  tavrel::ECRIRE_TIT("Score : " + tavrel::INT2STR(score) + " / " +
                     tavrel::INT2STR(static_cast<std::int32_t>(std::size(theme.questions))));
  return tell(latin1_from_utf8("Entrée pour revenir au menu")) ? score : -1;
}

}  // namespace

Answer ask(const Question& question, int number) {
  tavrel::INITIALISER();
  tavrel::ECRIRE_TIT("Question " + tavrel::INT2STR(number) + " : " +
                     latin1_from_utf8(question.text) + " = ?");
  tavrel::ECRIRE_MEN(latin1_from_utf8("Entrée pour répondre, Échap pour quitter"));
  console::GOTOXY(1, kTimeRow);
  console::write_text(("Temps : " + tavrel::INT2STR(kSecondsPerQuestion) + " s").view());
  console::GOTOXY(1, kTimeRow + 2);
  const WaitLimits limits{console::clock_ms() + kSecondsPerQuestion * 1000, kCancelKeys};
  const tavrel::Waited<Texte> typed = tavrel::CONTROLER_SAISIE(0, kLargestAnswer, limits);
  if (typed.end == WaitEnd::cancelled) return Answer::left;
  if (typed.end == WaitEnd::timed_out) {
    if (console::WHEREX() != 1) console::end_line();
    return Answer::late;
  }
  return tavrel::STR2INT(typed.value) == question.answer ? Answer::right : Answer::wrong;
}

int run() {
  int score = 0;
  for (;;) {
    const std::int16_t choice = choose_theme();
    if (choice < 1 || choice > static_cast<std::int16_t>(std::size(kThemes))) break;
    const int round = play(kThemes[choice - 1]);
    if (round < 0) break;
    score = round;
  }
  tavrel::RESTAURER();
  return score;
}

}  // namespace quiz
