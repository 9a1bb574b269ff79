// Inner state of the console layer: the one console record that the main
// flow owns, the few plain values the signal handlers read, and what the
// life, backend, terminal, input, model, operation, present and renderer
// files offer each other.
#pragma once

#include <tavrel/console.hpp>
#include "console/keys.hpp"

#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::console::detail {

// How bytes 160..255 reach the terminal.
enum class Charset : std::uint8_t {
  latin1,  // as they are
  utf8,    // as two-byte UTF-8
  ascii,   // accented letters as their base letter, the rest as "?"
};

// Where a screen's cursor is and the colours its text gets, with what of
// that is known. The model (what the program sees; its colours are always
// known) and the terminal (what the real terminal shows, as far as the
// console knows) are two values of it.
struct Pen {
  int column = 1;
  int row = 1;
  int fg = 7;
  int bg = 0;
  bool blink = false;
  bool position_known = false;
  bool colours_known = false;
};

// On a terminal without colours, the attribute strings that show them
// (terminfo's, without padding; empty where it has none). Without a string
// to turn them off, no attribute is used.
struct AttributeStrings {
  std::string other_background;  // rev, else smso, else smul
  std::string bold;
  std::string blink;
  std::string off;  // sgr0
};

class Backend;

// The program's hooks, from the options of the start (start() uses the rest
// of the options and keeps none of it).
struct Hooks {
  void (*end_of_input)() = nullptr;
  KeyCodes (*key_filter)(std::uint8_t code, std::uint8_t scan) = nullptr;
  void (*before_key_wait)() = nullptr;
  void (*after_resize)(int width, int height) = nullptr;
};

// The alternate screen as the main flow follows it (what leaves it, and
// whether it is shown, are in the signal block).
struct AlternateScreen {
  bool wanted = false;
  std::string enter;
  // Due: it goes out in front of the next bytes sent.
  bool pending = false;
  // Due since start(), so nothing was sent since: a stop then sends nothing.
  bool pending_from_start = false;
};

// How long a key wait waits for the rest of an escape sequence before a
// lone ESC counts as the Escape key, unless the options or ESCDELAY say.
inline constexpr int kDefaultEscapeDelayMs = 100;
inline constexpr int kMaxEscapeDelayMs = 10000;

// The model's changes, which the present step turns into bytes (render.hpp
// has the renderers).
enum class ChangeKind : std::uint8_t {
  glyph,           // a byte written into a cell
  line_end,        // the cursor to column 1 of the next row
  clear_screen,    // the whole window blank in the pen's colours
  clear_row_rest,  // the row blank from the cursor on
  whole_window,    // all of it again, onto an output of which nothing is known
};

// One change of the model, with what the renderers need of it as it was
// then: a renderer runs after the operation, when the pen may have moved on.
struct ModelChange {
  ChangeKind kind = ChangeKind::glyph;
  std::uint8_t byte = 0;  // glyph: what the cell holds now
  // The pen's colours at the change.
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool blink = false;
  // line_end: after a glyph in the window's last column, not asked for;
  // and whether it was at the window's bottom, which scrolled.
  bool wrapped = false;
  bool scrolled = false;
  // glyph: its cell; the others: the model's cursor before the change.
  int column = 1;
  int row = 1;
  // clear_screen: whether a cell was not yet blank in the colours, and the
  // background of the screen before it (the ground, on a terminal without
  // colours). The cells that were not blank, row by row, are in
  // State::clear_spans.
  bool cells_changed = false;
  int old_ground_bg = 0;
  // clear_row_rest: the cells from the cursor on that were not yet blank
  // in the background, and those among them that showed a character
  // (first 0: none).
  int first = 0;
  int last = -1;
  int first_char = 0;
  int last_char = -1;
};

// How the console draws, and so which renderer runs: with escape
// sequences; as plain text on a terminal that cannot address the cursor
// (followed as it is, in key-by-key mode, so with carriage returns of its
// own); or as a stream of text and line ends for output that is no
// terminal (or plain text asked for).
enum class Drawing : std::uint8_t { escapes, plain_terminal, stream };

// The console of the process. The main flow changes it; the console's own
// signal handlers never touch it and read the signal block (below)
// instead. stop() may also run in a program's signal handler
// that interrupted the main flow anywhere, an operation included: it then
// reads the model (operation_depth tells it whether the model may be
// half-changed), writes from out without growing it and clears it, and
// changes nothing else here but started and hooks.
struct State {
  bool started = false;
  bool started_automatically = false;  // by the first operation, not by start()
  int in_fd = 0;                       // the output descriptor is in the signal block
  Drawing drawing = Drawing::stream;
  bool can_query = false;  // both sides are terminals: CSI 6n gets an answer
  Charset charset = Charset::latin1;
  bool out_pipe = false;      // a pipe or socket: a write may raise SIGPIPE
  bool out_terminal = false;  // the output is a terminal
  bool in_terminal = false;   // in_fd is a terminal: polled before each read
  // What the terminal can do (from the terminfo database).
  bool bce = true;      // a clear paints in the current background
  bool colours = true;  // colour sequences are understood
  // Without colours: the attributes that stand for them, the ground (the
  // colours of the last whole-screen clear, which show plain) and the
  // attributes the terminal has (known with real.colours_known).
  AttributeStrings attribute_strings;
  int ground_fg = 7;
  int ground_bg = 0;
  int real_attributes = 0;

  // The program's window, fixed at start, and how much of it the terminal
  // shows now (less after the terminal shrank).
  int columns = 80;
  int rows = 25;
  int shown_columns = 80;
  int shown_rows = 25;
  // The terminal's own size when last read (0: not read): any change of it
  // repaints, also a grow past the window, after which a terminal may have
  // pulled rows back from its history over ours.
  int terminal_columns = 0;
  int terminal_rows = 0;

  // The remembered screen: the window's cells, row by row (the public
  // view's own type). A cell the console has never written or cleared is
  // unknown: it holds whatever the terminal had before the start.
  std::vector<ScreenCell> cells;
  // The changes not yet presented, and the spans of the cells that a clear
  // among them blanked, row by row (first 0: none).
  std::vector<ModelChange> changes;
  std::vector<std::pair<int, int>> clear_spans;

  // The model, and what the real terminal has. The terminal's position is
  // unknown also while it may hold a pending wrap (after its last column);
  // on a terminal without cursor addressing it is counted in the window's
  // rows, and may lie above the window after it scrolled.
  Pen model;
  Pen real;

  // Output of the operation (or batch) under way, written before it returns.
  std::string out;
  int batch_depth = 0;
  int operation_depth = 0;
  bool repaint_needed = false;
  // A change of the terminal's size was repainted and the program's
  // after_resize not yet told; and whether it is being told now.
  bool resize_notice_due = false;
  bool in_resize_notice = false;
  // Where the last repaint's bytes begin in out while they are not yet
  // written (kNoRepaint otherwise): a repaint draws the whole window afresh,
  // so the next one replaces them and all that followed.
  static constexpr std::size_t kNoRepaint = static_cast<std::size_t>(-1);
  std::size_t repaint_start = kNoRepaint;

  // Where the bytes go and the keys and the time come from (chosen by
  // start(); null before the first start: the terminal).
  Backend* backend = nullptr;

  // Input: codes decoded but not yet given out, and the decoder.
  KeyDecoder decoder;
  std::deque<std::uint8_t> keys;
  std::deque<std::uint8_t> filtered;  // given by the key filter, not yet out
  bool input_ended = false;

  // ---- The life, the backends and the input (console.cpp, backends.cpp,
  // input.cpp, alternate.cpp).
  Hooks hooks;
  // stop() is registered to run at exit and has not run from there yet.
  bool stop_registered = false;
  // The lone-Escape pause (set at start: the option, ESCDELAY or the
  // default), and when the last input bytes came: a sequence begun is a
  // lone ESC once the pause passed since then with nothing more.
  int escape_delay_ms = kDefaultEscapeDelayMs;
  long input_at_ms = 0;
  AlternateScreen alternate;
};

State& state();

// ---- What the signal handlers read (defined in terminal.cpp) -----------------
// The rule, written once for the whole console: the console's signal
// handlers read and change nothing but the signal block below, their own
// locals and constants, and call only async-signal-safe functions (stop(),
// which may run in a handler of the program, reads State as State says).
// So that a handler that interrupts the main flow anywhere finds every value
// whole, each one is a volatile sig_atomic_t or a lock-free atomic; a byte
// array or record is filled by the main flow only while the count or flag
// that a handler reads before it says it is not in use, and that count or
// flag is stored last. The main flow reads and writes these values too
// (the output descriptor is held here only), never a copy of them.
constexpr std::size_t kEndCapacity = 64;
constexpr std::size_t kAlternateLeaveMax = 64;
// Two terminals, the handlers of every signal that ends the process (some
// twenty, and the real-time ones: 33 at most), stop, resume and resize.
constexpr int kMaxUndo = 72;

// One change made to the process or its terminal, with what undoes it.
struct Undo {
  enum Kind { settings, handler } kind = settings;
  int fd = -1;
  termios saved{};  // settings: as they were before
  termios raw{};    // settings: as we set them (taken again after SIGCONT)
  // settings: ours are in force, so the saved ones go back at the end. A
  // terminal that was never taken (a job in the background) or that a shell
  // has taken back (continued in the background) is left as its owner has
  // it.
  volatile std::sig_atomic_t applied = 0;
  int sig = 0;
  struct sigaction previous {};      // handler: the action it replaced
  void (*installed)(int) = nullptr;  // handler: ours
};

struct SignalBlock {
  // The console's output descriptor (-1 on the screen alone).
  volatile std::sig_atomic_t out_fd = 1;
  // The console draws with escape sequences: stop() puts the cursor back.
  volatile std::sig_atomic_t escapes = 0;
  // The real cursor is at column 1 (or unknown-but-fresh): a handler adds
  // no line end.
  volatile std::sig_atomic_t at_line_start = 1;
  // Set by the handlers, cleared by the main flow when it has done the
  // work (a repaint after a resume, a new size after a resize).
  volatile std::sig_atomic_t resumed = 0;
  volatile std::sig_atomic_t resized = 0;
  // The pipe on which the handlers wake a key wait: read end, write end.
  volatile std::sig_atomic_t wake_read = -1;
  volatile std::sig_atomic_t wake_write = -1;
  // What every end writes before the settings go back (the attribute
  // reset, and whatever else start() chose): prepare_end().
  char end_bytes[kEndCapacity] = {};
  volatile std::sig_atomic_t end_length = 0;
  // What leaves the alternate screen (fixed at start), and whether the
  // screen is shown.
  char alternate_leave[kAlternateLeaveMax] = {};
  volatile std::sig_atomic_t alternate_leave_length = 0;
  std::atomic<int> alternate_shown{0};
  // Between taking the terminal and giving it back.
  volatile std::sig_atomic_t taken = 0;
  // The key-by-key settings are in force (not while suspended).
  volatile std::sig_atomic_t raw = 0;
  // A fatal signal is being handled: a second one must not restore again.
  volatile std::sig_atomic_t dying = 0;
  // The alternate signal stack in use is the console's own.
  volatile std::sig_atomic_t signal_stack_ours = 0;
  // The undo stack of what take_terminal() changed, oldest first.
  Undo undo[kMaxUndo];
  volatile std::sig_atomic_t undo_count = 0;
};
static_assert(std::atomic<int>::is_always_lock_free, "read and changed in signal handlers");
extern SignalBlock g_signal;

// The output descriptor, and whether a handler finds the cursor at the start
// of a line (the output's writer keeps it).
inline int out_fd() {
  return g_signal.out_fd;
}
inline volatile std::sig_atomic_t& at_line_start() {
  return g_signal.at_line_start;
}

// Starts the console with default options (registering stop() at exit)
// when no start() came first.
void ensure_started();

// Brackets every public operation: starts the console if need be, does the
// work that signals asked for (repaint after a resume or a resize), and at
// the end writes the operation's bytes unless a batch gathers them.
class Operation {
 public:
  Operation();
  ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
};
// Work the signals asked for: after a resume or a resize, a repaint. Called
// by Operation, and by a wait that the signals' pipe woke.
void handle_signal_work();

// Tells the program's after_resize of a size change repainted since, if
// any, from a wait or a pause; the cursor and colours are put back after
// it and what it drew goes out. Not nested: a change during the call is
// told after it returns. True when the program was told.
bool tell_resize();

// The console's one clock: milliseconds, monotonic. Async-signal-safe.
long now_ms();
// Milliseconds left until deadline (a now_ms() value), 0 once it passed.
int ms_until(long deadline);

// ---- The present step and the output buffer (present.cpp) ------------------
// Sequences that other files send too (the catalogue is in
// render_escapes.cpp).
extern const std::string_view kResetAttributes;
extern const std::string_view kPositionQuery;
void append(std::string_view bytes);
// The decimal digits of value, "-" first when negative, into out (room for
// 11 bytes); gives their count. Async-signal-safe.
std::size_t format_decimal(std::int32_t value, char* out);
void append_number(int value);
// Writes what the operations gathered, blocking until the output takes it;
// on a write error (EPIPE, EIO, ENOSPC, ...) drops it and forgets what the
// real terminal shows.
void write_out();
// The present step: the changes recorded since the last one, through the
// renderer, into the output buffer (present.cpp).
void present();
// Forgets the real terminal's cursor and colours, so that the next
// operation sends them again.
void forget_real_state();
// Before a key wait the output is brought in step with the model: what was
// changed, the colours set (where the terminal's are known) and the cursor
// where the model has it.
void prepare_for_wait();
// For stop(): the move that takes the terminal's cursor to the model's
// when it is elsewhere on the shown window, into out (room for 12 bytes);
// gives its length, 0 for none. Only fixed buffers: safe in a handler.
std::size_t cursor_to_model(char* out);
// The whole shown part of the window again, from the model, onto an output
// of which nothing is known (after a resume, a size change, or a scroll the
// terminal could not follow): a whole_window change, presented at once.
void repaint();
// Reads the terminal's size; true when it changed since the last read.
bool update_shown_size();
// Takes columns by rows as the terminal's size, as update_shown_size does
// with what it reads.
bool note_terminal_size(int columns, int rows);

// While one lives, the console's writes raise no SIGPIPE in the program: the
// signal is blocked, and one that the writes raised is taken at the end, so
// that the program's own choice for SIGPIPE holds for its own writes. Only
// calls that are safe in a signal handler (sigtimedwait is a plain system
// call on Linux).
class QuietPipe {
 public:
  QuietPipe();
  ~QuietPipe();
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

// ---- The remembered screen (model.cpp) --------------------------------------
// A blank cell in the given colours, known.
ScreenCell blank_cell(int fg, int bg);
// True when the cell is known blank in the background bg.
bool blank_in(const ScreenCell& cell, int bg);
ScreenCell& cell_at(int column, int row);
// Every cell unknown, the whole window shown.
void reset_screen();
// True when the cell is on the terminal (inside what it shows now).
bool shown(int column, int row);
// The model scrolls one row up; the new bottom row is the fill's blank.
void scroll_model(const ScreenCell& fill);

// ---- Terminal mode, signals and the writer (terminal.cpp) --------------------
// The one writer of the console's bytes: retries EINTR, EAGAIN and partial
// writes, and gives up on a write error (EPIPE, EIO, ENOSPC, ...). With
// patience_ms -1 (the main flow, whose output may be merely slow) it writes
// at once and polls only after EAGAIN, waiting as long as the output
// takes. With a patience, as write_until on open_end_output(fd) for that
// long. Async-signal-safe. True when all went.
bool write_bounded(int fd, const char* data, std::size_t length, int patience_ms);
// Where the bounded writes of an end (stop(), the handlers) go, so that no
// write can wait longer than the end allows on any kind of output: a pipe,
// FIFO or terminal through a non-blocking file description of the
// console's own on the same file (opened through /proc/self/fd), a socket
// sent to without waiting, a file or a descriptor already non-blocking as
// it is; the program's descriptor keeps its mode. Made at the end, not
// kept: a description held open would keep a pipe's reader from seeing
// its end. Async-signal-safe.
struct EndOutput {
  int fd = -1;
  bool opened = false;    // fd is our own description: closed after
  bool socket = false;    // written with send(MSG_DONTWAIT)
  bool blocking = false;  // none of our own: polled first, written in pieces
  std::size_t most = static_cast<std::size_t>(-1);  // largest piece per write
};
EndOutput open_end_output(int fd);
void close_end_output(const EndOutput& out);
// Writes to out until all went, a write error, or deadline (a now_ms()
// value) passed with the output not taking more; a deadline already passed
// still gets one try that cannot wait. True when all went.
bool write_until(const EndOutput& out, const char* data, std::size_t length, long deadline);
// How long stop() and the handlers wait for an output that does not move,
// in all: every part of an end shares one deadline.
inline constexpr int kEndPatienceMs = 500;
// The bytes every end writes before the settings go back (stop(), fatal
// signals, suspend), at most 64; set by start(), read by the handlers.
void prepare_end(std::string_view bytes);
// Installs the signal handlers (where the program left the default) and,
// with set_mode, saves the settings of the terminals among in_fd and out_fd
// and sets the key-by-key mode on them.
void take_terminal(int in_fd, int out_fd, bool handle_signals, bool set_mode);
// Undoes everything take_terminal() did, newest change first.
// Async-signal-safe.
void give_terminal_back();
// Takes the key-by-key mode again if the process is now in the foreground
// and does not have it (for a job brought to the front without SIGCONT).
void retake_terminal();
// The read end of the pipe the handlers write to on a resume or a resize, or
// -1; and emptying it.
int wake_fd();
void drain_wake();

// ---- The alternate screen (alternate.cpp) -----------------------------------
// At start: whether the program wants it, and the strings that enter and
// leave it (terminfo's; xterm's when xterm is true; none when either is
// empty: the window is then only cleared at the end). The entry is then
// due: it goes out in front of the first bytes sent, in the same write.
void begin_alternate_screen(bool wanted, std::string_view enter, std::string_view leave,
                            bool xterm);
// After a resume: due again when a handler left it for the stop.
void resume_alternate_screen();
// The writer is about to send the output buffer, which is not empty: the
// entry, when due, is put in front of it.
void alternate_screen_before_write();
// The entry when it is due (marked sent), else nothing; for stop(), which
// writes without touching the buffer's size.
std::string_view take_alternate_entry();
// True while the entry is due since start: nothing was sent, and stop then
// sends nothing at all.
bool alternate_screen_unsent();
// When the screen is shown: copies into buffer (kAlternateLeaveMax bytes)
// what leaves it, to be sent after the attribute reset, marks it left and
// gives the length; else 0. Async-signal-safe; leaves the screen once.
std::size_t take_alternate_leave(char* buffer);

// ---- The bytes of every end (terminal.cpp) ----------------------------------
// Who ends the console.
enum class EndBy : std::uint8_t {
  stop,               // stop() between operations: the model is whole
  stop_in_operation,  // stop() in a handler that interrupted an operation
  signal,             // the console's own handlers (fatal signals, suspend)
};
inline constexpr std::size_t kEndBytesMax = 12 + kEndCapacity + kAlternateLeaveMax + 2;
// The one composer of an end's bytes, in this order: the terminal's cursor
// to the model's (stop() between operations, unless the alternate screen
// is left), the prepared end (the attribute reset), what leaves the
// alternate screen (marked left), and a line end where a handler may find
// the cursor inside a line. Into out (kEndBytesMax bytes); gives the
// length. Async-signal-safe.
std::size_t compose_end(EndBy by, char* out);

// ---- Input (input.cpp) -----------------------------------------------------
// Makes the model position known, asking the terminal if need be.
void learn_position();
// Feeds bytes to the decoder and queues the keys they complete.
void feed(const std::uint8_t* bytes, std::size_t n);
// No more bytes come: a sequence begun ends at once (a lone ESC is the
// Escape key), and its keys are queued.
void end_of_bytes();
// Ends the decoder's wait for the LF of a CR LF after the bytes of one
// read, when nothing else is held.
void end_burst();
// A sequence begun whose pause has passed is a lone ESC (or dropped).
void expire_if_paused();
// What the program wrote on the screen, the cursor where the next key acts
// and the program's stdio text out, before a wait and after the signals'
// work during one.
void ready_for_wait();
// The lone-Escape pause: option_ms when not negative, else the ESCDELAY
// value given (null when unset), else the default; at most
// kMaxEscapeDelayMs.
void set_escape_delay(int option_ms, const char* environment);

// ---- Backends (backends.cpp) ------------------------------------------------
// Where the console's bytes go and its keys and time come from: the
// terminal (its descriptors, reads and their timing, writes, the real
// clock) or, with Options::screen_only, the remembered screen alone (the
// keys the program gives, a virtual clock). start() chooses one, and runs
// its parts of the start and the stop; the operations ask it and never
// which one it is. Both feed the same decoder.

// What start() learns from the backend of what it runs on.
struct Surroundings {
  bool out_tty = false;  // the output is a terminal
  bool in_tty = false;   // the input is a terminal
  bool in_open = true;   // false: the input ends at the first key wait
  // The mode to follow: the options', or the one the backend always has.
  Mode mode = Mode::automatic;
  // The character set Options::utf8 -1 gives.
  Charset locale_charset = Charset::latin1;
  // ESCDELAY's value (read once, at the start), or null.
  const char* escape_delay = nullptr;
  // Options::alternate_screen may be followed.
  bool alternate_screen = false;
  // The window is known blank at the start.
  bool starts_blank = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Its steps of start() (in this order) and of stop().
  // Sets State::in_fd, the output descriptor and what kind the descriptors
  // are, and tells what the console runs on.
  virtual Surroundings open(State& s, const Options& options) = 0;
  // The terminal's size in columns and rows, when it tells it.
  virtual bool terminal_size(int& columns, int& rows) = 0;
  // The end that the handlers and stop() write, then the signals and the
  // key-by-key settings.
  virtual void take_over(const State& s, const Options& options) = 0;
  // stop()'s part: the gathered output and the end's bytes out, all that
  // take_over() took given back; State::out is empty after. Only what is
  // safe in a signal handler: stop() may run in one.
  virtual void end(State& s) = 0;

  // Sends what the operations gathered (State::out, not empty), or drops
  // it; out is empty after.
  virtual void send() = 0;
  // The program's stdio text out, before a wait or a pause.
  virtual void flush_stdio() = 0;
  // Feeds the decoder what input brings within limit_ms (-1: no limit, 0:
  // not at all), and does the signals' work that wakes it; sets
  // State::input_ended when input has ended.
  virtual void wait_input(int limit_ms) = 0;
  // A timed wait of limit_ms that has waited and found no key: true when it
  // is over (its time has passed, on the backend's clock).
  virtual bool timed_wait_over(int limit_ms, long deadline) = 0;
  // Input ended with no key left. resumable: keys may come again after
  // that (State::input_ended is cleared first). end_without_keys: after the
  // program's end_of_input came back or is unset, ends the program or
  // throws.
  virtual bool resumable() const = 0;
  [[noreturn]] virtual void end_without_keys() = 0;
  // Milliseconds, and a pause of that many with the screen kept current.
  virtual std::int64_t clock_ms() = 0;
  virtual void pause(int milliseconds) = 0;
  // Keys the program gives (give_keys()); ignored by the terminal.
  virtual void give_keys(std::string_view bytes) = 0;
  // What a start begins with: no key given, the clock at 0.
  virtual void reset() = 0;

 protected:
  Backend() = default;
  Backend(const Backend&) = default;
  Backend& operator=(const Backend&) = default;
};
// The backend that start() chooses for these options.
Backend& backend_for(const Options& options);
// The backend in use.
Backend& backend();

// The two backends (terminal_backend.cpp, screen_only_backend.cpp).
Backend& terminal_backend();
Backend& screen_only_backend();
// The terminal's read of its input, which the position query uses too:
// blocks until something comes, at most again_wait_ms (-1: no limit) on
// an input another process made non-blocking. False once input has ended.
bool read_terminal_input(int again_wait_ms);

}  // namespace tavrel::console::detail
