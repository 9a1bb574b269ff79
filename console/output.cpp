// Output: the bytes of each operation, the colour and cursor sequences sent
// only when they change the terminal, and the operations that write, clear
// and move. Each operation updates the remembered screen (screen.cpp) and
// sends what makes the terminal show the same.
//
// Escape sequences used (CSI is ESC [):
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
//
// On a terminal without background colour erase, blank cells in a colour
// are written as spaces instead of CSI 2 J and CSI K. In plain mode nothing
// but text and line ends is written.
#include "console/internal.hpp"

#include <poll.h>
#include <stdio_ext.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace tavrel::console::detail {

void write_out() {
  State& s = state();
  if (s.out.empty()) return;
  if (s.options.screen_only) {
    // No terminal: the model is the screen.
    s.out.clear();
    return;
  }
  // What the program wrote with stdio before this call comes first.
  if (__fpending(stdout) > 0) std::fflush(stdout);
  // A signal handler that runs during the write, or on its return before
  // the line below, ends the line: the text may be on the screen already.
  // At worst that leaves one empty line before the shell's prompt.
  if (s.out_terminal) g_at_line_start = 0;
  alternate_screen_before_write();
  bool ok = false;
  if (s.out_pipe) {
    const QuietPipe quiet;
    ok = write_bounded(s.out_fd, s.out.data(), s.out.size(), -1);
  } else {
    ok = write_bounded(s.out_fd, s.out.data(), s.out.size(), -1);
  }
  const bool ends_line = s.out.back() == '\n';
  s.out.clear();
  if (!ok) forget_real_state();
  // Whether a signal handler must end the line before the shell's prompt.
  if (!s.out_terminal) {
    g_at_line_start = 1;
  } else if (s.escapes) {
    g_at_line_start = s.real_position_known && s.real_column == 1 ? 1 : 0;
  } else {
    g_at_line_start = ends_line ? 1 : 0;
  }
}

void append(std::string_view bytes) {
  state().out.append(bytes);
}

void append_number(int value) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0U : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char out[12];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  append(std::string_view(out, static_cast<std::size_t>(n)));
}

void forget_real_state() {
  State& s = state();
  s.real_position_known = false;
  s.real_colours_known = false;
}

namespace {

// PC colour order (blue first) to ANSI order (red first): bits 0 and 2 swap.
int ansi_colour(int pc) {
  const int n = pc & 7;
  return (n & 2) | ((n & 1) << 2) | ((n & 4) >> 2);
}

int fg_parameter(int fg) {
  return (fg < 8 ? 30 : 90) + ansi_colour(fg);
}
int bg_parameter(int bg) {
  return 40 + ansi_colour(bg);
}

}  // namespace

void colours_to(int fg, int bg, bool blink) {
  State& s = state();
  if (!s.escapes || !s.colours) return;
  const bool known = s.real_colours_known;
  if (known && s.real_fg == fg && s.real_bg == bg && s.real_blink == blink) return;
  append("\x1b[");
  bool first = true;
  auto parameter = [&first](int value) {
    if (!first) append(";");
    append_number(value);
    first = false;
  };
  if (!known) parameter(0);
  if (!known || s.real_fg != fg) parameter(fg_parameter(fg));
  if (!known || s.real_bg != bg) parameter(bg_parameter(bg));
  if (known ? s.real_blink != blink : blink) parameter(blink ? 5 : 25);
  append("m");
  s.real_colours_known = true;
  s.real_fg = fg;
  s.real_bg = bg;
  s.real_blink = blink;
}

void cursor_to(int column, int row) {
  State& s = state();
  if (!s.escapes) return;
  if (s.real_position_known && s.real_column == column && s.real_row == row) return;
  if (s.real_position_known && s.real_row == row) {
    if (column == 1) {
      append("\r");
    } else {
      append("\x1b[");
      append_number(column);
      append("G");
    }
  } else {
    append("\x1b[");
    if (row != 1 || column != 1) append_number(row);
    if (column != 1) {
      append(";");
      append_number(column);
    }
    append("H");
  }
  s.real_position_known = true;
  s.real_column = column;
  s.real_row = row;
}

namespace {

// The current colours onto the terminal.
void sync_colours() {
  State& s = state();
  colours_to(s.fg, s.bg, s.blink);
}

// The colours for a clear, which uses only the background: with the
// background already on the terminal nothing is sent, and the foreground
// and blinking wait for the next text. A sequence that must go out (a new
// background, or a reset when the terminal's attributes are unknown)
// carries the rest of the pair too: a parameter inside it costs fewer
// bytes than a sequence of its own before the text.
void sync_background() {
  State& s = state();
  if (s.real_colours_known && s.real_bg == s.bg) return;
  sync_colours();
}

void sync_cursor() {
  State& s = state();
  cursor_to(s.column, s.row);
}

// ASCII stand-ins for Latin-1 160..255: the base letter of an accented
// letter, "?" for the rest.
constexpr char kAsciiLatin1[] =
    "????????????????????????????????"   // 160..191
    "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY??"   // 192..223
    "aaaaaa?ceeeeiiiidnooooo?ouuuuy?y";  // 224..255

bool blank_in(const Cell& c, int bg) {
  return c.known && c.ch == ' ' && c.bg == bg;
}

// The model and the terminal to column 1 of the next row. The terminal
// follows with CR LF when the model's row is on it and the row after is too,
// or the bottom of both is the same (then both scroll); otherwise the model
// moves alone and the terminal's cursor is left for the next move.
// cursor_on_row: the real cursor is on the model's row (perhaps holding a
// pending wrap after the last column).
void next_row(bool cursor_on_row) {
  State& s = state();
  const bool at_bottom = s.row == s.rows;
  if (!s.escapes) {
    append(s.line_end_cr ? "\r\n" : "\n");
    s.column = 1;
    if (at_bottom) {
      scroll_model(s.fg, s.bg);
    } else {
      ++s.row;
    }
    return;
  }
  // At the window's bottom a line end scrolls it only where that is the
  // terminal's bottom too: not on a terminal that grew taller.
  const bool scrolls_with_window =
      s.shown_rows == s.rows && (s.terminal_rows == 0 || s.terminal_rows == s.rows);
  const bool follows =
      s.row <= s.shown_rows && (s.row < s.shown_rows || (at_bottom && scrolls_with_window));
  if (follows) {
    if (!cursor_on_row && !(s.real_position_known && s.real_row == s.row)) cursor_to(1, s.row);
    append("\r\n");
    s.real_position_known = true;
    s.real_column = 1;
    if (at_bottom) {
      // The terminal fills the new row in its current colours, or in its
      // default ones without background colour erase: then painted.
      const int fg = s.real_colours_known ? s.real_fg : s.fg;
      const int bg = s.real_colours_known ? s.real_bg : s.bg;
      scroll_model(fg, bg);
      if (!s.real_colours_known) cell_at(1, s.rows).known = false;
      if (!s.bce && s.colours && s.real_colours_known) {
        paint_blanks(s.rows, 1, s.shown_columns, s.real_fg, s.real_bg, s.real_blink);
        cursor_to(1, s.rows);
      }
      s.real_row = s.rows;
    } else {
      ++s.row;
      s.real_row = s.row;
    }
  } else {
    if (at_bottom) {
      // The window scrolls where the terminal cannot follow: what it shows
      // of the window changes everywhere, and is repainted.
      scroll_model(s.fg, s.bg);
      s.repaint_needed = true;
    } else {
      ++s.row;
    }
  }
  s.column = 1;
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
  for (const char c : latin1) {
    const std::uint8_t byte = shown_byte(static_cast<std::uint8_t>(c));
    Cell& target = cell_at(s.column, s.row);
    target =
        Cell{byte, static_cast<std::uint8_t>(s.fg), static_cast<std::uint8_t>(s.bg), s.blink, true};
    const bool on_terminal = !s.escapes || shown(s.column, s.row);
    if (on_terminal) {
      sync_colours();
      sync_cursor();
      put_glyph(byte);
    }
    if (s.column == s.columns) {
      // Past the last column: the model goes on at the next row, and so
      // must the terminal, which would otherwise hold a pending wrap. Plain
      // output has no cursor to keep in step.
      if (s.escapes) {
        if (on_terminal) s.real_position_known = false;  // a pending wrap
        next_row(on_terminal);
      } else {
        s.column = 1;
        if (s.row < s.rows) {
          ++s.row;
        } else {
          scroll_model(s.fg, s.bg);
        }
      }
    } else {
      if (on_terminal) {
        if (s.column == s.shown_columns) {
          s.real_position_known = false;  // the terminal's edge: a pending wrap
        } else {
          s.real_column = s.column + 1;
        }
      }
      ++s.column;
    }
  }
}

}  // namespace

void put_glyph(std::uint8_t byte) {
  State& s = state();
  if (byte < 32 || (byte >= 127 && byte < 160)) {
    append("?");
  } else if (byte >= 160 && s.charset == Charset::utf8) {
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

void prepare_for_wait() {
  State& s = state();
  if (!s.escapes) return;
  if (s.real_colours_known) sync_colours();
  if (s.position_known && shown(s.column, s.row)) sync_cursor();
}

}  // namespace tavrel::console::detail

namespace tavrel::console {

using namespace detail;

void TEXTCOLOR(std::uint8_t colour) {
  Operation op;
  State& s = state();
  s.fg = colour % 16;
  s.blink = colour > 15;
}

void TEXTBACKGROUND(std::uint8_t colour) {
  Operation op;
  state().bg = colour % 8;
}

void CLRSCR() {
  Operation op;
  State& s = state();
  s.position_known = true;
  s.column = 1;
  s.row = 1;
  // Rows of the shown part that hold a cell not yet blank in the
  // background, and the span of such cells in each.
  bool changes = false;
  std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(s.rows), {0, -1});
  for (int r = 1; r <= s.rows; ++r) {
    for (int c = 1; c <= s.columns; ++c) {
      Cell& cell = cell_at(c, r);
      if (blank_in(cell, s.bg)) continue;
      changes = true;
      auto& span = spans[static_cast<std::size_t>(r - 1)];
      if (span.first == 0) span.first = c;
      span.second = c;
      cell =
          Cell{' ', static_cast<std::uint8_t>(s.fg), static_cast<std::uint8_t>(s.bg), false, true};
    }
  }
  if (!s.escapes || !changes) return;
  if (s.bce || !s.colours) {
    sync_background();
    if (s.real_position_known && s.real_column == 1 && s.real_row == 1) {
      append("\x1b[2J");
    } else {
      append("\x1b[H\x1b[2J");
    }
    s.real_position_known = true;
    s.real_column = 1;
    s.real_row = 1;
    return;
  }
  for (int r = 1; r <= s.shown_rows; ++r) {
    const auto& span = spans[static_cast<std::size_t>(r - 1)];
    if (span.first == 0 || span.first > s.shown_columns) continue;
    paint_blanks(r, span.first, std::min(span.second, s.shown_columns), s.fg, s.bg, s.blink);
  }
}

void CLREOL() {
  Operation op;
  learn_position();
  State& s = state();
  int first = 0;
  int last = -1;
  for (int c = s.column; c <= s.columns; ++c) {
    Cell& cell = cell_at(c, s.row);
    if (blank_in(cell, s.bg)) continue;
    if (first == 0) first = c;
    last = c;
    cell = Cell{' ', static_cast<std::uint8_t>(s.fg), static_cast<std::uint8_t>(s.bg), false, true};
  }
  if (!s.escapes || first == 0 || !shown(s.column, s.row)) return;
  if (s.bce || !s.colours) {
    sync_background();
    sync_cursor();
    append("\x1b[K");
    return;
  }
  if (first <= s.shown_columns) {
    paint_blanks(s.row, first, std::min(last, s.shown_columns), s.fg, s.bg, s.blink);
  }
}

void GOTOXY(std::uint8_t column, std::uint8_t row) {
  Operation op;
  State& s = state();
  if (column == 0 || row == 0 || column > s.columns || row > s.rows) return;
  s.position_known = true;
  s.column = column;
  s.row = row;
}

std::uint8_t WHEREX() {
  Operation op;
  learn_position();
  return static_cast<std::uint8_t>(state().column);
}

std::uint8_t WHEREY() {
  Operation op;
  learn_position();
  return static_cast<std::uint8_t>(state().row);
}

void write_text(std::string_view latin1) {
  write_bytes(latin1);
}

void write_char(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  write_bytes(std::string_view(&c, 1));
}

void write_int(std::int32_t value) {
  // Through the unsigned magnitude, so that INT32_MIN needs no negation.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0U - magnitude;
  char text[11];
  std::size_t n = sizeof text;
  do {
    text[--n] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[--n] = '-';
  write_bytes(std::string_view(text + n, sizeof text - n));
}

void end_line() {
  Operation op;
  learn_position();
  State& s = state();
  if (s.escapes && s.row <= s.shown_rows) {
    // From anywhere on the model's row a CR LF lands right; from elsewhere
    // the cursor goes to the model's cell (or the row's start) first.
    if (!s.real_position_known || s.real_row != s.row) {
      if (shown(s.column, s.row)) {
        sync_cursor();
      } else {
        cursor_to(1, s.row);
      }
    }
  }
  next_row(false);
}

}  // namespace tavrel::console
