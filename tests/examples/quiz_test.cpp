// The quiz tested in-process on the screen-only console: its time-out on
// the virtual clock (ten seconds, at once), answers right and wrong, and
// Escape leaving from the menu and from every wait of a round.
#include "quiz.hpp"

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

namespace console = tavrel::console;

console::Options screen_only() {
  console::Options options;
  options.screen_only = true;
  return options;
}

const quiz::Question kQuestion{"6 × 7", 42};

class Quiz : public ::testing::Test {
 protected:
  void SetUp() override { console::start(screen_only()); }
  void TearDown() override { console::stop(); }
};

TEST_F(Quiz, AQuestionTimesOutAfterTenSeconds) {
  console::give_keys("4");  // typed, then nothing more
  EXPECT_EQ(quiz::ask(kQuestion, 1), quiz::Answer::late);
  EXPECT_EQ(console::clock_ms(), 10000);
  EXPECT_EQ(console::screen_row(1).text(), "Question 1 : 6 \xD7 7 = ?");
  EXPECT_EQ(console::screen_row(3).text(), "Temps : 10 s");
  EXPECT_EQ(console::screen_row(5).text(), "4");
  EXPECT_EQ(console::WHEREY(), 6);
  EXPECT_EQ(console::WHEREX(), 1);
}

TEST_F(Quiz, AnswersInTimeCount) {
  struct Case {
    const char* keys;
    quiz::Answer answer;
  };
  // Right; wrong; out of bounds first (the error line and Enter), then right.
  for (const Case c : {Case{"42\r", quiz::Answer::right}, Case{"41\r", quiz::Answer::wrong},
                       Case{"420\r\r42\r", quiz::Answer::right}}) {
    SCOPED_TRACE(c.keys);
    const std::int64_t start = console::clock_ms();
    console::give_keys(c.keys);
    EXPECT_EQ(quiz::ask(kQuestion, 2), c.answer);
    // The keys came at once: no time passed.
    EXPECT_EQ(console::clock_ms() - start, 0);
    EXPECT_EQ(console::screen_row(3).text(), "Temps : 10 s");
  }
}

TEST_F(Quiz, EscapeLeavesFromTheMenuAndFromAQuestion) {
  // From the menu, a question, its error line, a message line, the score.
  for (const char* keys : {"\x1b", "2\r\x1b", "1\r15\r\r42\r\r\x1b", "1\r300\r\x1b", "1\r15\r\x1b",
                           "1\r15\r\r41\r\r93\r\r\x1b"}) {
    SCOPED_TRACE(keys);
    console::give_keys(keys);
    EXPECT_EQ(quiz::run(), 0);
    EXPECT_FALSE(console::KEYPRESSED());
    // Left cleared in white on black.
    EXPECT_EQ(console::screen_row(1).text(), "");
    EXPECT_EQ(console::screen_cell(1, 1).bg, console::kBlack);
  }
}

TEST_F(Quiz, ARoundEndsWithItsScore) {
  // Additions: right, wrong, right; the score and its Enter; then Quitter.
  console::give_keys("1\r15\r\r41\r\r93\r\r\r3\r");
  EXPECT_EQ(quiz::run(), 2);
}

}  // namespace
