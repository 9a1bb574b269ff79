// Shared inner state of the console layer: the process-wide console record,
// the output buffer that the signal handlers can reach, and the helpers that
// the terminal-mode, output and input files offer each other.
#pragma once

#include <tavrel/console.hpp>
#include "console/keys.hpp"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

namespace console::detail {

// The one console of the process. Only the main flow of the program touches
// it; the signal handlers use the plain data of terminal.cpp instead.
struct State {
  bool started = false;
  Options options;
  int in_fd = 0;
  int out_fd = 1;
  bool escapes = false;       // escape sequences are sent (terminal mode)
  bool can_query = false;     // both sides are terminals: CSI 6n gets an answer
  bool utf8 = false;          // bytes 160..255 go out as UTF-8
  std::size_t out_chunk = 0;  // largest single write (pipes: PIPE_BUF)
  bool out_terminal = false;  // out_fd is a terminal: written without a poll
  bool in_terminal = false;   // in_fd is a terminal: polled before each read
  int columns = 80;
  int rows = 25;

  // The model: what the program sees.
  bool position_known = false;
  int column = 1;
  int row = 1;
  int fg = 7;
  int bg = 0;
  bool blink = false;

  // What the real terminal has, as far as we know.
  bool real_position_known = false;
  int real_column = 1;
  int real_row = 1;
  bool real_colours_known = false;
  int real_fg = 7;
  int real_bg = 0;
  bool real_blink = false;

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

// ---- Output buffer (output.cpp) ----------------------------------------
// A fixed buffer, so that a signal handler can write out what is pending
// without touching memory that the main flow may be reallocating.
inline constexpr std::size_t kBufferSize = 64 * 1024;
extern char g_buffer[kBufferSize];
extern std::atomic<std::size_t> g_buffer_length;  // bytes held
// Of those, already written: advanced after every write() that takes bytes,
// so that a handler sends only what no write has taken yet.
extern std::atomic<std::size_t> g_buffer_sent;
static_assert(std::atomic<std::size_t>::is_always_lock_free, "the handlers use it");
extern volatile std::sig_atomic_t g_out_fd;
extern volatile std::sig_atomic_t g_out_chunk;  // 0: no limit

void append(std::string_view bytes);
// Writes the buffer out; on failure drops it and forgets what the real
// terminal shows.
void flush_buffer();
// Forgets the real terminal's cursor and colours (after a suspend, or after
// output was lost), so that the next operation sends them again.
void forget_real_state();

// Before a key wait the terminal is brought in step with the model: the
// colours the program set go out if they differ from the terminal's (not
// while its attributes are unknown: before the first output, after a
// resume), and the real cursor goes where the model has it, so that the
// user sees the cursor where the next key will act (the field start after
// a refused number, say) and the next text needs no sequence of its own.
void prepare_for_wait();
// At the end the real cursor goes where the model has it, so that the
// shell's prompt comes where the program's cursor is. Colours are not
// sent: the attribute reset that follows would undo them.
void prepare_for_end();

// Writes out the buffer from g_buffer_sent to g_buffer_length, advancing
// g_buffer_sent after each write() that takes bytes, and stopping when it
// reaches the end, also when a signal handler that ran meanwhile sent the
// rest. At most chunk bytes per write (0: no limit); with poll_each each
// write is preceded by a poll for writability, else only after EAGAIN.
// Gives up on an error or once the fd has stayed unwritable for
// patience_ms, counted from the first poll or, with patience_per_write,
// from the last write that took bytes. Async-signal-safe. True when all went.
bool write_buffer(int fd, std::size_t chunk, bool poll_each, int patience_ms,
                  bool patience_per_write);

// Writes bytes to fd: EINTR and partial writes retried, each write preceded
// by a poll for writability bounded by patience_ms. Gives up on an error or
// when the fd stays unwritable. Async-signal-safe. True when all went.
bool write_bounded(int fd, const char* data, std::size_t length, std::size_t chunk,
                   int patience_ms);

// ---- Terminal mode and signals (terminal.cpp) ----------------------------
// Ignores SIGPIPE, installs the signal handlers when asked and, with
// set_mode, saves the settings of the terminals among in_fd and out_fd and
// sets the key-by-key mode on them.
void take_terminal(int in_fd, int out_fd, bool handle_signals, bool set_mode);
// Undoes everything take_terminal() did, newest change first.
void give_terminal_back();
// Set by the SIGCONT handler; the main flow clears it when it has forgotten
// the real terminal's state.
extern volatile std::sig_atomic_t g_resumed;
// Set once the escape sequences are in use, so that the handlers reset the
// attributes.
extern volatile std::sig_atomic_t g_escapes;

// ---- Cursor position (console.cpp) ---------------------------------------
// Makes the model position known, asking the terminal if need be.
void learn_position();

}  // namespace console::detail
