// The remembered screen: every cell of the window with its character and
// colours, what part of it the terminal shows, and the repaint that puts the
// whole shown part back after a resume or a size change.
#include "console/internal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace tavrel::console::detail {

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
  update_shown_size();
}

bool shown(int column, int row) {
  const State& s = state();
  return column <= s.shown_columns && row <= s.shown_rows;
}

void scroll_model(int fg, int bg) {
  State& s = state();
  const auto width = static_cast<std::ptrdiff_t>(s.columns);
  std::move(s.cells.begin() + width, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - width, s.cells.end(),
            Cell{' ', static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg), false, true});
}

void paint_blanks(int row, int first, int last, int fg, int bg, bool blink) {
  State& s = state();
  colours_to(fg, bg, blink);
  cursor_to(first, row);
  append(std::string(static_cast<std::size_t>(last - first + 1), ' '));
  if (last == s.shown_columns) {
    s.real_position_known = false;  // a pending wrap at the terminal's edge
  } else {
    s.real_column = last + 1;
  }
}

bool update_shown_size() {
  State& s = state();
  if (!s.out_terminal || !s.escapes) return false;
  winsize size{};
  if (ioctl(s.out_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  const bool changed = size.ws_col != s.terminal_columns || size.ws_row != s.terminal_rows;
  s.terminal_columns = size.ws_col;
  s.terminal_rows = size.ws_row;
  s.shown_columns = std::min<int>(s.columns, size.ws_col);
  s.shown_rows = std::min<int>(s.rows, size.ws_row);
  return changed;
}

namespace {

bool rest_blank(int column, int row, int bg) {
  const State& s = state();
  for (int c = column; c <= s.shown_columns; ++c) {
    const Cell& cell = cell_at(c, row);
    if (!cell.known || cell.ch != ' ' || cell.bg != bg) return false;
  }
  return true;
}

}  // namespace

void repaint() {
  State& s = state();
  // The background most blank cells have is the one the screen is cleared
  // in, where the terminal clears in colour.
  int counts[8] = {};
  bool any_known = false;
  for (int r = 1; r <= s.shown_rows; ++r) {
    for (int c = 1; c <= s.shown_columns; ++c) {
      const Cell& cell = cell_at(c, r);
      any_known = any_known || cell.known;
      if (cell.known && cell.ch == ' ') ++counts[cell.bg & 7];
    }
  }
  if (!any_known) return;  // nothing of ours is on the screen
  const bool clear_in_colour = s.bce || !s.colours;
  int clear_bg = -1;
  s.real_colours_known = false;
  if (clear_in_colour) {
    const int* most = std::max_element(counts, counts + 8);
    if (*most > 0) clear_bg = static_cast<int>(most - counts);
  }
  if (clear_bg >= 0) {
    colours_to(s.fg, clear_bg, false);
  } else {
    append("\x1b[0m");
  }
  append("\x1b[H\x1b[2J");
  s.real_position_known = true;
  s.real_column = 1;
  s.real_row = 1;
  for (int r = 1; r <= s.shown_rows; ++r) {
    for (int c = 1; c <= s.shown_columns; ++c) {
      Cell& cell = cell_at(c, r);
      if (!cell.known) {
        // Cleared with the rest: now in the clear's colours.
        if (clear_bg >= 0) {
          cell = Cell{' ', static_cast<std::uint8_t>(s.real_fg),
                      static_cast<std::uint8_t>(clear_bg), false, true};
        }
        continue;
      }
      if (cell.ch == ' ' && cell.bg == clear_bg) continue;
      if (cell.ch == ' ' && clear_in_colour && rest_blank(c, r, cell.bg)) {
        colours_to(s.real_colours_known ? s.real_fg : cell.fg, cell.bg,
                   s.real_colours_known && s.real_blink);
        cursor_to(c, r);
        append("\x1b[K");
        break;
      }
      colours_to(cell.fg, cell.bg, cell.blink);
      cursor_to(c, r);
      put_glyph(cell.ch);
      if (c == s.shown_columns) {
        s.real_position_known = false;
      } else {
        s.real_column = c + 1;
      }
    }
  }
  if (s.position_known && shown(s.column, s.row)) cursor_to(s.column, s.row);
}

}  // namespace tavrel::console::detail
