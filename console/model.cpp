// The model: every cell of the window with its character and colours, what
// part of it the terminal shows, the model's scroll, and the record of its
// changes that the present step turns into bytes. Nothing here sends a
// byte.
#include "console/render.hpp"

#include <algorithm>

namespace tavrel::console::detail {

ScreenCell blank_cell(int fg, int bg) {
  return ScreenCell{' ', static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg), false, true};
}

bool blank_in(const ScreenCell& cell, int bg) {
  return cell.known && cell.ch == ' ' && cell.bg == bg;
}

ScreenCell& cell_at(int column, int row) {
  State& s = state();
  return s.cells[static_cast<std::size_t>((row - 1) * s.columns + (column - 1))];
}

void reset_screen() {
  State& s = state();
  s.cells.assign(static_cast<std::size_t>(s.columns * s.rows), ScreenCell{});
  s.changes.clear();
  s.shown_columns = s.columns;
  s.shown_rows = s.rows;
  s.terminal_columns = 0;
  s.terminal_rows = 0;
}

bool shown(int column, int row) {
  const State& s = state();
  return column <= s.shown_columns && row <= s.shown_rows;
}

void scroll_model(const ScreenCell& fill) {
  State& s = state();
  const auto width = static_cast<std::ptrdiff_t>(s.columns);
  std::move(s.cells.begin() + width, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - width, s.cells.end(), blank_cell(fill.fg, fill.bg));
  // Colours the output filled with but the console does not know: the
  // row's first cell unknown makes the row's next clear go out.
  if (!fill.known) cell_at(1, s.rows).known = false;
}

void record(const ModelChange& change) {
  state().changes.push_back(change);
}

}  // namespace tavrel::console::detail
