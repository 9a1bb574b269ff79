// The console's life and its input: start and stop, the automatic start of
// library users, READKEY, the cursor position query and the end of input.
#include "console/internal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace console::detail {

State& state() {
  // Never destroyed: stop() may run from atexit after static destructors.
  static State* const s = new State;
  return *s;
}

namespace {

// How long READKEY waits for the rest of an escape sequence before a lone
// ESC counts as the Escape key.
constexpr int kKeyWaitMs = 30;
// How long the start position query waits for the terminal's answer.
constexpr int kQueryWaitMs = 200;

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

bool locale_is_utf8() {
  // A locale object of its own, so that the process locale is left as the
  // program set it.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const char* codeset = nl_langinfo_l(CODESET, locale);
  const bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  freelocale(locale);
  return utf8;
}

int clamp_size(int value) {
  if (value < 1) return 1;
  // Cursor positions are one byte.
  if (value > 255) return 255;
  return value;
}

void stop_at_exit() {
  stop();
}

void register_stop_at_exit() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(stop_at_exit);
  }
}

void deliver(std::vector<std::uint8_t>& codes) {
  State& s = state();
  for (const std::uint8_t code : codes) s.keys.push_back(code);
  codes.clear();
}

// Feeds what read() gave to the decoder and queues the keys it completes.
void feed(const std::uint8_t* bytes, std::size_t n) {
  State& s = state();
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < n; ++i) s.decoder.feed(bytes[i], codes);
  deliver(codes);
}

// Ends the decoder's wait for the LF of a CR LF, when nothing else is held:
// a sequence begun waits for its rest or for the pause instead.
void end_burst() {
  State& s = state();
  if (s.decoder.pending()) return;
  std::vector<std::uint8_t> codes;
  s.decoder.expire(codes);
  deliver(codes);
}

// Reads what in_fd has, blocking until something comes. False once input
// has ended (end of file, EIO or any other read error, which would
// otherwise repeat for ever). An input that another process made
// non-blocking is waited for by poll, at most again_wait_ms (-1: no limit).
bool read_input(int again_wait_ms) {
  State& s = state();
  std::uint8_t bytes[4096];
  for (;;) {
    const ssize_t n = read(s.in_fd, bytes, sizeof bytes);
    if (n > 0) {
      feed(bytes, static_cast<std::size_t>(n));
      // The bytes that came together are all fed: an LF in a later read is
      // a key of its own (Ctrl+J), not the end of a CR LF. A read that
      // filled the buffer may have more of the same burst behind it.
      if (static_cast<std::size_t>(n) < sizeof bytes) end_burst();
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (again_wait_ms == 0) return true;  // the caller polls again
      pollfd p{s.in_fd, POLLIN, 0};
      const int ready = poll(&p, 1, again_wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return true;
      if (ready > 0 && (p.revents & POLLNVAL) == 0) continue;
    }
    s.input_ended = true;
    return false;
  }
}

[[noreturn]] void end_of_input() {
  State& s = state();
  if (s.options.end_of_input != nullptr) s.options.end_of_input();
  // It came back although it must not: the default end.
  stop();
  _exit(kEndOfInputStatus);
}

}  // namespace

void ensure_started() {
  if (!state().started) start();
}

void learn_position() {
  State& s = state();
  if (s.position_known) return;
  s.position_known = true;
  s.column = 1;
  s.row = 1;
  if (!s.can_query || s.input_ended) return;
  append("\x1b[6n");
  flush_buffer();
  s.decoder.expect_cursor_report();
  const long deadline = now_ms() + kQueryWaitMs;
  for (;;) {
    if (const auto report = s.decoder.take_cursor_report()) {
      const bool inside = report->column >= 1 && report->column <= s.columns && report->row >= 1 &&
                          report->row <= s.rows;
      s.column = report->column < 1 ? 1 : std::min(report->column, s.columns);
      s.row = report->row < 1 ? 1 : std::min(report->row, s.rows);
      s.real_position_known = inside;
      s.real_column = s.column;
      s.real_row = s.row;
      return;
    }
    const long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{s.in_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (!read_input(0)) break;
  }
  // No answer: 1, 1 is assumed, and the first output moves there.
  s.real_position_known = false;
}

}  // namespace console::detail

namespace console {

using namespace detail;

void start(const Options& options) {
  State& s = state();
  if (s.started) return;
  s.options = options;
  s.in_fd = options.in_fd;
  s.out_fd = options.out_fd;
  const bool out_tty = isatty(options.out_fd) != 0;
  const bool in_tty = isatty(options.in_fd) != 0;
  Mode mode = options.mode;
  if (mode == Mode::automatic) mode = out_tty ? Mode::terminal : Mode::plain;
  s.escapes = mode == Mode::terminal;
  s.can_query = s.escapes && out_tty && in_tty;
  s.utf8 = options.utf8 < 0 ? locale_is_utf8() : options.utf8 != 0;

  // A pipe or socket takes at most PIPE_BUF bytes per write without
  // blocking once poll says it is writable.
  struct stat info {};
  s.out_chunk = 0;
  s.out_terminal = out_tty;
  s.in_terminal = in_tty;
  if (fstat(options.out_fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    s.out_chunk = PIPE_BUF;
  }

  s.columns = 80;
  s.rows = 25;
  winsize size{};
  if (s.escapes && out_tty && ioctl(options.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    s.columns = size.ws_col;
    s.rows = size.ws_row;
  }
  if (options.columns > 0) s.columns = options.columns;
  if (options.rows > 0) s.rows = options.rows;
  s.columns = clamp_size(s.columns);
  s.rows = clamp_size(s.rows);

  // Without a terminal to ask, the start is taken as 1, 1.
  s.position_known = !s.can_query;
  s.column = 1;
  s.row = 1;
  s.fg = 7;
  s.bg = 0;
  s.blink = false;
  s.real_position_known = false;
  s.real_colours_known = false;
  s.decoder = KeyDecoder(s.utf8);
  s.keys.clear();
  s.filtered.clear();
  s.input_ended = false;

  g_buffer_length.store(0);
  g_buffer_sent.store(0);
  g_out_fd = options.out_fd;
  g_out_chunk = static_cast<std::sig_atomic_t>(s.out_chunk);
  g_escapes = s.escapes ? 1 : 0;
  g_resumed = 0;
  take_terminal(options.in_fd, options.out_fd, options.handle_signals, s.escapes);
  s.started = true;
  register_stop_at_exit();
}

void stop() {
  State& s = state();
  if (!s.started) return;
  // The screen stays as it is, the cursor where the program left it; the
  // shell's later output is in the user's own colours.
  if (s.escapes) {
    prepare_for_end();
    append("\x1b[0m");
  }
  flush_buffer();
  give_terminal_back();
  g_escapes = 0;
  s.started = false;
}

void flush() {
  ensure_started();
  flush_buffer();
}

bool started() {
  return state().started;
}

std::uint8_t READKEY() {
  ensure_started();
  State& s = state();
  if (s.options.before_key_wait != nullptr) s.options.before_key_wait();
  prepare_for_wait();
  flush_buffer();
  std::vector<std::uint8_t> codes;
  for (;;) {
    if (!s.filtered.empty()) {
      const std::uint8_t code = s.filtered.front();
      s.filtered.pop_front();
      return code;
    }
    if (!s.keys.empty()) {
      const std::uint8_t code = s.keys.front();
      s.keys.pop_front();
      if (s.options.key_filter == nullptr) return code;
      // The decoder queues a key without a character as 0 and its scan
      // code together, so the filter sees the whole key.
      std::uint8_t scan = 0;
      if (code == 0 && !s.keys.empty()) {
        scan = s.keys.front();
        s.keys.pop_front();
      }
      const KeyCodes out = s.options.key_filter(code, scan);
      const std::size_t count = std::min<std::size_t>(out.count, sizeof out.codes);
      for (std::size_t i = 0; i < count; ++i) s.filtered.push_back(out.codes[i]);
      continue;
    }
    if (s.input_ended) {
      // A lone ESC held when the input ended is still a key.
      s.decoder.expire(codes);
      deliver(codes);
      if (!s.keys.empty()) continue;
      end_of_input();
    }
    // A pipe or file: the wait for the next key is the read itself. A
    // terminal is polled first: its input ends while the program waits only
    // when its mode is switched to line mode and the end-of-file key typed,
    // and a read begun in key-by-key mode does not return for that, but a
    // poll does. With a sequence begun, the rest follows at once or the key
    // was a lone ESC.
    if (s.decoder.pending() || s.in_terminal) {
      pollfd p{s.in_fd, POLLIN, 0};
      const int ready = poll(&p, 1, s.decoder.pending() ? kKeyWaitMs : -1);
      if (ready < 0) {
        if (errno != EINTR) s.input_ended = true;
        continue;
      }
      if (ready == 0) {
        s.decoder.expire(codes);
        deliver(codes);
        continue;
      }
      if ((p.revents & POLLNVAL) != 0) {
        s.input_ended = true;
        continue;
      }
    }
    read_input(-1);
    // A late answer to the position query is no key.
    s.decoder.take_cursor_report();
  }
}

}  // namespace console
