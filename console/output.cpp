// Output and the screen model: the byte buffer, the cursor and colour model,
// and the operations that write, clear and move.
//
// The model is what the program sees; beside it the console tracks what the
// real terminal has, and sends a colour or a cursor move only when the next
// text or clear needs it (a clear needs only the background). Before a key wait
// the colours set and the cursor go out if they differ, so the screen is
// complete, and the cursor where the next key acts, while the program waits.
// Escape sequences used (CSI is ESC [):
//
//   CSI 0 ; f ; b m   all attributes reset, then colours (real state unknown)
//   CSI f m, CSI b m  foreground 30..37 / 90..97, background 40..47
//   CSI 5 m, CSI 25 m blinking on / off
//   CSI 0 m           attributes reset (stop, signals)
//   CSI r ; c H       cursor to row r, column c (CSI r H for column 1,
//                     CSI H for 1, 1)
//   CSI c G           cursor to column c of its row
//   CR                cursor to column 1 of its row
//   CR LF             column 1 of the next row, scrolling at the bottom; sent
//                     after the last column so the terminal holds no
//                     pending wrap
//   CSI 2 J           whole screen blank in the current background
//   CSI K             rest of the row blank in the current background
//   CSI 6 n           cursor position query (console.cpp), answered by
//                     CSI r ; c R
//
// In plain mode nothing but text and "\n" is written.
#include "console/internal.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace console::detail {

char g_buffer[kBufferSize];
std::atomic<std::size_t> g_buffer_length{0};
std::atomic<std::size_t> g_buffer_sent{0};
volatile std::sig_atomic_t g_out_fd = 1;
volatile std::sig_atomic_t g_out_chunk = 0;

namespace {

// How long a flush waits for an output that takes nothing before it drops
// what is left. Once it has given up, later flushes do not wait again until
// the output takes bytes.
constexpr int kOutputPatienceMs = 2000;
bool g_output_stalled = false;

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

}  // namespace

bool write_bounded(int fd, const char* data, std::size_t length, std::size_t chunk,
                   int patience_ms) {
  const long deadline = now_ms() + patience_ms;
  while (length > 0) {
    pollfd p{fd, POLLOUT, 0};
    const long left = deadline - now_ms();
    const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return false;                  // not writable in time
    if ((p.revents & POLLOUT) == 0) return false;  // error, hang-up, bad fd
    std::size_t n = length;
    if (chunk != 0 && n > chunk) n = chunk;
    const ssize_t written = write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;  // EPIPE, EIO and the like: the rest is dropped
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool write_buffer(int fd, std::size_t chunk, bool poll_each, int patience_ms,
                  bool patience_per_write) {
  long deadline = -1;  // set at the first poll
  bool poll_next = poll_each;
  for (;;) {
    const std::size_t length = g_buffer_length.load();
    std::size_t sent = g_buffer_sent.load();
    if (sent >= length) return true;
    if (poll_next) {
      if (deadline < 0) deadline = now_ms() + patience_ms;
      pollfd p{fd, POLLOUT, 0};
      const long left = deadline - now_ms();
      const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;                  // not writable in time
      if ((p.revents & POLLOUT) == 0) return false;  // error, hang-up, bad fd
    }
    std::size_t n = length - sent;
    if (chunk != 0 && n > chunk) n = chunk;
    const ssize_t written = write(fd, g_buffer + sent, n);
    if (written > 0) {
      // Unless a handler that ran meanwhile has sent the rest itself.
      g_buffer_sent.compare_exchange_strong(sent, sent + static_cast<std::size_t>(written));
      if (patience_per_write) deadline = -1;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A terminal that another process made non-blocking: waited for.
      poll_next = true;
      continue;
    }
    return false;  // EPIPE, EIO and the like: the rest is dropped
  }
}

void flush_buffer() {
  State& s = state();
  const bool pending = g_buffer_sent.load() < g_buffer_length.load();
  // A terminal takes bytes or blocks only briefly: written without a poll
  // first. The patience counts from the last write that took bytes.
  const bool ok = write_buffer(s.out_fd, s.out_chunk, !s.out_terminal,
                               g_output_stalled ? 0 : kOutputPatienceMs, true);
  // Emptied before the length, so that a handler never sees sent > length.
  g_buffer_sent.store(g_buffer_length.load());
  g_buffer_length.store(0);
  g_buffer_sent.store(0);
  if (!ok) {
    g_output_stalled = true;
    forget_real_state();
  } else if (pending) {
    g_output_stalled = false;
  }
}

void append(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t length = g_buffer_length.load();
    if (length == kBufferSize) {
      flush_buffer();
      length = 0;
    }
    const std::size_t n = std::min(bytes.size(), kBufferSize - length);
    for (std::size_t i = 0; i < n; ++i) g_buffer[length + i] = bytes[i];
    g_buffer_length.store(length + n);
    bytes.remove_prefix(n);
  }
}

void forget_real_state() {
  State& s = state();
  s.real_position_known = false;
  s.real_colours_known = false;
}

namespace {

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

void notice_resume() {
  if (g_resumed) {
    g_resumed = 0;
    forget_real_state();
  }
}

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

// The current colours onto the terminal, changing only what differs.
void sync_colours() {
  State& s = state();
  if (!s.escapes) return;
  notice_resume();
  const bool known = s.real_colours_known;
  if (known && s.real_fg == s.fg && s.real_bg == s.bg && s.real_blink == s.blink) return;
  append("\x1b[");
  bool first = true;
  auto parameter = [&first](int value) {
    if (!first) append(";");
    append_number(value);
    first = false;
  };
  if (!known) parameter(0);
  if (!known || s.real_fg != s.fg) parameter(fg_parameter(s.fg));
  if (!known || s.real_bg != s.bg) parameter(bg_parameter(s.bg));
  if (known ? s.real_blink != s.blink : s.blink) parameter(s.blink ? 5 : 25);
  append("m");
  s.real_colours_known = true;
  s.real_fg = s.fg;
  s.real_bg = s.bg;
  s.real_blink = s.blink;
}

// The colours for a clear, which uses only the background: with the
// background already on the terminal nothing is sent, and the foreground
// and blinking wait for the next text. A sequence that must go out (a new
// background, or a reset when the terminal's attributes are unknown)
// carries the rest of the pair too: a parameter inside it costs fewer
// bytes than a sequence of its own before the text.
void sync_background() {
  State& s = state();
  if (!s.escapes) return;
  notice_resume();
  if (s.real_colours_known && s.real_bg == s.bg) return;
  sync_colours();
}

// The real cursor onto the model's cell, with the shortest move.
void sync_cursor() {
  State& s = state();
  if (!s.escapes) return;
  notice_resume();
  if (s.real_position_known && s.real_column == s.column && s.real_row == s.row) return;
  if (s.real_position_known && s.real_row == s.row) {
    if (s.column == 1) {
      append("\r");
    } else {
      append("\x1b[");
      append_number(s.column);
      append("G");
    }
  } else {
    append("\x1b[");
    if (s.row != 1 || s.column != 1) append_number(s.row);
    if (s.column != 1) {
      append(";");
      append_number(s.column);
    }
    append("H");
  }
  s.real_position_known = true;
  s.real_column = s.column;
  s.real_row = s.row;
}

// Model and terminal to column 1 of the next row; the bottom row scrolls.
void next_row() {
  State& s = state();
  if (s.escapes) {
    append("\r\n");
  } else {
    append("\n");
  }
  s.column = 1;
  if (s.row < s.rows) ++s.row;
  s.real_column = s.column;
  s.real_row = s.row;
}

// One byte as one column: a visible substitute for control bytes, UTF-8
// for 160..255 when the terminal wants it.
void put_glyph(std::uint8_t byte) {
  State& s = state();
  if (byte < 32 || (byte >= 127 && byte < 160)) {
    append("?");
  } else if (byte >= 160 && s.utf8) {
    const char pair[2] = {static_cast<char>(0xC0 | (byte >> 6)),
                          static_cast<char>(0x80 | (byte & 0x3F))};
    append(std::string_view(pair, 2));
  } else {
    const char one = static_cast<char>(byte);
    append(std::string_view(&one, 1));
  }
}

void write_bytes(std::string_view latin1) {
  ensure_started();
  if (latin1.empty()) return;
  learn_position();
  State& s = state();
  sync_colours();
  sync_cursor();
  for (const char c : latin1) {
    put_glyph(static_cast<std::uint8_t>(c));
    if (s.column == s.columns) {
      // Past the last column: the model goes on at the next row, and so
      // must the terminal, which would otherwise hold a pending wrap. Plain
      // output has no cursor to keep in step.
      if (s.escapes) {
        next_row();
      } else {
        s.column = 1;
        if (s.row < s.rows) ++s.row;
      }
    } else {
      ++s.column;
      s.real_column = s.column;
    }
  }
}

}  // namespace

void prepare_for_wait() {
  State& s = state();
  if (!s.escapes) return;
  notice_resume();
  if (s.real_colours_known) sync_colours();
  if (s.position_known) sync_cursor();
}

void prepare_for_end() {
  State& s = state();
  if (!s.escapes) return;
  notice_resume();
  if (s.position_known) sync_cursor();
}

}  // namespace console::detail

namespace console {

using namespace detail;

void TEXTCOLOR(std::uint8_t colour) {
  ensure_started();
  State& s = state();
  s.fg = colour % 16;
  s.blink = colour > 15;
}

void TEXTBACKGROUND(std::uint8_t colour) {
  ensure_started();
  state().bg = colour % 8;
}

void CLRSCR() {
  ensure_started();
  State& s = state();
  s.position_known = true;
  s.column = 1;
  s.row = 1;
  if (!s.escapes) return;
  sync_background();
  if (s.real_position_known && s.real_column == 1 && s.real_row == 1) {
    append("\x1b[2J");
  } else {
    append("\x1b[H\x1b[2J");
  }
  s.real_position_known = true;
  s.real_column = 1;
  s.real_row = 1;
}

void CLREOL() {
  ensure_started();
  learn_position();
  State& s = state();
  if (!s.escapes) return;
  sync_background();
  sync_cursor();
  append("\x1b[K");
}

void GOTOXY(std::uint8_t column, std::uint8_t row) {
  ensure_started();
  State& s = state();
  if (column == 0 || row == 0 || column > s.columns || row > s.rows) return;
  s.position_known = true;
  s.column = column;
  s.row = row;
}

std::uint8_t WHEREX() {
  ensure_started();
  learn_position();
  return static_cast<std::uint8_t>(state().column);
}

std::uint8_t WHEREY() {
  ensure_started();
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
  ensure_started();
  learn_position();
  State& s = state();
  // From anywhere on the model's row a CR LF lands right; from elsewhere
  // the cursor goes to the model's cell first.
  if (s.escapes) {
    notice_resume();
    if (!s.real_position_known || s.real_row != s.row) sync_cursor();
  }
  next_row();
  s.real_position_known = true;
}

int window_columns() {
  ensure_started();
  return state().columns;
}

int window_rows() {
  ensure_started();
  return state().rows;
}

}  // namespace console
