// A small quiz on tavrel: a menu of themes, then questions answered with the
// bounded number entry against a countdown; Escape leaves at any moment.
#pragma once

#include <cstdint>

namespace quiz {

struct Question {
  const char* text;  // UTF-8
  std::int32_t answer;
};

enum class Answer { right, wrong, late, left };  // left: Escape

// One question on a cleared screen, answered before its time runs out, or
// left with Escape.
Answer ask(const Question& question, int number);

// The whole quiz, on a started console; gives the score of the last round
// played, 0 when none was. The screen is left cleared in white on black.
int run();

}  // namespace quiz
