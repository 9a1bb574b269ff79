// Helpers for the tavrel screen tests: checks of cell runs on the pty's
// screen, of the marker a child writes after the operation under test, and
// of the child's end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <tavrel/console.hpp>
#include "harness/harness.hpp"

namespace ecran {

// The width of the sessions these tests run in, and the colours tavrel
// draws in from INITIALISER on.
inline constexpr int kColumns = test_support::Size{}.columns;
using tavrel::console::kCyan;
using tavrel::console::kWhite;

// Column and row of the k-th character of a text written from (column, row)
// on a screen `columns` wide, the console wrapping at the last column.
inline test_support::Cursor position_of(int column, int row, std::size_t k, int columns) {
  const int offset = column - 1 + static_cast<int>(k);
  return {offset % columns + 1, row + offset / columns};
}

// The Latin-1 text stands on the screen from (column, row) on, wrapped, in
// fg on bg.
inline void expect_text(const test_support::Session& s, int column, int row,
                        std::string_view latin1, int fg, int bg) {
  for (std::size_t k = 0; k < latin1.size(); ++k) {
    const test_support::Cursor at = position_of(column, row, k, s.size().columns);
    const test_support::ShownCell cell = s.cell(at.column, at.row);
    const auto expected = static_cast<char32_t>(static_cast<unsigned char>(latin1[k]));
    ASSERT_EQ(cell.ch, expected) << "character " << k << " at " << at.column << "," << at.row;
    ASSERT_EQ(cell.fg, fg) << "character " << k << " at " << at.column << "," << at.row;
    ASSERT_EQ(cell.bg, bg) << "character " << k << " at " << at.column << "," << at.row;
  }
}

// Columns from..to of row are blank in background bg.
inline void expect_blank(const test_support::Session& s, int row, int from, int to, int bg) {
  for (int column = from; column <= to; ++column) {
    const test_support::ShownCell cell = s.cell(column, row);
    ASSERT_EQ(cell.ch, U' ') << "at " << column << "," << row;
    ASSERT_EQ(cell.bg, bg) << "at " << column << "," << row;
  }
}

// The marker the child writes after the operation under test: it shows
// where the cursor was left and in which colours.
inline constexpr char kMarker = '#';

inline void expect_marker(const test_support::Session& s, test_support::Cursor at, int fg, int bg) {
  const test_support::ShownCell cell = s.cell(at.column, at.row);
  EXPECT_EQ(cell.ch, static_cast<char32_t>(kMarker))
      << "cursor not left at " << at.column << "," << at.row << "; screen:\n"
      << s.screen_text();
  EXPECT_EQ(cell.fg, fg);
  EXPECT_EQ(cell.bg, bg);
  EXPECT_FALSE(cell.blink);
}

// Waits for the child's end and expects a normal exit.
inline void expect_clean_exit(test_support::Session& s) {
  const test_support::Exit e = s.wait_exit();
  EXPECT_TRUE(e.exited && e.status == 0)
      << "child did not end well (exited " << e.exited << ", status " << e.status << ", signal "
      << e.signal << "); screen:\n"
      << s.screen_text();
}

}  // namespace ecran
