// Helpers shared by the game's screen tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include <tavrel/console.hpp>
#include "harness.hpp"

namespace game_test {

// Reads output until done() holds, in short quiet periods; gives up (and
// answers false) after the given number of them, so it never hangs.
template <typename Done>
bool read_until(test_support::Session& s, Done done, int attempts = 200) {
  for (int i = 0; i < attempts; ++i) {
    if (done()) return true;
    s.settle(std::chrono::milliseconds(20), std::chrono::milliseconds(2000));
  }
  return done();
}

// Every cell of the given rows is white on cyan.
inline void expect_white_on_cyan(const test_support::Session& s, int first_row, int last_row) {
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = 1; c <= s.size().columns; ++c) {
      const test_support::ShownCell cell = s.cell(c, r);
      if (cell.fg != tavrel::console::kWhite || cell.bg != tavrel::console::kCyan) {
        ADD_FAILURE() << "cell " << c << "," << r << " is " << cell.fg << " on " << cell.bg;
        return;
      }
    }
  }
}

}  // namespace game_test
