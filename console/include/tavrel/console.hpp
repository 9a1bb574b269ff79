// The console layer: a PC-style text console on a Linux terminal.
//
// It owns the terminal for the whole run: raw key-by-key input, a cursor and
// colour model of its own (WHEREX/WHEREY never ask the terminal), PC palette
// colours, key decoding into PC key codes, and single-byte Latin-1 text.
// Output is gathered in a buffer and written out before every key wait and at
// the end, so the screen is always current while the program waits.
//
// Everything runs on one thread. No operation reports an error: output that
// the terminal does not take is dropped and the program goes on.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// Exit status used when standard input ends while the program waits for a
// key (sysexits' EX_IOERR).
inline constexpr int kEndOfInputStatus = 74;

enum class Mode : std::uint8_t {
  automatic,  // terminal mode when the output is a terminal, plain text otherwise
  terminal,   // escape sequences even if the output is no terminal (tests, fuzzers)
  plain,      // text and "\n" only, terminal settings left alone
};

// The codes a key filter gives in place of one key (see Options::key_filter).
struct KeyCodes {
  std::uint8_t count = 0;
  std::uint8_t codes[8] = {};
};

struct Options {
  int in_fd = 0;
  int out_fd = 1;
  Mode mode = Mode::automatic;
  // Window size; 0 asks the terminal, which falls back to 80 x 25.
  int columns = 0;
  int rows = 0;
  // Install the handlers that give the terminal back on fatal and stop
  // signals. Programs want them; fuzzers and benchmarks turn them off.
  bool handle_signals = true;
  // Send bytes 160..255 as UTF-8 and decode UTF-8 input: -1 follows the
  // locale's character set, 0 never, 1 always.
  int utf8 = -1;
  // Called by READKEY when input has ended. The default stops the console
  // and exits with kEndOfInputStatus. It must not return to READKEY.
  void (*end_of_input)() = nullptr;
  // Called when READKEY is about to give out a key as the decoder made it:
  // code is its code and, for a key without a character (code 0), scan its
  // scan code, else scan is 0. READKEY gives the codes returned instead, in
  // order and without filtering them again; none drops the key. A filter may
  // also end the program (stop(), then exit), as end_of_input does. Null:
  // keys go out as they are.
  KeyCodes (*key_filter)(std::uint8_t code, std::uint8_t scan) = nullptr;
  // Called at the start of every READKEY, before the screen is brought up to
  // date for the wait: the program may draw there with the operations above,
  // READKEY excepted (a hint beside a prompt that a library draws). Null:
  // nothing is called.
  void (*before_key_wait)() = nullptr;
};

// Takes over the terminal. Calling it again without stop() does nothing.
void start(const Options& options = {});
// Writes pending output, resets the text attributes and gives the terminal
// its saved settings back. Harmless when the console is not started.
void stop();
// Writes pending output now.
void flush();
// True between start() and stop().
bool started();

// Colours, PC palette: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8..15 their bright forms.
// Foreground := colour mod 16; blinking on when colour > 15, else off.
void TEXTCOLOR(std::uint8_t colour);
// Background := colour mod 8 (14 gives brown); blinking kept.
void TEXTBACKGROUND(std::uint8_t colour);

// Whole screen blank in the current background; cursor to 1, 1.
void CLRSCR();
// Rest of the row blank in the current background; the cursor stays.
void CLREOL();
// Moves the cursor; nothing happens if either value is 0 or beyond the window.
void GOTOXY(std::uint8_t column, std::uint8_t row);
// Cursor column and row, 1-based from the top left of the window.
std::uint8_t WHEREX();
std::uint8_t WHEREY();
// Waits for a key and gives its code, without echo. Enter is 13, Backspace 8;
// a key without a character gives 0 and, on the next call, its PC scan code.
std::uint8_t READKEY();

// Text output at the cursor in the current colours, one column per byte,
// wrapping past the last column and scrolling below the bottom row.
void write_text(std::string_view latin1);
// A 32-bit signed number in decimal, "-" when negative, no blanks.
void write_int(std::int32_t value);
// One Latin-1 byte.
void write_char(std::uint8_t byte);
// Cursor to column 1 of the next row, scrolling at the bottom.
void end_line();

// Window size in use, as fixed at start.
int window_columns();
int window_rows();

}  // namespace console
