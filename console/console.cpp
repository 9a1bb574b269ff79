// The console's life: start (in named steps) and stop, the automatic start of
// library users and the stop at exit, the bracket around every operation
// with the work the signals ask for, batches, the window size and the clock.
#include "console/internal.hpp"
#include "console/terminfo.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavrel::console::detail {

State& state() {
  // Never destroyed: stop() may run from atexit after static destructors.
  static State* const s = new State;
  return *s;
}

namespace {

int clamp_size(int value) {
  if (value < 1) return 1;
  // Cursor positions are one byte.
  if (value > 255) return 255;
  return value;
}

// The stop at exit. Registered with the first start; a start after it ran
// (a static destructor or an atexit handler that draws at exit, after the
// console's own stop) registers it again, and the C library runs a handler
// registered during exit after the one running: every start has its stop.
void stop_at_exit() {
  state().stop_registered = false;
  // The program's stdio text, written before the end, comes before ours.
  std::fflush(stdout);
  stop();
}

void register_stop_at_exit() {
  State& s = state();
  if (!s.stop_registered) {
    s.stop_registered = true;
    std::atexit(stop_at_exit);
  }
}

// ---- The steps of start() ----------------------------------------------------

// The attributes that stand for colours on a terminal without them: reverse
// video for another background (standout, else underline, where the entry
// has no reverse video), bold and blinking.
AttributeStrings attribute_strings(const Capabilities& caps) {
  AttributeStrings a;
  a.other_background = !caps.reverse.empty()    ? caps.reverse
                       : !caps.standout.empty() ? caps.standout
                                                : caps.underline;
  a.bold = caps.bold;
  a.blink = caps.blink;
  a.off = caps.attributes_off;
  return a;
}

// The character set, and what the terminal understands: escape sequences
// or plain text, colours, background colour erase, its own key strings.
void describe_terminal(State& s, const Options& options, const Surroundings& d) {
  s.charset = options.utf8 == 0  ? Charset::latin1
              : options.utf8 > 0 ? Charset::utf8
                                 : d.locale_charset;
  s.decoder = KeyDecoder(s.charset == Charset::utf8);
  set_escape_delay(options.escape_delay_ms, d.escape_delay);
  s.bce = true;
  s.colours = true;
  s.attribute_strings = AttributeStrings{};
  Mode mode = d.mode;
  Capabilities caps;
  if (mode == Mode::automatic) {
    mode = Mode::plain;
    if (d.out_tty) {
      // Read once, at the start.
      caps = read_capabilities(std::getenv("TERM"));
      if (caps.screen) mode = Mode::terminal;
      s.bce = caps.bce;
      s.colours = caps.colours;
      if (!caps.colours) s.attribute_strings = attribute_strings(caps);
      s.decoder.use_terminal_keys(caps.keys);
    }
  }
  const bool escapes = mode == Mode::terminal;
  s.drawing = escapes                                  ? Drawing::escapes
              : d.out_tty && d.mode == Mode::automatic ? Drawing::plain_terminal
                                                       : Drawing::stream;
  s.can_query = escapes && d.out_tty && d.in_tty;
  begin_alternate_screen(
      options.alternate_screen && d.alternate_screen && s.drawing == Drawing::escapes,
      caps.enter_alternate, caps.leave_alternate, d.mode == Mode::terminal);
}

// The window: the terminal's size (80 x 25 if it gives none), or the
// options', at most 255 x 255; the remembered screen to match.
void size_window(State& s, const Options& options, const Surroundings& d) {
  s.columns = 80;
  s.rows = 25;
  int told_columns = 0;
  int told_rows = 0;
  const bool told = s.drawing == Drawing::escapes && d.out_tty &&
                    backend().terminal_size(told_columns, told_rows);
  if (told) {
    s.columns = told_columns;
    s.rows = told_rows;
  }
  if (options.width > 0) s.columns = options.width;
  if (options.height > 0) s.rows = options.height;
  s.columns = clamp_size(s.columns);
  s.rows = clamp_size(s.rows);
  reset_screen();
  // The size just read is what the terminal shows: asked once per start.
  if (told) note_terminal_size(told_columns, told_rows);
  // Nothing was there before: the whole window is known blank.
  if (d.starts_blank) {
    for (ScreenCell& cell : s.cells) cell.known = true;
  }
}

// The model at its start (cursor, colours), nothing known of the real
// terminal, no key (also none given before the start), no output, no work
// asked for, the virtual clock at 0.
void reset_model(State& s, const Surroundings& d) {
  backend().reset();
  // Without a terminal to ask, the start is taken as 1, 1.
  s.model = Pen{};
  s.model.position_known = !s.can_query;
  s.model.colours_known = true;
  // A terminal without cursor addressing is followed from where it is.
  s.real = Pen{};
  s.real.position_known = s.drawing != Drawing::escapes;
  s.ground_fg = s.model.fg;
  s.ground_bg = s.model.bg;
  s.real_attributes = 0;
  s.keys.clear();
  s.filtered.clear();
  s.input_ended = !d.in_open;
  s.out.clear();
  s.out.reserve(16 * 1024);
  s.batch_depth = 0;
  s.operation_depth = 0;
  s.repaint_needed = false;
  s.resize_notice_due = false;
  s.in_resize_notice = false;
  s.repaint_start = State::kNoRepaint;
  s.started_automatically = false;
}

// What the handlers read, then the backend's end, signals and settings.
void take_over(State& s, const Options& options) {
  g_signal.at_line_start = 1;
  g_signal.resumed = 0;
  g_signal.resized = 0;
  backend().take_over(s, options);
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
    present();
    handle_signal_work();
    if (s.batch_depth == 0) write_out();
  }
  --s.operation_depth;
}

void handle_signal_work() {
  State& s = state();
  if (g_signal.resumed == 0 && g_signal.resized == 0 && !s.repaint_needed) return;
  // The pipe is emptied before the flags are read: a signal after this
  // either finds its flag still set below, or comes after the flag was
  // cleared and leaves both its flag and a byte for the next wait. A flag
  // is cleared only once seen set, and the work after it reads the
  // terminal as it is then, so a signal between the two is served too.
  drain_wake();
  bool repaint_now = s.repaint_needed;
  s.repaint_needed = false;
  if (g_signal.resumed != 0) {
    g_signal.resumed = 0;
    retake_terminal();
    resume_alternate_screen();
    // A shell wrote on the terminal meanwhile, and may have changed its
    // size: everything is sent again.
    forget_real_state();
    if (update_shown_size()) s.resize_notice_due = true;
    repaint_now = true;
  }
  if (g_signal.resized != 0) {
    g_signal.resized = 0;
    if (update_shown_size()) {
      repaint_now = true;
      s.resize_notice_due = true;
    }
  }
  if (repaint_now) repaint();
}

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int ms_until(long deadline) {
  return static_cast<int>(std::max(0L, deadline - now_ms()));
}

}  // namespace tavrel::console::detail

namespace tavrel::console {

using namespace detail;

void start(const Options& options) {
  State& s = state();
  if (s.started) stop();
  s.hooks = Hooks{options.end_of_input, options.key_filter, options.before_key_wait,
                  options.after_resize};
  s.backend = &backend_for(options);
  const Surroundings d = backend().open(s, options);
  describe_terminal(s, options, d);
  size_window(s, options, d);
  reset_model(s, d);
  take_over(s, options);
  s.started = true;
  register_stop_at_exit();
}

void stop() {
  State& s = state();
  if (!s.started) return;
  s.started = false;
  backend().end(s);
  // The next start, automatic or not, begins from the default options.
  s.hooks = Hooks{};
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

WindowSize window_size() {
  ensure_started();
  return {state().columns, state().rows};
}

bool plain_text() {
  ensure_started();
  return state().drawing != Drawing::escapes;
}

bool plain_stream() {
  ensure_started();
  return state().drawing == Drawing::stream;
}

}  // namespace tavrel::console
