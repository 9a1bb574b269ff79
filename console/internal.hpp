// Inner state of the console layer: the one console record that the main
// flow owns, the few plain values the signal handlers read, and what the
// life, terminal, input, output and screen files offer each other.
#pragma once

#include <tavrel/console.hpp>
#include "console/keys.hpp"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::console::detail {

// How bytes 160..255 reach the terminal.
enum class Charset : std::uint8_t {
  latin1,  // as they are
  utf8,    // as two-byte UTF-8
  ascii,   // accented letters as their base letter, the rest as "?"
};

// One cell of the remembered screen, the public view's own type. A cell the
// console has never written or cleared is unknown: it holds whatever the
// terminal had before the start.
using Cell = ScreenCell;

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

// The console of the process. Only the main flow touches it; the signal
// handlers read the sig_atomic_t values of terminal.cpp instead.
struct State {
  bool started = false;
  bool started_automatically = false;  // by the first operation, not by start()
  Options options;
  int in_fd = 0;
  int out_fd = 1;
  bool escapes = false;    // escape sequences are sent (terminal mode)
  bool can_query = false;  // both sides are terminals: CSI 6n gets an answer
  Charset charset = Charset::latin1;
  bool out_pipe = false;      // a pipe or socket: a write may raise SIGPIPE
  bool out_terminal = false;  // out_fd is a terminal
  bool in_terminal = false;   // in_fd is a terminal: polled before each read
  // What the terminal can do (from the terminfo database).
  bool bce = true;           // a clear paints in the current background
  bool colours = true;       // colour sequences are understood
  bool line_end_cr = false;  // plain text on a terminal in key-by-key mode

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

  // The remembered screen: the window's cells, row by row.
  std::vector<Cell> cells;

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

  // Input: codes decoded but not yet given out, and the decoder.
  KeyDecoder decoder;
  std::deque<std::uint8_t> keys;
  std::deque<std::uint8_t> filtered;  // given by the key filter, not yet out
  bool input_ended = false;
};

State& state();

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

// ---- Output (output.cpp) ---------------------------------------------------
// Sequences that other files send too (the catalogue is in output.cpp).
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
// Forgets the real terminal's cursor and colours, so that the next
// operation sends them again.
void forget_real_state();
// After a resume on a terminal that cannot address the cursor: the stop
// ended the program's line and the shell wrote below it, so the terminal's
// cursor is at the start of a line that shows none of the program's cells.
// A carriage return makes sure of it; the cursor's row is written again
// from the model as it changes.
void retake_plain_line();
// The real terminal's colours and cursor onto the given ones, sending only
// what differs.
void colours_to(int fg, int bg, bool blink);
void cursor_to(int column, int row);
// Before a key wait the terminal is brought in step with the model: the
// colours set go out if they differ from the terminal's, and the real
// cursor goes where the model has it.
void prepare_for_wait();
// For stop(): the move that takes the terminal's cursor to the model's
// when it is elsewhere on the shown window, into out (room for 12 bytes);
// gives its length, 0 for none. Only fixed buffers: safe in a handler.
std::size_t cursor_to_model(char* out);
// The whole shown part of the window onto the terminal from a cleared
// screen, from the model.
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

// ---- The remembered screen (screen.cpp) -------------------------------------
// A blank cell in the given colours, known.
Cell blank_cell(int fg, int bg);
Cell& cell_at(int column, int row);
// Every cell unknown, the whole window shown.
void reset_screen();
// True when the cell is on the terminal (inside what it shows now).
bool shown(int column, int row);
// The model scrolls one row up; the new bottom row is blank in the given
// colours.
void scroll_model(int fg, int bg);

// ---- Terminal mode, signals and the writer (terminal.cpp) --------------------
// The one writer of the console's bytes: retries EINTR, EAGAIN and partial
// writes, and gives up on a write error (EPIPE, EIO, ENOSPC, ...) or once
// patience_ms have passed. Bounded (stop(), the handlers), it polls before
// each write and writes at most PIPE_BUF at a time to a blocking
// descriptor; with -1 (the main flow, whose output may be merely slow) it
// writes at once and polls only after EAGAIN. Async-signal-safe. True when
// all went.
bool write_bounded(int fd, const char* data, std::size_t length, int patience_ms);
// How long stop() and the handlers wait for an output that does not move.
inline constexpr int kEndPatienceMs = 500;
// The bytes every end writes before the settings go back (stop(), fatal
// signals, suspend), at most 64; set by start(), read by the handlers.
void prepare_end(std::string_view bytes);
std::string_view end_bytes();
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

// Set by the handlers, cleared by the main flow when it has done the work.
extern volatile std::sig_atomic_t g_resumed;
extern volatile std::sig_atomic_t g_resized;
// Read by the handlers; set by the main flow.
extern volatile std::sig_atomic_t g_out_fd;
extern volatile std::sig_atomic_t g_escapes;
// The real cursor is at column 1 (or unknown-but-fresh): a handler adds no
// line end.
extern volatile std::sig_atomic_t g_at_line_start;

// ---- The alternate screen (alternate.cpp) -----------------------------------
constexpr std::size_t kAlternateLeaveMax = 64;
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

// ---- Input (input.cpp) -----------------------------------------------------
// Makes the model position known, asking the terminal if need be.
void learn_position();
// Sets the virtual clock of a screen-only console back to 0.
void restart_virtual_clock();

// ---- The screen seen from the program (view.cpp) ----------------------------
// The bytes given with give_keys() and not yet read.
std::string& given_keys();

}  // namespace tavrel::console::detail
