// Output: the one path from the model to the terminal. Each operation
// changes the remembered screen and the model's pen (screen.cpp holds the
// cells) and then sends what makes the terminal show the same, from what
// the console knows the terminal has (the real pen): colours, moves and
// clears only where they change something. The repaint after a resume or a
// size change is the same path from a cleared terminal.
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
//   BS                one column left (a terminal without cursor addressing)
//   CSI 2 J           whole screen blank in the current background
//   CSI K             rest of the row blank in the current background
//   CSI 6 n           cursor position query (input.cpp), answered by
//                     CSI r ; c R
//   CSI ? 1049 h / l  alternate screen entered / left, with Mode::terminal
//                     (alternate.cpp; else terminfo's smcup / rmcup)
//
// Three kinds of output:
// - Escapes: the terminal follows the model cell by cell. Without
//   background colour erase, blank cells in a colour go out as spaces
//   instead of CSI 2 J and CSI K. Without colours, terminfo's attribute
//   strings (rev, smso, smul, bold, blink, sgr0) stand for the colours,
//   from the ground (see below).
// - A terminal that cannot address the cursor (TERM=dumb): only what it can
//   place, and nothing that lies. Its cursor is followed: a change on its
//   own row goes out as Backspace or CR and a rewrite of the row from the
//   remembered screen, a change on a row below after line ends; rows above
//   it are out of reach and not shown. A clear makes its line the first row.
// - No terminal: text and line ends only.
#include "console/internal.hpp"

#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tavrel::console::detail {

constinit const std::string_view kResetAttributes = "\x1b[0m";
constinit const std::string_view kPositionQuery = "\x1b[6n";

namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kClearRowRest = "\x1b[K";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kCarriageReturn = "\r";
constexpr char kBackspace = '\b';
// Attribute parameters of CSI ... m.
constexpr int kAttributesOff = 0;
constexpr int kBlinkOn = 5;
constexpr int kBlinkOff = 25;
constexpr int kForegroundBase = 30;
constexpr int kBrightForegroundBase = 90;
constexpr int kBackgroundBase = 40;

}  // namespace

void write_out() {
  if (state().out.empty()) return;
  backend().send();
}

void send_to_terminal() {
  State& s = state();
  // What the program wrote with stdio before this call comes first.
  if (__fpending(stdout) > 0) std::fflush(stdout);
  // A signal handler that runs during the write, or on its return before
  // the line below, ends the line: the text may be on the screen already.
  // At worst that leaves one empty line before the shell's prompt.
  if (s.out_terminal) at_line_start() = 0;
  alternate_screen_before_write();
  bool ok = false;
  if (s.out_pipe) {
    const QuietPipe quiet;
    ok = write_bounded(out_fd(), s.out.data(), s.out.size(), -1);
  } else {
    ok = write_bounded(out_fd(), s.out.data(), s.out.size(), -1);
  }
  const bool ends_line = s.out.back() == '\n';
  s.out.clear();
  s.repaint_start = State::kNoRepaint;
  if (!ok) forget_real_state();
  // Whether a signal handler must end the line before the shell's prompt.
  if (!s.out_terminal) {
    at_line_start() = 1;
  } else if (s.drawing != Drawing::stream) {
    at_line_start() = s.real.position_known && s.real.column == 1 ? 1 : 0;
  } else {
    at_line_start() = ends_line ? 1 : 0;
  }
}

void append(std::string_view bytes) {
  state().out.append(bytes);
}

std::size_t format_decimal(std::int32_t value, char* out) {
  // Through the unsigned magnitude, so that INT32_MIN needs no negation.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0U - magnitude;
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = digits[--n];
  return length;
}

void append_number(int value) {
  char text[11];
  append(std::string_view(text, format_decimal(value, text)));
}

void forget_real_state() {
  State& s = state();
  s.real.position_known = false;
  s.real.colours_known = false;
}

bool note_terminal_size(int columns, int rows) {
  State& s = state();
  const bool changed = columns != s.terminal_columns || rows != s.terminal_rows;
  s.terminal_columns = columns;
  s.terminal_rows = rows;
  s.shown_columns = std::min(s.columns, columns);
  s.shown_rows = std::min(s.rows, rows);
  return changed;
}

bool update_shown_size() {
  State& s = state();
  if (!s.out_terminal || s.drawing != Drawing::escapes) return false;
  winsize size{};
  if (ioctl(out_fd(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  return note_terminal_size(size.ws_col, size.ws_row);
}

namespace {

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

int attributes_for(int fg, int bg, bool blink) {
  const State& s = state();
  const AttributeStrings& a = s.attribute_strings;
  if (a.off.empty()) return 0;
  int wanted = 0;
  if (bg != s.ground_bg && !a.other_background.empty()) wanted |= kOtherBackground;
  if (fg >= 8 && s.ground_fg < 8 && !a.bold.empty()) wanted |= kBold;
  if (blink && !a.blink.empty()) wanted |= kBlinking;
  return wanted;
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

// A terminal that cannot address the cursor, followed as it is.
bool plain_terminal() {
  const State& s = state();
  return s.drawing == Drawing::plain_terminal;
}

// The terminal's last column: a glyph written there may leave the cursor
// holding a pending wrap.
int terminal_last_column() {
  const State& s = state();
  return s.terminal_columns > 0 ? s.terminal_columns : s.columns;
}

// The pending-wrap rule: after a glyph at column, the terminal's cursor is
// on the next column, or unknown at the terminal's last column, where the
// terminal may hold it until the next glyph wraps it to the next row.
void after_glyph(int column) {
  State& s = state();
  if (column >= terminal_last_column()) {
    s.real.position_known = false;
  } else {
    s.real.column = column + 1;
  }
}

}  // namespace

void colours_to(int fg, int bg, bool blink) {
  State& s = state();
  if (s.drawing != Drawing::escapes) return;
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

void cursor_to(int column, int row) {
  State& s = state();
  if (s.drawing != Drawing::escapes) return;
  Pen& real = s.real;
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

std::size_t cursor_to_model(char* out) {
  const State& s = state();
  const Pen& model = s.model;
  const Pen& real = s.real;
  if (s.drawing != Drawing::escapes || !model.position_known || !shown(model.column, model.row))
    return 0;
  if (real.position_known && real.column == model.column && real.row == model.row) return 0;
  std::size_t n = 0;
  for (const char c : kCsi) out[n++] = c;
  n += format_decimal(model.row, out + n);
  out[n++] = ';';
  n += format_decimal(model.column, out + n);
  out[n++] = 'H';
  return n;
}

namespace {

// One byte that a cell holds (a control byte is "?" there already) as one
// column in the terminal's character set.
void put_glyph(std::uint8_t byte);

// ASCII stand-ins for Latin-1 160..255: the base letter of an accented
// letter, "?" for the rest.
constexpr char kAsciiLatin1[] =
    "????????????????????????????????"   // 160..191
    "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY??"   // 192..223
    "aaaaaa?ceeeeiiiidnooooo?ouuuuy?y";  // 224..255

// The current colours onto the terminal.
void sync_colours() {
  const Pen& model = state().model;
  colours_to(model.fg, model.bg, model.blink);
}

// The colours for a clear, which uses only the background: with the
// background already on the terminal nothing is sent, and the foreground
// and blinking wait for the next text. A sequence that must go out (a new
// background, or a reset when the terminal's attributes are unknown)
// carries the rest of the pair too: a parameter inside it costs fewer
// bytes than a sequence of its own before the text.
void sync_background() {
  const State& s = state();
  if (!s.colours) {
    // A clear in reverse video (or underline) leaves cells in it on some
    // terminals, and plain ones on others: it is turned off first.
    if (!s.real.colours_known || (s.real_attributes & kOtherBackground) != 0) {
      colours_to(s.ground_fg, s.ground_bg, false);
    }
    return;
  }
  if (s.real.colours_known && s.real.bg == s.model.bg) return;
  sync_colours();
}

void sync_cursor() {
  const Pen& model = state().model;
  cursor_to(model.column, model.row);
}

bool blank_in(const Cell& c, int bg) {
  return c.known && c.ch == ' ' && c.bg == bg;
}

// Spaces over the cells [first, last] of a row in the given colours, on a
// terminal without background colour erase.
void paint_blanks(int row, int first, int last, int fg, int bg, bool blink) {
  colours_to(fg, bg, blink);
  cursor_to(first, row);
  append(std::string(static_cast<std::size_t>(last - first + 1), ' '));
  after_glyph(last);
}

// ---- A terminal without cursor addressing ----------------------------------

// Its cursor to column, row of the model when it can get there: on its own
// row by Backspace, or by CR and a rewrite of the cells before column when
// that is shorter and all of them are known; on a row below by line ends,
// then the row's cells up to column rewritten. False for a row above it.
bool plain_reach(int column, int row) {
  State& s = state();
  Pen& real = s.real;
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

// The model to column 1 of the next row, scrolling at the bottom: the row
// the terminal's cursor is on is then one row higher in the window.
void plain_next_row() {
  State& s = state();
  s.model.column = 1;
  if (s.model.row < s.rows) {
    ++s.model.row;
  } else {
    scroll_model(s.model.fg, s.model.bg);
    --s.real.row;
  }
}

// ---- Escapes ---------------------------------------------------------------

// The model and the terminal to column 1 of the next row. The terminal
// follows with CR LF when the model's row is on it and the row after is too,
// or the bottom of both is the same (then both scroll); otherwise the model
// moves alone and the terminal's cursor is left for the next move.
// cursor_on_row: the real cursor is on the model's row (perhaps holding a
// pending wrap after the last column).
void next_row(bool cursor_on_row) {
  State& s = state();
  Pen& model = s.model;
  Pen& real = s.real;
  const bool at_bottom = model.row == s.rows;
  // At the window's bottom a line end scrolls it only where that is the
  // terminal's bottom too: not on a terminal that grew taller.
  const bool scrolls_with_window =
      s.shown_rows == s.rows && (s.terminal_rows == 0 || s.terminal_rows == s.rows);
  const bool follows =
      model.row <= s.shown_rows && (model.row < s.shown_rows || (at_bottom && scrolls_with_window));
  if (follows) {
    if (!cursor_on_row && !(real.position_known && real.row == model.row)) {
      cursor_to(1, model.row);
    }
    append(kLineEnd);
    real.position_known = true;
    real.column = 1;
    if (at_bottom) {
      // The terminal fills the new row in its current colours, or in its
      // default ones without background colour erase: then painted.
      const int fg = real.colours_known ? real.fg : model.fg;
      const int bg = real.colours_known ? real.bg : model.bg;
      scroll_model(fg, bg);
      if (!real.colours_known) cell_at(1, s.rows).known = false;
      if (real.colours_known && !clear_shows(real.bg)) {
        paint_blanks(s.rows, 1, s.shown_columns, real.fg, real.bg, real.blink);
        cursor_to(1, s.rows);
      }
      real.row = s.rows;
    } else {
      ++model.row;
      real.row = model.row;
    }
  } else {
    if (at_bottom) {
      // The window scrolls where the terminal cannot follow: what it shows
      // of the window changes everywhere, and is repainted.
      scroll_model(model.fg, model.bg);
      s.repaint_needed = true;
    } else {
      ++model.row;
    }
  }
  model.column = 1;
}

// What a cell holds for a byte written: the byte, or for a control byte
// the "?" that the terminal gets in its place.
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
    const std::uint8_t byte = shown_byte(static_cast<std::uint8_t>(c));
    cell_at(model.column, model.row) = Cell{byte, static_cast<std::uint8_t>(model.fg),
                                            static_cast<std::uint8_t>(model.bg), model.blink, true};
    const bool at_end = model.column == s.columns;
    if (s.drawing == Drawing::escapes) {
      const bool on_terminal = shown(model.column, model.row);
      if (on_terminal) {
        sync_colours();
        sync_cursor();
        put_glyph(byte);
        after_glyph(model.column);
      }
      // Past the last column the model goes on at the next row, and so
      // must the terminal, which would otherwise hold a pending wrap.
      if (at_end) {
        next_row(on_terminal);
      } else {
        ++model.column;
      }
    } else if (plain_terminal()) {
      if (plain_reach(model.column, model.row)) {
        put_glyph(byte);
        ++s.real.column;
        if (at_end) {
          append(kLineEnd);  // no pending wrap held
          ++s.real.row;
          s.real.column = 1;
        }
      }
      if (at_end) {
        plain_next_row();
      } else {
        ++model.column;
      }
    } else {
      // No cursor to keep in step: the text as it comes.
      put_glyph(byte);
      if (at_end) {
        plain_next_row();
      } else {
        ++model.column;
      }
    }
  }
}

void put_glyph(std::uint8_t byte) {
  State& s = state();
  if (byte >= 160 && s.charset == Charset::utf8) {
    const char pair[2] = {static_cast<char>(0xC0 | (byte >> 6)),
                          static_cast<char>(0x80 | (byte & 0x3F))};
    append(std::string_view(pair, 2));
  } else if (byte >= 160 && s.charset == Charset::ascii) {
    append(std::string_view(&kAsciiLatin1[byte - 160], 1));
  } else {
    const char one = static_cast<char>(byte);
    append(std::string_view(&one, 1));
  }
}

}  // namespace

void retake_plain_line() {
  if (!plain_terminal()) return;
  append(kCarriageReturn);
  state().real.column = 1;
}

void prepare_for_wait() {
  State& s = state();
  if (plain_terminal() && s.model.position_known) {
    plain_reach(s.model.column, s.model.row);
    return;
  }
  if (s.drawing != Drawing::escapes) return;
  if (s.real.colours_known) sync_colours();
  if (s.model.position_known && shown(s.model.column, s.model.row)) sync_cursor();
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

}  // namespace

void repaint() {
  State& s = state();
  Pen& real = s.real;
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
      Cell& cell = cell_at(c, r);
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
  State& s = state();
  Pen& model = s.model;
  model.position_known = true;
  model.column = 1;
  model.row = 1;
  // Without colours the cleared screen is the new ground: blank cells in
  // the background that showed in reverse video show plain now.
  bool changes = !s.colours && !clear_shows(model.bg);
  s.ground_fg = model.fg;
  s.ground_bg = model.bg;
  // Rows of the shown part that hold a cell not yet blank in the
  // background, and the span of such cells in each.
  std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(s.rows), {0, -1});
  for (int r = 1; r <= s.rows; ++r) {
    for (int c = 1; c <= s.columns; ++c) {
      Cell& cell = cell_at(c, r);
      if (blank_in(cell, model.bg)) continue;
      changes = true;
      auto& span = spans[static_cast<std::size_t>(r - 1)];
      if (span.first == 0) span.first = c;
      span.second = c;
      cell = blank_cell(model.fg, model.bg);
    }
  }
  if (plain_terminal()) {
    // The earlier lines stay as they are; the window starts on a line of
    // its own.
    if (s.real.column != 1) append(kLineEnd);
    s.real.column = 1;
    s.real.row = 1;
    return;
  }
  if (s.drawing != Drawing::escapes || !changes) return;
  if (clear_shows(model.bg)) {
    sync_background();
    if (!(s.real.position_known && s.real.column == 1 && s.real.row == 1)) append(kHome);
    append(kClearScreen);
    s.real.position_known = true;
    s.real.column = 1;
    s.real.row = 1;
    return;
  }
  for (int r = 1; r <= s.shown_rows; ++r) {
    const auto& span = spans[static_cast<std::size_t>(r - 1)];
    if (span.first == 0 || span.first > s.shown_columns) continue;
    paint_blanks(r, span.first, std::min(span.second, s.shown_columns), model.fg, model.bg,
                 model.blink);
  }
}

void CLREOL() {
  Operation op;
  learn_position();
  State& s = state();
  const Pen& model = s.model;
  // The span of cells not yet blank in the background, and of those that
  // show a character (what a terminal without colours must overwrite).
  int first = 0;
  int last = -1;
  int first_char = 0;
  int last_char = -1;
  for (int c = model.column; c <= s.columns; ++c) {
    Cell& cell = cell_at(c, model.row);
    if (cell.known && cell.ch != ' ') {
      if (first_char == 0) first_char = c;
      last_char = c;
    }
    if (blank_in(cell, model.bg)) continue;
    if (first == 0) first = c;
    last = c;
    cell = blank_cell(model.fg, model.bg);
  }
  if (plain_terminal()) {
    // Spaces over the characters, short of the last column, where a
    // terminal may wrap; the cursor comes back at the next wait.
    last_char = std::min(last_char, s.columns - 1);
    if (first_char == 0 || first_char > last_char || !plain_reach(first_char, model.row)) return;
    append(std::string(static_cast<std::size_t>(last_char - first_char + 1), ' '));
    s.real.column = last_char + 1;
    return;
  }
  if (s.drawing != Drawing::escapes || first == 0 || !shown(model.column, model.row)) return;
  if (clear_shows(model.bg)) {
    sync_background();
    sync_cursor();
    append(kClearRowRest);
    return;
  }
  if (first <= s.shown_columns) {
    paint_blanks(model.row, first, std::min(last, s.shown_columns), model.fg, model.bg,
                 model.blink);
  }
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
  State& s = state();
  const Pen& model = s.model;
  if (plain_terminal()) {
    plain_next_row();
    plain_reach(1, model.row);
    return;
  }
  if (s.drawing != Drawing::escapes) {
    append("\n");
    plain_next_row();
    return;
  }
  if (model.row <= s.shown_rows) {
    // From anywhere on the model's row a CR LF lands right; from elsewhere
    // the cursor goes to the model's cell (or the row's start) first.
    if (!s.real.position_known || s.real.row != model.row) {
      if (shown(model.column, model.row)) {
        sync_cursor();
      } else {
        cursor_to(1, model.row);
      }
    }
  }
  next_row(false);
}

}  // namespace tavrel::console
