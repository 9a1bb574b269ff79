// The remembered screen: every cell of the window with its character and
// colours, what part of it the terminal shows, and the model's scroll.
// Nothing here sends a byte: the output (output.cpp) turns each change of
// the model into what the terminal needs.
#include "console/internal.hpp"

#include <algorithm>

namespace tavrel::console::detail {

Cell blank_cell(int fg, int bg) {
  return Cell{' ', static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg), false, true};
}

Cell& cell_at(int column, int row) {
  State& s = state();
  return s.cells[static_cast<std::size_t>((row - 1) * s.columns + (column - 1))];
}

void reset_screen() {
  State& s = state();
  s.cells.assign(static_cast<std::size_t>(s.columns * s.rows), Cell{});
  s.shown_columns = s.columns;
  s.shown_rows = s.rows;
  s.terminal_columns = 0;
  s.terminal_rows = 0;
}

bool shown(int column, int row) {
  const State& s = state();
  return column <= s.shown_columns && row <= s.shown_rows;
}

void scroll_model(int fg, int bg) {
  State& s = state();
  const auto width = static_cast<std::ptrdiff_t>(s.columns);
  std::move(s.cells.begin() + width, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - width, s.cells.end(), blank_cell(fg, bg));
}

}  // namespace tavrel::console::detail
