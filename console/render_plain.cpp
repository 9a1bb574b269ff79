// The renderers for output that cannot be drawn over: a terminal that
// cannot address the cursor (TERM=dumb), and a stream of text and line ends
// for output that is no terminal (or plain text asked for).
//
// The plain terminal shows only what it can place, and nothing that lies.
// Its cursor is followed (the real pen, counted in the window's rows; it
// may lie above the window after the window scrolled): a change on its own
// row goes out as Backspace or CR and a rewrite of the row from the model,
// a change on a row below after line ends; rows above it are out of reach
// and not shown. A clear makes its line the first row.
#include "console/render.hpp"

#include <string>

namespace tavrel::console::detail {

namespace {

constexpr char kBackspace = '\b';

// What a renderer that cannot draw over has on a scroll: the model's blank.
ScreenCell model_fill(const ModelChange& change) {
  return blank_cell(change.fg, change.bg);
}

class PlainTerminalRenderer final : public Renderer {
 public:
  void render(const ModelChange& change) override {
    State& s = state();
    Pen& real = s.real;
    switch (change.kind) {
      case ChangeKind::glyph:
        if (!reach(change.column, change.row)) return;
        put_glyph(change.byte);
        ++real.column;
        if (change.column == s.columns) {
          append(kLineEnd);  // no pending wrap held
          ++real.row;
          real.column = 1;
        }
        return;
      case ChangeKind::line_end:
        // The terminal's row is one row higher in the window after a scroll.
        if (change.scrolled) --real.row;
        if (!change.wrapped) reach(1, change.scrolled ? s.rows : change.row + 1);
        return;
      case ChangeKind::clear_screen:
        // The earlier lines stay as they are; the window starts on a line
        // of its own.
        if (real.column != 1) append(kLineEnd);
        real.column = 1;
        real.row = 1;
        return;
      case ChangeKind::clear_row_rest: {
        // Spaces over the characters, short of the last column, where a
        // terminal may wrap; the cursor comes back at the next wait.
        const int last = std::min(change.last_char, s.columns - 1);
        if (change.first_char == 0 || change.first_char > last) return;
        if (!reach(change.first_char, change.row)) return;
        append(std::string(static_cast<std::size_t>(last - change.first_char + 1), ' '));
        real.column = last + 1;
        return;
      }
      case ChangeKind::whole_window:
        // Only after a resume: the stop ended the program's line and the
        // shell wrote below it, so the cursor is at the start of a line
        // that shows none of the program's cells. A carriage return makes
        // sure of it; the cursor's row is written again from the model as
        // it changes.
        append(kCarriageReturn);
        real.column = 1;
        return;
    }
  }

  ScreenCell scroll_fill(const ModelChange& change) const override { return model_fill(change); }

  void settle() override {
    const Pen& model = state().model;
    if (model.position_known) reach(model.column, model.row);
  }

  std::size_t end_move(char* /*out*/) const override { return 0; }

  bool left_at_line_start(bool /*ends_line*/) const override {
    const Pen& real = state().real;
    return real.position_known && real.column == 1;
  }

 private:
  // The terminal's cursor to column, row of the model when it can get
  // there: on its own row by Backspace, or by CR and a rewrite of the cells
  // before column when that is shorter and all of them are known; on a row
  // below by line ends, then the row's cells up to column rewritten. False
  // for a row above it.
  static bool reach(int column, int row) {
    Pen& real = state().real;
    if (row < real.row) return false;
    if (row > real.row) {
      for (int r = real.row; r < row; ++r) append(kLineEnd);
      real.row = row;
      real.column = 1;
    }
    if (column < real.column) {
      const int back = real.column - column;
      bool rewrite = column < back;  // CR and column - 1 cells
      for (int c = 1; rewrite && c < column; ++c) rewrite = cell_at(c, row).known;
      if (rewrite) {
        append(kCarriageReturn);
        real.column = 1;
      } else {
        append(std::string(static_cast<std::size_t>(back), kBackspace));
        real.column = column;
      }
    }
    for (; real.column < column; ++real.column) put_glyph(cell_at(real.column, row).ch);
    return true;
  }
};

// No cursor to keep in step: the text as it comes, and the line ends asked
// for.
class StreamRenderer final : public Renderer {
 public:
  void render(const ModelChange& change) override {
    if (change.kind == ChangeKind::glyph) {
      put_glyph(change.byte);
    } else if (change.kind == ChangeKind::line_end && !change.wrapped) {
      append("\n");
    }
  }
  ScreenCell scroll_fill(const ModelChange& change) const override { return model_fill(change); }
  void settle() override {}
  std::size_t end_move(char* /*out*/) const override { return 0; }
  bool left_at_line_start(bool ends_line) const override { return ends_line; }
};

}  // namespace

Renderer& plain_terminal_renderer() {
  // Never destroyed: stop() may run at exit, after static destructors.
  static auto* const renderer = new PlainTerminalRenderer;
  return *renderer;
}

Renderer& stream_renderer() {
  static auto* const renderer = new StreamRenderer;
  return *renderer;
}

}  // namespace tavrel::console::detail
