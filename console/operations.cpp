// The screen operations: each changes the model (the remembered screen and
// the pen) and records what changed; the present step, at the end of the
// operation, turns that into the output's bytes.
#include "console/render.hpp"

#include <algorithm>
#include <vector>

namespace tavrel::console::detail {

namespace {

// A change of the given kind in the pen's colours, at the pen's cursor.
ModelChange pen_change(ChangeKind kind) {
  const Pen& model = state().model;
  ModelChange change;
  change.kind = kind;
  change.fg = static_cast<std::uint8_t>(model.fg);
  change.bg = static_cast<std::uint8_t>(model.bg);
  change.blink = model.blink;
  change.column = model.column;
  change.row = model.row;
  return change;
}

// The pen to column 1 of the next row; at the bottom the window scrolls,
// and the row it brings in is what the output filled it with, so the
// change is presented at once.
void next_row(bool wrapped) {
  State& s = state();
  Pen& model = s.model;
  ModelChange change = pen_change(ChangeKind::line_end);
  change.wrapped = wrapped;
  change.scrolled = model.row == s.rows;
  record(change);
  model.column = 1;
  if (change.scrolled) {
    present();
  } else {
    ++model.row;
  }
}

// What a cell holds for a byte written: the byte, or for a control byte
// the "?" that the output gets in its place.
std::uint8_t shown_byte(std::uint8_t byte) {
  return byte < 32 || (byte >= 127 && byte < 160) ? '?' : byte;
}

void write_bytes(std::string_view latin1) {
  Operation op;
  if (latin1.empty()) return;
  learn_position();
  State& s = state();
  Pen& model = s.model;
  for (const char c : latin1) {
    ModelChange glyph = pen_change(ChangeKind::glyph);
    glyph.byte = shown_byte(static_cast<std::uint8_t>(c));
    cell_at(model.column, model.row) =
        ScreenCell{glyph.byte, glyph.fg, glyph.bg, glyph.blink, true};
    record(glyph);
    // Past the last column the pen goes on at the next row.
    if (model.column == s.columns) {
      next_row(true);
    } else {
      ++model.column;
    }
  }
}

}  // namespace

}  // namespace tavrel::console::detail

namespace tavrel::console {

using namespace detail;

void TEXTCOLOR(std::uint8_t colour) {
  Operation op;
  Pen& model = state().model;
  model.fg = colour % 16;
  model.blink = colour > 15;
}

void TEXTBACKGROUND(std::uint8_t colour) {
  Operation op;
  state().model.bg = colour % 8;
}

void CLRSCR() {
  Operation op;
  // The spans below belong to this clear alone.
  present();
  State& s = state();
  Pen& model = s.model;
  ModelChange change = pen_change(ChangeKind::clear_screen);
  change.old_ground_bg = s.ground_bg;
  model.position_known = true;
  model.column = 1;
  model.row = 1;
  // The cleared screen is the new ground.
  s.ground_fg = model.fg;
  s.ground_bg = model.bg;
  // Each row's span of cells not yet blank in the background.
  s.clear_spans.assign(static_cast<std::size_t>(s.rows), {0, -1});
  for (int r = 1; r <= s.rows; ++r) {
    for (int c = 1; c <= s.columns; ++c) {
      ScreenCell& cell = cell_at(c, r);
      if (blank_in(cell, model.bg)) continue;
      change.cells_changed = true;
      auto& span = s.clear_spans[static_cast<std::size_t>(r - 1)];
      if (span.first == 0) span.first = c;
      span.second = c;
      cell = blank_cell(model.fg, model.bg);
    }
  }
  record(change);
}

void CLREOL() {
  Operation op;
  learn_position();
  State& s = state();
  const Pen& model = s.model;
  ModelChange change = pen_change(ChangeKind::clear_row_rest);
  for (int c = model.column; c <= s.columns; ++c) {
    ScreenCell& cell = cell_at(c, model.row);
    if (cell.known && cell.ch != ' ') {
      if (change.first_char == 0) change.first_char = c;
      change.last_char = c;
    }
    if (blank_in(cell, model.bg)) continue;
    if (change.first == 0) change.first = c;
    change.last = c;
    cell = blank_cell(model.fg, model.bg);
  }
  record(change);
}

void GOTOXY(std::uint8_t column, std::uint8_t row) {
  Operation op;
  State& s = state();
  if (column == 0 || row == 0 || column > s.columns || row > s.rows) return;
  s.model.position_known = true;
  s.model.column = column;
  s.model.row = row;
}

std::uint8_t WHEREX() {
  Operation op;
  learn_position();
  return static_cast<std::uint8_t>(state().model.column);
}

std::uint8_t WHEREY() {
  Operation op;
  learn_position();
  return static_cast<std::uint8_t>(state().model.row);
}

void write_text(std::string_view latin1) {
  write_bytes(latin1);
}

void write_char(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  write_bytes(std::string_view(&c, 1));
}

void write_int(std::int32_t value) {
  char text[11];
  write_bytes(std::string_view(text, format_decimal(value, text)));
}

void end_line() {
  Operation op;
  learn_position();
  next_row(false);
}

}  // namespace tavrel::console
