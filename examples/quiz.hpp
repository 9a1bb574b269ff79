// A small quiz on tavrel: a menu of themes, then questions answered with the
// bounded number entry against a countdown; Escape leaves at any moment.
#pragma once

#include <tavrel/console.hpp>

#include <cstdint>

namespace quiz {

struct Question {
  const char* text;  // UTF-8
  std::int32_t answer;
};

enum class Answer { right, wrong, late, left };  // left: Escape

// The console options with the quiz's key filter (Escape leaves the menu).
tavrel::console::Options with_quiz_hooks(tavrel::console::Options options);

// One question on a cleared screen, answered before its time runs out, or
// left with Escape.
Answer ask(const Question& question, int number);

// The whole quiz, on a console started with the quiz's hooks; gives the
// score of the last round played, 0 when none was. The screen is left
// cleared in white on black.
int run();

}  // namespace quiz
