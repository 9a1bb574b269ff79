// The present step: the model's recorded changes through the renderer of
// the kind of output, and the bytes that gives out through the backend. It
// runs at the end of every operation (a Batch only holds the write back),
// before a wait, and at once where the window scrolls. A repaint after a
// resume or a size change is the same step with one change: the whole
// window, onto an output of which nothing is known.
#include "console/render.hpp"

#include <algorithm>

namespace tavrel::console::detail {

constinit const std::string_view kResetAttributes = "\x1b[0m";
constinit const std::string_view kPositionQuery = "\x1b[6n";

Renderer& renderer() {
  switch (state().drawing) {
    case Drawing::escapes:
      return escapes_renderer();
    case Drawing::plain_terminal:
      return plain_terminal_renderer();
    case Drawing::stream:
      break;
  }
  return stream_renderer();
}

void present() {
  State& s = state();
  if (s.changes.empty()) return;
  Renderer& r = renderer();
  for (const ModelChange& change : s.changes) {
    if (change.kind == ChangeKind::line_end && change.scrolled) {
      // The output fills the row the scroll brings in itself: the model
      // takes what it filled it with.
      const ScreenCell fill = r.scroll_fill(change);
      r.render(change);
      scroll_model(fill);
    } else {
      r.render(change);
    }
  }
  s.changes.clear();
}

void write_out() {
  present();
  if (state().out.empty()) return;
  backend().send();
}

void prepare_for_wait() {
  present();
  renderer().settle();
}

std::size_t cursor_to_model(char* out) {
  return renderer().end_move(out);
}

void repaint() {
  ModelChange change;
  change.kind = ChangeKind::whole_window;
  record(change);
  present();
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
  int columns = 0;
  int rows = 0;
  return backend().terminal_size(columns, rows) && note_terminal_size(columns, rows);
}

namespace {

// ASCII stand-ins for Latin-1 160..255: the base letter of an accented
// letter, "?" for the rest.
constexpr char kAsciiLatin1[] =
    "????????????????????????????????"   // 160..191
    "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY??"   // 192..223
    "aaaaaa?ceeeeiiiidnooooo?ouuuuy?y";  // 224..255

}  // namespace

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

void after_glyph(int column) {
  State& s = state();
  const int last = s.terminal_columns > 0 ? s.terminal_columns : s.columns;
  if (column >= last) {
    s.real.position_known = false;
  } else {
    s.real.column = column + 1;
  }
}

}  // namespace tavrel::console::detail
