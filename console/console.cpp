// The console's life: start and stop, the automatic start of library users,
// the bracket around every operation, batches, and the window size.
#include "console/internal.hpp"
#include "console/terminfo.hpp"

#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrel::console::detail {

State& state() {
  // Never destroyed: stop() may run from atexit after static destructors.
  static State* const s = new State;
  return *s;
}

namespace {

Charset locale_charset() {
  // A locale object of its own, so that the process locale is left as the
  // program set it. It is made this thread's for the one question and the
  // thread's own put back: the static C library's nl_langinfo_l() answers
  // for the C locale whatever locale it is given, nl_langinfo() does not.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return Charset::latin1;
  const locale_t previous = uselocale(locale);
  const char* codeset = nl_langinfo(CODESET);
  Charset charset = Charset::latin1;
  if (codeset != nullptr) {
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0) {
      charset = Charset::utf8;
    } else if (strcasecmp(codeset, "ANSI_X3.4-1968") == 0 || strcasecmp(codeset, "ASCII") == 0 ||
               strcasecmp(codeset, "US-ASCII") == 0) {
      charset = Charset::ascii;
    }
  }
  uselocale(previous);
  freelocale(locale);
  return charset;
}

int clamp_size(int value) {
  if (value < 1) return 1;
  // Cursor positions are one byte.
  if (value > 255) return 255;
  return value;
}

void stop_at_exit() {
  // The program's stdio text, written before the end, comes before ours.
  std::fflush(stdout);
  stop();
}

void register_stop_at_exit() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(stop_at_exit);
  }
}

// Appends the decimal digits of value (0..255) to buffer at n.
void put_small_number(char* buffer, std::size_t& n, int value) {
  if (value >= 100) buffer[n++] = static_cast<char>('0' + value / 100);
  if (value >= 10) buffer[n++] = static_cast<char>('0' + value / 10 % 10);
  buffer[n++] = static_cast<char>('0' + value % 10);
}

}  // namespace

void ensure_started() {
  if (!state().started) {
    start();
    state().started_automatically = true;
  }
}

Operation::Operation() {
  ensure_started();
  State& s = state();
  ++s.operation_depth;
  if (s.operation_depth == 1) handle_signal_work();
}

Operation::~Operation() {
  State& s = state();
  if (s.operation_depth == 1) {
    handle_signal_work();
    if (s.batch_depth == 0) write_out();
  }
  --s.operation_depth;
}

}  // namespace tavrel::console::detail

namespace tavrel::console {

using namespace detail;

void start(const Options& options) {
  State& s = state();
  if (s.started) stop();
  s.options = options;
  // Screen only: no file descriptor at all, the model in terminal mode.
  const bool screen_only = options.screen_only;
  s.in_fd = screen_only ? -1 : options.in_fd;
  s.out_fd = screen_only ? -1 : options.out_fd;
  const bool out_tty = !screen_only && isatty(options.out_fd) != 0;
  const bool in_tty = !screen_only && isatty(options.in_fd) != 0;
  s.charset = screen_only || options.utf8 == 0 ? Charset::latin1
              : options.utf8 > 0               ? Charset::utf8
                                               : locale_charset();
  s.decoder = KeyDecoder(s.charset == Charset::utf8);
  s.bce = true;
  s.colours = true;
  Mode mode = screen_only ? Mode::terminal : options.mode;
  if (mode == Mode::automatic) {
    mode = Mode::plain;
    if (out_tty) {
      // Read once, at the start.
      const Capabilities caps = read_capabilities(std::getenv("TERM"));
      if (caps.screen) mode = Mode::terminal;
      s.bce = caps.bce;
      s.colours = caps.colours;
      s.decoder.use_terminal_keys(caps.keys);
    }
  }
  s.escapes = mode == Mode::terminal;
  s.can_query = s.escapes && out_tty && in_tty;
  // Plain text on a terminal in key-by-key mode needs its own carriage
  // return, as the terminal no longer adds one.
  s.line_end_cr = !s.escapes && out_tty && options.mode == Mode::automatic;

  struct stat info {};
  s.out_terminal = out_tty;
  s.in_terminal = in_tty;
  s.out_pipe = !screen_only && fstat(options.out_fd, &info) == 0 &&
               (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));

  s.columns = 80;
  s.rows = 25;
  winsize size{};
  if (s.escapes && out_tty && ioctl(options.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    s.columns = size.ws_col;
    s.rows = size.ws_row;
  }
  if (options.width > 0) s.columns = options.width;
  if (options.height > 0) s.rows = options.height;
  s.columns = clamp_size(s.columns);
  s.rows = clamp_size(s.rows);
  reset_screen();
  // Nothing was there before: the whole window is known blank.
  if (screen_only) {
    for (Cell& cell : s.cells) cell.known = true;
  }
  given_keys().clear();

  // Without a terminal to ask, the start is taken as 1, 1.
  s.position_known = !s.can_query;
  s.column = 1;
  s.row = 1;
  s.fg = 7;
  s.bg = 0;
  s.blink = false;
  s.real_position_known = false;
  s.real_colours_known = false;
  s.keys.clear();
  s.filtered.clear();
  s.input_ended = false;
  s.out.clear();
  s.out.reserve(16 * 1024);
  s.batch_depth = 0;
  s.operation_depth = 0;
  s.repaint_needed = false;
  s.started_automatically = false;

  g_out_fd = s.out_fd;
  g_escapes = s.escapes && !screen_only ? 1 : 0;
  g_at_line_start = 1;
  g_resumed = 0;
  g_resized = 0;
  if (!screen_only) {
    take_terminal(options.in_fd, options.out_fd, options.handle_signals,
                  s.escapes || s.line_end_cr);
  }
  s.started = true;
  register_stop_at_exit();
}

void stop() {
  State& s = state();
  if (!s.started) return;
  s.started = false;
  if (s.options.screen_only) {
    s.out.clear();
    return;
  }
  // Only fixed buffers and write(): this may run in a signal handler. Inside
  // an operation the model may be half-changed, so only the reset goes out.
  const bool in_operation = s.operation_depth > 0;
  const int fd = g_out_fd;
  char end[24];
  std::size_t n = 0;
  if (g_escapes) {
    // The real cursor to the model's, so that the shell's prompt comes where
    // the program's cursor is; no colour, as the reset undoes it.
    if (!in_operation && s.position_known && shown(s.column, s.row) &&
        !(s.real_position_known && s.real_column == s.column && s.real_row == s.row)) {
      end[n++] = '\x1b';
      end[n++] = '[';
      put_small_number(end, n, s.row);
      end[n++] = ';';
      put_small_number(end, n, s.column);
      end[n++] = 'H';
    }
    std::memcpy(end + n, "\x1b[0m", 4);
    n += 4;
  }
  if (!in_operation && !s.out.empty()) {
    // What a Batch gathered goes out with the end, in one write when the
    // buffer has room without growing (no allocation here).
    if (s.out.size() + n <= s.out.capacity()) {
      s.out.append(end, n);
      n = 0;
    }
    write_without_sigpipe(fd, s.out.data(), s.out.size(), 500);
    s.out.clear();
  }
  if (n > 0) write_without_sigpipe(fd, end, n, 500);
  give_terminal_back();
  g_escapes = 0;
}

void flush() {
  Operation op;
  write_out();
}

bool started() {
  return state().started;
}

Batch::Batch() {
  ensure_started();
  ++state().batch_depth;
}

Batch::~Batch() {
  State& s = state();
  if (s.batch_depth > 0) --s.batch_depth;
  if (s.batch_depth == 0 && s.started) {
    Operation op;
  }
}

int window_columns() {
  ensure_started();
  return state().columns;
}

int window_rows() {
  ensure_started();
  return state().rows;
}

}  // namespace tavrel::console
