// The renderer for a terminal that escape sequences drive: it follows the
// model cell by cell from what it knows the terminal has (the real pen),
// sending colours, moves and clears only where they change something.
// Without background colour erase, blank cells in a colour go out as spaces
// instead of CSI 2 J and CSI K. Without colours, terminfo's attribute
// strings (rev, smso, smul, bold, blink, sgr0) stand for the colours, from
// the ground (see below).
//
// Escape sequences used (CSI is ESC [), each named once just below:
//
//   CSI 0 ; f ; b m   all attributes reset, then colours (real state unknown)
//   CSI f m, CSI b m  foreground 30..37 / 90..97, background 40..47
//   CSI 5 m, CSI 25 m blinking on / off
//   CSI 0 m           attributes reset (stop, signals, repaint)
//   CSI r ; c H       cursor to row r, column c (CSI r H for column 1,
//                     CSI H for 1, 1)
//   CSI c G           cursor to column c of its row
//   CR                cursor to column 1 of its row
//   CR LF             column 1 of the next row, scrolling at the bottom; sent
//                     after the last column so the terminal holds no
//                     pending wrap
//   CSI 2 J           whole screen blank in the current background
//   CSI K             rest of the row blank in the current background
//   CSI 6 n           cursor position query (input.cpp), answered by
//                     CSI r ; c R
//   CSI ? 1049 h / l  alternate screen entered / left, with Mode::terminal
//                     (alternate.cpp; else terminfo's smcup / rmcup)
#include "console/render.hpp"

#include <algorithm>
#include <string>

namespace tavrel::console::detail {

namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kClearRowRest = "\x1b[K";
// Attribute parameters of CSI ... m.
constexpr int kAttributesOff = 0;
constexpr int kBlinkOn = 5;
constexpr int kBlinkOff = 25;
constexpr int kForegroundBase = 30;
constexpr int kBrightForegroundBase = 90;
constexpr int kBackgroundBase = 40;

// PC colour order (blue first) to ANSI order (red first): bits 0 and 2 swap.
int ansi_colour(int pc) {
  const int n = pc & 7;
  return (n & 2) | ((n & 1) << 2) | ((n & 4) >> 2);
}

int fg_parameter(int fg) {
  return (fg < 8 ? kForegroundBase : kBrightForegroundBase) + ansi_colour(fg);
}
int bg_parameter(int bg) {
  return kBackgroundBase + ansi_colour(bg);
}

// ---- A terminal without colours -------------------------------------------
//
// The attributes of its entry stand for the colours, from the ground: the
// colours of the last whole-screen clear, in which the screen shows plain.
// A cell on another background is in reverse video (standout, else
// underline, where the entry has no reverse video), a bright foreground on
// a ground whose foreground is not bright is bold, and a blinking cell
// blinks. So on the white-on-cyan screen the text is plain, and the menu's
// current entry and the error and message lines are in reverse video. The
// terminal's own clears give plain blank cells (sent with reverse video
// off); blank cells on another background are written as spaces.

constexpr int kOtherBackground = 1;
constexpr int kBold = 2;
constexpr int kBlinking = 4;

int attributes_on(int fg, int bg, bool blink, int ground_fg, int ground_bg) {
  const AttributeStrings& a = state().attribute_strings;
  if (a.off.empty()) return 0;
  int wanted = 0;
  if (bg != ground_bg && !a.other_background.empty()) wanted |= kOtherBackground;
  if (fg >= 8 && ground_fg < 8 && !a.bold.empty()) wanted |= kBold;
  if (blink && !a.blink.empty()) wanted |= kBlinking;
  return wanted;
}

int attributes_for(int fg, int bg, bool blink) {
  const State& s = state();
  return attributes_on(fg, bg, blink, s.ground_fg, s.ground_bg);
}

// The terminal's attributes onto wanted: those it lacks are added, and
// when one must go, all go first (terminfo has one string for that).
void attributes_to(int wanted) {
  State& s = state();
  const AttributeStrings& a = s.attribute_strings;
  const bool known = s.real.colours_known;
  if (known && s.real_attributes == wanted) return;
  int add = wanted & ~s.real_attributes;
  if (!known || (s.real_attributes & ~wanted) != 0) {
    append(a.off);
    add = wanted;
  }
  if ((add & kOtherBackground) != 0) append(a.other_background);
  if ((add & kBold) != 0) append(a.bold);
  if ((add & kBlinking) != 0) append(a.blink);
  s.real_attributes = wanted;
}

// True when the terminal's own clear leaves blank cells that show a blank
// in bg as the model has it: with colours, where it has background colour
// erase; without, where such a blank shows plain (the clear is then sent
// with reverse video off).
bool clear_shows(int bg) {
  const State& s = state();
  return s.colours ? s.bce : attributes_for(s.ground_fg, bg, false) == 0;
}

// True when spaces written in the terminal's colours show blanks in bg.
bool spaces_show(int bg) {
  const State& s = state();
  if (!s.real.colours_known) return false;
  if (s.colours) return s.real.bg == bg;
  return (s.real_attributes & kOtherBackground) ==
         (attributes_for(s.ground_fg, bg, false) & kOtherBackground);
}

// ---- The terminal's colours and cursor --------------------------------------

// The real terminal's colours onto the given ones, sending only what
// differs.
void colours_to(int fg, int bg, bool blink) {
  State& s = state();
  Pen& real = s.real;
  if (!s.colours) {
    attributes_to(attributes_for(fg, bg, blink));
    real.colours_known = true;
    real.fg = fg;
    real.bg = bg;
    real.blink = blink;
    return;
  }
  const bool known = real.colours_known;
  if (known && real.fg == fg && real.bg == bg && real.blink == blink) return;
  append(kCsi);
  bool first = true;
  auto parameter = [&first](int value) {
    if (!first) append(";");
    append_number(value);
    first = false;
  };
  if (!known) parameter(kAttributesOff);
  if (!known || real.fg != fg) parameter(fg_parameter(fg));
  if (!known || real.bg != bg) parameter(bg_parameter(bg));
  if (known ? real.blink != blink : blink) parameter(blink ? kBlinkOn : kBlinkOff);
  append("m");
  real.colours_known = true;
  real.fg = fg;
  real.bg = bg;
  real.blink = blink;
}

// The real terminal's cursor onto column, row.
void cursor_to(int column, int row) {
  Pen& real = state().real;
  if (real.position_known && real.column == column && real.row == row) return;
  if (real.position_known && real.row == row) {
    if (column == 1) {
      append(kCarriageReturn);
    } else {
      append(kCsi);
      append_number(column);
      append("G");
    }
  } else if (row == 1 && column == 1) {
    append(kHome);
  } else {
    append(kCsi);
    append_number(row);
    if (column != 1) {
      append(";");
      append_number(column);
    }
    append("H");
  }
  real.position_known = true;
  real.column = column;
  real.row = row;
}

// The colours for a clear in fg, bg, blink, which uses only the
// background: with the background already on the terminal nothing is sent,
// and the foreground and blinking wait for the next text. A sequence that
// must go out (a new background, or a reset when the terminal's attributes
// are unknown) carries the rest of the pair too: a parameter inside it
// costs fewer bytes than a sequence of its own before the text.
void background_to(int fg, int bg, bool blink) {
  const State& s = state();
  if (!s.colours) {
    // A clear in reverse video (or underline) leaves cells in it on some
    // terminals, and plain ones on others: it is turned off first.
    if (!s.real.colours_known || (s.real_attributes & kOtherBackground) != 0) {
      colours_to(s.ground_fg, s.ground_bg, false);
    }
    return;
  }
  if (s.real.colours_known && s.real.bg == bg) return;
  colours_to(fg, bg, blink);
}

// Spaces over the cells [first, last] of a row in the given colours, on a
// terminal without background colour erase.
void paint_blanks(int row, int first, int last, int fg, int bg, bool blink) {
  colours_to(fg, bg, blink);
  cursor_to(first, row);
  append(std::string(static_cast<std::size_t>(last - first + 1), ' '));
  after_glyph(last);
}

// Whether the terminal follows a line end from the model's row: the row is
// on it, and so is the one after, or the bottom of both is the same (then
// both scroll). A terminal that grew taller than the window does not
// scroll with it.
bool follows_line_end(const ModelChange& change) {
  const State& s = state();
  const bool scrolls_with_window =
      s.shown_rows == s.rows && (s.terminal_rows == 0 || s.terminal_rows == s.rows);
  return change.row <= s.shown_rows &&
         (change.row < s.shown_rows || (change.scrolled && scrolls_with_window));
}

// ---- The repaint ------------------------------------------------------------

bool rest_blank(int column, int row, int bg) {
  const State& s = state();
  for (int c = column; c <= s.shown_columns; ++c) {
    if (!blank_in(cell_at(c, row), bg)) return false;
  }
  return true;
}

// The repaint's cursor to column, row, where the cells that it passes are
// blank in the clear's colours: spaces over them on its row, or CR LF and
// spaces from the row above, when that is shorter than the move.
void repaint_move(int column, int row, int clear_bg) {
  State& s = state();
  Pen& real = s.real;
  const std::size_t mark = s.out.size();
  const Pen before = real;
  const bool spaces_blank = spaces_show(clear_bg);
  cursor_to(column, row);
  if (!before.position_known || !spaces_blank) return;
  int from = 0;
  std::size_t cost = 0;
  if (before.row == row && before.column <= column) {
    from = before.column;
  } else if (before.row + 1 == row && row <= s.shown_rows) {
    from = 1;
    cost = kLineEnd.size();
  } else {
    return;
  }
  cost += static_cast<std::size_t>(column - from);
  if (cost >= s.out.size() - mark) return;
  for (int c = from; c < column; ++c) {
    if (!blank_in(cell_at(c, row), clear_bg)) return;
  }
  s.out.resize(mark);
  if (from == 1 && before.row != row) append(kLineEnd);
  append(std::string(static_cast<std::size_t>(column - from), ' '));
  real = before;
  real.column = column;
  real.row = row;
}

class EscapesRenderer final : public Renderer {
 public:
  void render(const ModelChange& change) override {
    switch (change.kind) {
      case ChangeKind::glyph:
        glyph(change);
        return;
      case ChangeKind::line_end:
        line_end(change);
        return;
      case ChangeKind::clear_screen:
        clear_screen(change);
        return;
      case ChangeKind::clear_row_rest:
        clear_row_rest(change);
        return;
      case ChangeKind::whole_window:
        repaint();
        return;
    }
  }

  // The terminal fills the new row in its current colours, or in its
  // default ones without background colour erase (then painted over); a
  // scroll it does not follow is repainted from the model.
  ScreenCell scroll_fill(const ModelChange& change) const override {
    const Pen& real = state().real;
    if (!follows_line_end(change)) return blank_cell(change.fg, change.bg);
    if (real.colours_known) return blank_cell(real.fg, real.bg);
    ScreenCell fill = blank_cell(change.fg, change.bg);
    fill.known = false;
    return fill;
  }

  void settle() override {
    const State& s = state();
    if (s.real.colours_known) colours_to(s.model.fg, s.model.bg, s.model.blink);
    if (s.model.position_known && shown(s.model.column, s.model.row)) {
      cursor_to(s.model.column, s.model.row);
    }
  }

  std::size_t end_move(char* out) const override {
    const State& s = state();
    const Pen& model = s.model;
    const Pen& real = s.real;
    if (!model.position_known || !shown(model.column, model.row)) return 0;
    if (real.position_known && real.column == model.column && real.row == model.row) return 0;
    std::size_t n = 0;
    for (const char c : kCsi) out[n++] = c;
    n += format_decimal(model.row, out + n);
    out[n++] = ';';
    n += format_decimal(model.column, out + n);
    out[n++] = 'H';
    return n;
  }

  bool left_at_line_start(bool /*ends_line*/) const override {
    const Pen& real = state().real;
    return real.position_known && real.column == 1;
  }

 private:
  static void glyph(const ModelChange& change) {
    if (!shown(change.column, change.row)) return;
    colours_to(change.fg, change.bg, change.blink);
    cursor_to(change.column, change.row);
    put_glyph(change.byte);
    after_glyph(change.column);
  }

  // Column 1 of the next row: CR LF where the terminal follows (see
  // follows_line_end), from anywhere on the model's row; otherwise the
  // terminal's cursor is left for the next move, and a scroll it does not
  // follow changes what it shows of the window everywhere: a repaint.
  static void line_end(const ModelChange& change) {
    State& s = state();
    Pen& real = s.real;
    bool cursor_on_row = false;
    if (change.wrapped) {
      // After the last column the terminal's cursor is on the row, perhaps
      // holding a pending wrap, which the line end must not leave held.
      cursor_on_row = shown(change.column, change.row);
    } else if (change.row <= s.shown_rows && !(real.position_known && real.row == change.row)) {
      // From elsewhere the cursor goes to the model's cell (or the row's
      // start) first.
      if (shown(change.column, change.row)) {
        cursor_to(change.column, change.row);
      } else {
        cursor_to(1, change.row);
      }
    }
    if (!follows_line_end(change)) {
      if (change.scrolled) s.repaint_needed = true;
      return;
    }
    if (!cursor_on_row && !(real.position_known && real.row == change.row)) {
      cursor_to(1, change.row);
    }
    append(kLineEnd);
    real.position_known = true;
    real.column = 1;
    if (!change.scrolled) {
      real.row = change.row + 1;
      return;
    }
    if (real.colours_known && !clear_shows(real.bg)) {
      paint_blanks(s.rows, 1, s.shown_columns, real.fg, real.bg, real.blink);
      cursor_to(1, s.rows);
    }
    real.row = s.rows;
  }

  static void clear_screen(const ModelChange& change) {
    State& s = state();
    // Without colours the cleared screen is the new ground: blank cells in
    // the background that showed in reverse video show plain now.
    const bool changes = change.cells_changed ||
                         (!s.colours && attributes_on(s.ground_fg, change.bg, false, s.ground_fg,
                                                      change.old_ground_bg) != 0);
    if (!changes) return;
    if (clear_shows(change.bg)) {
      background_to(change.fg, change.bg, change.blink);
      if (!(s.real.position_known && s.real.column == 1 && s.real.row == 1)) append(kHome);
      append(kClearScreen);
      s.real.position_known = true;
      s.real.column = 1;
      s.real.row = 1;
      return;
    }
    for (int r = 1; r <= s.shown_rows; ++r) {
      const auto& span = s.clear_spans[static_cast<std::size_t>(r - 1)];
      if (span.first == 0 || span.first > s.shown_columns) continue;
      paint_blanks(r, span.first, std::min(span.second, s.shown_columns), change.fg, change.bg,
                   change.blink);
    }
  }

  // The whole shown window from a cleared screen, from the model.
  static void repaint();

  static void clear_row_rest(const ModelChange& change) {
    const State& s = state();
    if (change.first == 0 || !shown(change.column, change.row)) return;
    if (clear_shows(change.bg)) {
      background_to(change.fg, change.bg, change.blink);
      cursor_to(change.column, change.row);
      append(kClearRowRest);
      return;
    }
    if (change.first <= s.shown_columns) {
      paint_blanks(change.row, change.first, std::min(change.last, s.shown_columns), change.fg,
                   change.bg, change.blink);
    }
  }
};

void EscapesRenderer::repaint() {
  State& s = state();
  Pen& real = s.real;
  // The background most blank cells have is the one the screen is cleared
  // in, where the terminal clears in colour.
  int counts[8] = {};
  bool any_known = false;
  for (int r = 1; r <= s.shown_rows; ++r) {
    for (int c = 1; c <= s.shown_columns; ++c) {
      const ScreenCell& cell = cell_at(c, r);
      any_known = any_known || cell.known;
      if (cell.known && cell.ch == ' ') ++counts[cell.bg & 7];
    }
  }
  if (!any_known) return;  // nothing of ours is on the screen
  // A repaint not yet written is replaced, with everything drawn after it
  // (a Batch whose line ends scroll a window the terminal cannot follow).
  if (s.repaint_start <= s.out.size()) s.out.resize(s.repaint_start);
  s.repaint_start = s.out.size();
  int clear_bg = -1;
  real.colours_known = false;
  for (int bg = 0; bg < 8; ++bg) {
    if (counts[bg] > 0 && clear_shows(bg) && (clear_bg < 0 || counts[bg] > counts[clear_bg])) {
      clear_bg = bg;
    }
  }
  if (clear_bg >= 0) {
    // Without colours the clear is in the ground's, which show plain.
    colours_to(s.colours ? s.model.fg : s.ground_fg, clear_bg, false);
  } else {
    append(kResetAttributes);
  }
  append(kHome);
  append(kClearScreen);
  real.position_known = true;
  real.column = 1;
  real.row = 1;
  for (int r = 1; r <= s.shown_rows; ++r) {
    for (int c = 1; c <= s.shown_columns; ++c) {
      ScreenCell& cell = cell_at(c, r);
      if (!cell.known) {
        // Cleared with the rest: now in the clear's colours.
        if (clear_bg >= 0) cell = blank_cell(real.fg, clear_bg);
        continue;
      }
      if (cell.ch == ' ' && cell.bg == clear_bg) continue;
      // The move first, while the colours are still the clear's.
      repaint_move(c, r, clear_bg);
      if (cell.ch == ' ' && clear_shows(cell.bg) && rest_blank(c, r, cell.bg)) {
        colours_to(real.colours_known ? real.fg : cell.fg, cell.bg,
                   real.colours_known && real.blink);
        append(kClearRowRest);
        break;
      }
      colours_to(cell.fg, cell.bg, cell.blink);
      put_glyph(cell.ch);
      after_glyph(c);
    }
  }
  if (s.model.position_known && shown(s.model.column, s.model.row)) {
    repaint_move(s.model.column, s.model.row, clear_bg);
  }
}

}  // namespace

Renderer& escapes_renderer() {
  // Never destroyed: stop() may run at exit, after static destructors.
  static auto* const renderer = new EscapesRenderer;
  return *renderer;
}

}  // namespace tavrel::console::detail
