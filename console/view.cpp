// The screen seen from the program: the remembered screen read cell by cell
// and row by row, and the keys a program gives a console that runs on that
// screen alone.
#include "console/internal.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tavrel::console {

using namespace detail;

ScreenCell screen_cell(int column, int row) {
  ensure_started();
  const State& s = state();
  if (column < 1 || column > s.columns || row < 1 || row > s.rows) return {};
  return cell_at(column, row);
}

ScreenRow screen_row(int row) {
  ensure_started();
  const State& s = state();
  ScreenRow out;
  if (row < 1 || row > s.rows) return out;
  out.length = static_cast<std::uint8_t>(s.columns);
  for (int column = 1; column <= s.columns; ++column) {
    out.chars[column - 1] = static_cast<char>(cell_at(column, row).ch);
  }
  return out;
}

void give_keys(std::string_view bytes) {
  ensure_started();
  backend().give_keys(bytes);
}

}  // namespace tavrel::console
