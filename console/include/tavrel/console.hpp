// The console layer: a PC-style text console on a Linux terminal.
//
// It owns the terminal for the whole run: raw key-by-key input, a remembered
// screen of its own (every cell's character and colours, and the cursor:
// WHEREX/WHEREY never ask the terminal), PC palette colours, key decoding
// into PC key codes, and single-byte Latin-1 text.
//
// Every operation that writes (text, number, character, line end, CLRSCR,
// CLREOL) hands its bytes to the terminal before it returns; colour changes
// and cursor moves go out with the next bytes that need them. An operation
// sends only what changes the terminal: a clear of cells already blank in
// the same background, a move to where the cursor is, colours already in
// force send nothing. A run of operations can be written at once with a
// Batch.
//
// The terminal is described by TERM through the terminfo database: a
// terminal that cannot move the cursor or clear (TERM unset, empty or
// "dumb", or an entry without cup or clear) gets plain text, line ends,
// CR and Backspace, and only what it can place: changes on the cursor's
// row and on rows below it, never on rows above it; one without
// background colour erase gets its coloured blank cells as spaces. One
// with fewer than 8 colours gets no colour sequences but the attributes of
// its entry, from the ground, the colours of the last whole-screen clear
// (light grey on black before one), which show plain: a cell on another
// background in reverse video (standout, else underline, where the entry
// has no reverse video), a bright foreground on a ground whose foreground
// is not bright in bold, a blinking one blinking. So on tavrel's white on
// cyan the text is plain and the menu's current entry and the error and
// message lines are in reverse video; the remembered screen keeps the
// colours. A name the database does not know is taken as xterm-like.
//
// After the process is stopped and continued (SIGTSTP, SIGSTOP, then
// SIGCONT) the console takes the terminal again and repaints the whole
// window from its remembered screen; after a window size change (SIGWINCH)
// the window keeps its size from the start, what fits of it is shown at the
// top left, and it is repainted. This work is done by the next operation or
// the key wait under way, never inside a signal handler; then
// Options::after_resize tells the program the terminal's new size.
//
// stdio: text that the program writes with stdio between console operations
// comes out in the order of the calls (stdout is flushed before the
// console's own writes, and before each key wait and pause), but the cursor
// model does not see it.
//
// Keys: READKEY waits; KEYPRESSED tells without waiting whether a key is
// there, READKEY_TIMED waits at most a given time, and DELAY pauses with the
// screen kept current, for loops that must go on without keys (a clock, an
// animation, a timeout). All four share one queue of decoded keys.
//
// The remembered screen can be read back (screen_cell, screen_row), and a
// console started with Options::screen_only runs on it alone, with keys the
// program gives: a program tests its screens in-process that way. See
// tavrel-console(3).
//
// Everything runs on one thread. No operation reports an error: output that
// the terminal does not take (a write error: EPIPE, EIO, ENOSPC) is dropped
// and the program goes on. An output that is merely slow (a pipe whose
// reader pauses) is waited for, as any program's output is.
#pragma once

#if __cplusplus < 202002L
#error "tavrel needs C++20 or later: compile with -std=c++20 (or a later standard)"
#endif

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

// What this header declares is the library's interface: visible outside
// the shared library, which is built with every other name hidden.
#pragma GCC visibility push(default)
namespace tavrel::console {

// Exit status used when standard input ends while the program waits for a
// key (sysexits' EX_IOERR). The default end of input writes out what is
// pending, gives the terminal back and calls exit() with it, so that the
// program's atexit handlers, static destructors and stdio buffers run as
// after a return from main. Options::end_of_input chooses otherwise.
inline constexpr int kEndOfInputStatus = 74;

// ---- Key codes, scan codes and colours ------------------------------------

// Codes that READKEY gives for keys with a character: every other key with a
// character gives its Latin-1 byte ("a" 97, "+" 43).
inline constexpr std::uint8_t kKeyCtrlC = 3;
inline constexpr std::uint8_t kKeyBackspace = 8;  // also when the terminal sends 127
inline constexpr std::uint8_t kKeyTab = 9;
inline constexpr std::uint8_t kKeyEnter = 13;  // CR, LF, or CR LF sent together
inline constexpr std::uint8_t kKeyEscape = 27;
// A key without a character gives this code, then its scan code.
inline constexpr std::uint8_t kKeyExtended = 0;

// The PC scan codes that follow kKeyExtended. Shift leaves the cursor and
// editing keys as they are.
inline constexpr std::uint8_t kScanShiftTab = 15;
inline constexpr std::uint8_t kScanF1 = 59;
inline constexpr std::uint8_t kScanF2 = 60;
inline constexpr std::uint8_t kScanF3 = 61;
inline constexpr std::uint8_t kScanF4 = 62;
inline constexpr std::uint8_t kScanF5 = 63;
inline constexpr std::uint8_t kScanF6 = 64;
inline constexpr std::uint8_t kScanF7 = 65;
inline constexpr std::uint8_t kScanF8 = 66;
inline constexpr std::uint8_t kScanF9 = 67;
inline constexpr std::uint8_t kScanF10 = 68;
inline constexpr std::uint8_t kScanHome = 71;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPageUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanEnd = 79;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPageDown = 81;
inline constexpr std::uint8_t kScanInsert = 82;
inline constexpr std::uint8_t kScanDelete = 83;
inline constexpr std::uint8_t kScanShiftF1 = 84;
inline constexpr std::uint8_t kScanShiftF2 = 85;
inline constexpr std::uint8_t kScanShiftF3 = 86;
inline constexpr std::uint8_t kScanShiftF4 = 87;
inline constexpr std::uint8_t kScanShiftF5 = 88;
inline constexpr std::uint8_t kScanShiftF6 = 89;
inline constexpr std::uint8_t kScanShiftF7 = 90;
inline constexpr std::uint8_t kScanShiftF8 = 91;
inline constexpr std::uint8_t kScanShiftF9 = 92;
inline constexpr std::uint8_t kScanShiftF10 = 93;
inline constexpr std::uint8_t kScanCtrlF1 = 94;
inline constexpr std::uint8_t kScanCtrlF2 = 95;
inline constexpr std::uint8_t kScanCtrlF3 = 96;
inline constexpr std::uint8_t kScanCtrlF4 = 97;
inline constexpr std::uint8_t kScanCtrlF5 = 98;
inline constexpr std::uint8_t kScanCtrlF6 = 99;
inline constexpr std::uint8_t kScanCtrlF7 = 100;
inline constexpr std::uint8_t kScanCtrlF8 = 101;
inline constexpr std::uint8_t kScanCtrlF9 = 102;
inline constexpr std::uint8_t kScanCtrlF10 = 103;
inline constexpr std::uint8_t kScanAltF1 = 104;
inline constexpr std::uint8_t kScanAltF2 = 105;
inline constexpr std::uint8_t kScanAltF3 = 106;
inline constexpr std::uint8_t kScanAltF4 = 107;
inline constexpr std::uint8_t kScanAltF5 = 108;
inline constexpr std::uint8_t kScanAltF6 = 109;
inline constexpr std::uint8_t kScanAltF7 = 110;
inline constexpr std::uint8_t kScanAltF8 = 111;
inline constexpr std::uint8_t kScanAltF9 = 112;
inline constexpr std::uint8_t kScanAltF10 = 113;
inline constexpr std::uint8_t kScanCtrlLeft = 115;
inline constexpr std::uint8_t kScanCtrlRight = 116;
inline constexpr std::uint8_t kScanCtrlEnd = 117;
inline constexpr std::uint8_t kScanCtrlPageDown = 118;
inline constexpr std::uint8_t kScanCtrlHome = 119;
inline constexpr std::uint8_t kScanAltDigitOne = 120;  // Alt+1 to Alt+9: 120 to 128
inline constexpr std::uint8_t kScanAltDigitZero = 129;
inline constexpr std::uint8_t kScanCtrlPageUp = 132;
inline constexpr std::uint8_t kScanF11 = 133;
inline constexpr std::uint8_t kScanF12 = 134;
inline constexpr std::uint8_t kScanShiftF11 = 135;
inline constexpr std::uint8_t kScanShiftF12 = 136;
inline constexpr std::uint8_t kScanCtrlF11 = 137;
inline constexpr std::uint8_t kScanCtrlF12 = 138;
inline constexpr std::uint8_t kScanAltF11 = 139;
inline constexpr std::uint8_t kScanAltF12 = 140;
inline constexpr std::uint8_t kScanCtrlUp = 141;
inline constexpr std::uint8_t kScanCtrlDown = 145;
inline constexpr std::uint8_t kScanCtrlInsert = 146;
inline constexpr std::uint8_t kScanCtrlDelete = 147;
inline constexpr std::uint8_t kScanAltHome = 151;
inline constexpr std::uint8_t kScanAltUp = 152;
inline constexpr std::uint8_t kScanAltPageUp = 153;
inline constexpr std::uint8_t kScanAltLeft = 155;
inline constexpr std::uint8_t kScanAltRight = 157;
inline constexpr std::uint8_t kScanAltEnd = 159;
inline constexpr std::uint8_t kScanAltDown = 160;
inline constexpr std::uint8_t kScanAltPageDown = 161;
inline constexpr std::uint8_t kScanAltInsert = 162;
inline constexpr std::uint8_t kScanAltDelete = 163;
// Alt with a letter gives the letter key's scan code: the keyboard rows
// Q W E R T Y U I O P from 16, A S D F G H J K L from 30, Z X C V B N M
// from 44 (Alt+X is 45).
inline constexpr std::uint8_t kScanAltQ = 16;
inline constexpr std::uint8_t kScanAltA = 30;
inline constexpr std::uint8_t kScanAltZ = 44;

// The short English name of a key, for a help screen or a message: code as
// READKEY gives it and, for a key without a character (code 0), scan its
// scan code (else not used). "Enter", "Backspace", "Tab", "Esc", "Space",
// "Ctrl+C" (codes 1 to 26 and 28 to 31 as Ctrl with their character), a
// key's own character for the others ("a", "+", and Latin-1 bytes such as
// "\xE9"); for scan codes "Up", "Page Down", "F5", "Shift+Tab", "Alt+X",
// "Alt+1", "Ctrl+Left", "Shift+F1", "Alt+F4". A code or scan code that no
// key gives is "Code 128" or "Scan 200". The text lives as long as the
// program.
std::string_view key_name(std::uint8_t code, std::uint8_t scan = 0);

// The PC palette, for TEXTCOLOR and TEXTBACKGROUND (and tavrel's colour
// parameters). A background takes the number modulo 8: kYellow shows as
// kBrown there.
inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kBlue = 1;
inline constexpr std::uint8_t kGreen = 2;
inline constexpr std::uint8_t kCyan = 3;
inline constexpr std::uint8_t kRed = 4;
inline constexpr std::uint8_t kMagenta = 5;
inline constexpr std::uint8_t kBrown = 6;
inline constexpr std::uint8_t kLightGrey = 7;
inline constexpr std::uint8_t kDarkGrey = 8;
inline constexpr std::uint8_t kLightBlue = 9;
inline constexpr std::uint8_t kLightGreen = 10;
inline constexpr std::uint8_t kLightCyan = 11;
inline constexpr std::uint8_t kLightRed = 12;
inline constexpr std::uint8_t kLightMagenta = 13;
inline constexpr std::uint8_t kYellow = 14;
inline constexpr std::uint8_t kWhite = 15;

enum class Mode : std::uint8_t {
  automatic,  // terminal mode when the output is a terminal whose TERM can
              // move the cursor and clear, plain text otherwise
  terminal,   // xterm sequences even if the output is no terminal and
              // whatever TERM says (tests, fuzzers, benchmarks)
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
  // Window size in columns and rows; 0 asks the terminal, which falls
  // back to 80 x 25.
  int width = 0;
  int height = 0;
  // Install the handlers that give the terminal back on every signal whose
  // default action ends the process (SIGPIPE, SIGALRM, SIGUSR1 and the
  // real-time signals too; the process then dies of that same signal) and
  // on SIGTSTP, and that ask for a repaint on SIGCONT and SIGWINCH. The
  // faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) run on an alternate signal
  // stack, the console's own where the program set none, so that a stack
  // overflow gives the terminal back too. A handler is installed only for
  // a signal whose disposition is the default: a signal the program
  // handles or ignores stays as the program set it (its handler may call
  // stop()). The console's own writes never raise SIGPIPE. Fuzzers and
  // benchmarks turn this off.
  bool handle_signals = true;
  // Send bytes 160..255 as UTF-8 and decode UTF-8 input: -1 follows the
  // locale's character set (UTF-8; plain ASCII as in the C locale, where
  // accented letters go out as their base letter and the rest of 160..255
  // as "?"; anything else as Latin-1), 0 never, 1 always.
  int utf8 = -1;
  // How long a key wait gives the rest of a key's sequence after an ESC
  // before the ESC counts as the Escape key, in milliseconds (at most
  // 10000): a sequence that a slow link (ssh, a multiplexer) splits by up
  // to this much still arrives as its key, and a lone Escape takes this
  // long. -1 takes the ESCDELAY environment variable (milliseconds, as
  // ncurses reads it) when it holds a whole number, else 100.
  int escape_delay_ms = -1;
  // Called by a key wait (READKEY, READKEY_TIMED) when input has ended. The
  // default stops the console and calls exit(kEndOfInputStatus). It must
  // not return; it may throw, as the key filter may.
  void (*end_of_input)() = nullptr;
  // Called for each key as the decoder made it, before READKEY,
  // READKEY_TIMED or KEYPRESSED sees it: code is its code and, for a key
  // without a character (code 0), scan its scan code, else scan is 0. The
  // codes returned are given out instead, in order and without filtering
  // them again; none drops the key. A filter may throw to leave the wait
  // under way (the way to cancel a menu or an entry): the exception comes
  // out of READKEY, READKEY_TIMED or KEYPRESSED and of the operations
  // waiting in them, the key used up, the screen, the model and the keys
  // after it as they were. It may also end the program (stop(), then
  // exit), as end_of_input does. Null: keys go out as they are.
  KeyCodes (*key_filter)(std::uint8_t code, std::uint8_t scan) = nullptr;
  // Called at the start of every READKEY and READKEY_TIMED, before the
  // screen is brought up to date for the wait: the program may draw there
  // with the console's operations, the key waits excepted (a hint beside a
  // prompt that a library draws). Null: nothing is called.
  void (*before_key_wait)() = nullptr;
  // Called after a change of the terminal's size has been repainted (in
  // terminal mode: plain text repaints nothing), with the terminal's new
  // width and height in columns and rows (the window keeps its own size
  // from the start: see window_size()), so that a program can lay out
  // again or say that the terminal is too small. It is called in the main
  // flow, never in a signal handler: by the key wait or the pause under way
  // (READKEY, READKEY_TIMED, KEYPRESSED, DELAY), or by the next of them
  // after a repaint that another operation did; several changes before it
  // give one call with the last size. It may draw with the console's
  // operations, the key waits excepted; the cursor and the colours are put
  // back as they were after it, so that the wait under way goes on where it
  // was. Null: nothing is called.
  void (*after_resize)(int width, int height) = nullptr;
  // Runs the console on its remembered screen alone, for a program that
  // tests its screens in-process: nothing is read from or written to any
  // file descriptor (in_fd and out_fd are not used), the terminal's
  // settings, the signals and stdout are left alone, and mode and
  // handle_signals do not count. The window is width by height (80 by 25
  // when 0), blank in light grey on black, the cursor at 1, 1. The keys are
  // the bytes the program gives with give_keys(), decoded as a terminal's:
  // each give_keys() is one read of a terminal after which nothing more
  // comes, so a sequence it cuts short ends at once (a lone ESC is the
  // Escape key, with no time passing). They are Latin-1 unless utf8 is 1
  // (UTF-8 then, "\xC3\xA9" one key 233); -1 does not follow the locale
  // here, so that a test decodes its keys the same on every machine.
  // Time is virtual (clock_ms(), 0 at start): DELAY returns at once, and READKEY_TIMED
  // and KEYPRESSED look once at what was given; DELAY, and a READKEY_TIMED
  // that finds no key, move the clock on by the time they were given. A
  // key wait that finds no key left calls end_of_input if set, then throws
  // NoKeysLeft: the test fails there, or catches it and gives more keys.
  bool screen_only = false;
  // Draws the window on the terminal's alternate screen (terminfo's smcup
  // and rmcup, without their padding; xterm's CSI ? 1049 h and l with
  // Mode::terminal), so that the user's own screen comes back at the end.
  // It is entered with the first bytes the console sends (a program that
  // starts, finds the window too small and stops has drawn nothing, and
  // then sends nothing at all), and left by stop(), by the handlers of
  // fatal signals and while the process is stopped (entered again and
  // repainted on resume). Before it is left the window is cleared in the
  // terminal's own colours: a terminal without an alternate screen, or one
  // that ignores it, is left blank rather than with the program's screen
  // on it. Plain text and screen_only ignore it.
  bool alternate_screen = false;
};

// Takes over the terminal. The first operation of a program that never
// called start() starts the console with the default options. A start()
// while the console runs (after that automatic start, or a second start())
// stops it and starts it again with the new options: they always apply.
void start(const Options& options = {});
// Writes pending output, resets the text attributes and gives the terminal
// its saved settings back. Harmless when the console is not started.
// Async-signal-safe: a program's own signal handler may call it. Called
// from a handler that interrupted a console operation, it writes only the
// attribute reset before giving the terminal back. An output that takes
// nothing (a pipe nobody reads, a terminal or socket with little room)
// is given up after half a second in all; these writes go through a
// non-blocking description of the console's own, so the program's
// descriptor keeps its mode. The options end with it: the next operation
// starts with the default ones.
void stop();
// Writes pending output now (what a Batch gathered so far).
void flush();

// Gathers the bytes of every console operation in its scope and writes them
// at once when the outermost Batch ends, so that a run of operations that
// does not wait costs one write. Nothing is held across a key wait: READKEY
// writes what was gathered before it waits. Do not sleep or compute long
// inside a Batch: its output is not on the screen until it ends. Batches
// nest.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
};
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

// True when a key is waiting: READKEY would give a code at once (the scan
// code of a key without a character, after its 0, counts). Never waits.
// Reads what the input holds, decodes it (a sequence begun counts once the
// lone-ESC pause has passed since its last byte) and puts the keys through
// the key filter, so that a key the filter drops is no key waiting. Also
// true once input has ended: READKEY then ends as at the end of input.
bool KEYPRESSED();
// READKEY waiting at most the given milliseconds (0 or less: not at all):
// the key's code, or -1 when no key came in time. Writes what is pending
// first and calls before_key_wait, as READKEY does; the same queue,
// decoder, key filter and end of input.
int READKEY_TIMED(int milliseconds);
// Milliseconds on the console's clock: the monotonic clock, from an
// arbitrary start, or with Options::screen_only a virtual one that each
// start() sets to 0 and only DELAY and the timed waits move. A program that
// times itself with it (a deadline, a countdown) runs at once in a
// screen-only test.
std::int64_t clock_ms();
// Thrown by a key wait that finds no key left on a console started with
// Options::screen_only, after its end_of_input, if set, came back.
struct NoKeysLeft : std::runtime_error {
  NoKeysLeft();
};
// Pauses for the given milliseconds (0 or less: no pause) with the screen
// kept current: what is pending is written first (also what a Batch
// gathered so far, and stdout), and a repaint that a resume or a resize
// asks for is done during the pause.
// Keys typed meanwhile wait for the next key operation.
void DELAY(int milliseconds);

// Text output at the cursor in the current colours, one column per byte,
// wrapping past the last column and scrolling below the bottom row.
void write_text(std::string_view latin1);
// A 32-bit signed number in decimal, "-" when negative, no blanks.
void write_int(std::int32_t value);
// One Latin-1 byte.
void write_char(std::uint8_t byte);
// Cursor to column 1 of the next row, scrolling at the bottom.
void end_line();

// Window size in use, as fixed at start (at most 255 by 255: positions are
// one byte). A terminal that shrinks later shows the top left part of it;
// the window itself keeps its size.
int window_columns();
int window_rows();
// Both at once, for a program that checks its room before it draws: the
// size Options gave, else what the terminal reported at start, else 80 by
// 25 (also in plain text, where nothing is placed by row and column).
struct WindowSize {
  int width = 80;
  int height = 25;
};
WindowSize window_size();
// True when the console writes plain text: text and line ends, no colour
// and no cursor placement (Mode::plain, or an output that is no terminal
// or whose TERM cannot address the cursor). False in terminal mode and
// with Options::screen_only.
bool plain_text();
// True when that plain text goes to an output that is no terminal (a file,
// a pipe) or with Mode::plain: a stream of text and line ends, where
// nothing can be written again on a line already ended. False on a
// terminal that cannot address the cursor, which still takes a carriage
// return on its line.
bool plain_stream();

// The remembered screen, read-only: what the console has put in each cell
// of the window and where its cursor is (WHEREX, WHEREY). With
// Options::screen_only it is the only screen there is.
struct ScreenCell {
  std::uint8_t ch = ' ';  // Latin-1
  std::uint8_t fg = 7;    // 0..15
  std::uint8_t bg = 0;    // 0..7
  bool blink = false;
  // False for a cell the console has neither written nor cleared since its
  // start: on a terminal it shows whatever was there before.
  bool known = false;
};
// The cell at column, row (1-based); a blank unknown cell outside the window.
ScreenCell screen_cell(int column, int row);

// The characters of one row of the remembered screen, a plain value.
struct ScreenRow {
  std::uint8_t length = 0;  // the window's width
  char chars[255] = {};
  // The row without its trailing blanks.
  std::string_view text() const {
    std::size_t n = length;
    while (n > 0 && chars[n - 1] == ' ') --n;
    return {chars, n};
  }
};
// Row row (1-based); an empty row outside the window.
ScreenRow screen_row(int row);

// Keys for a console started with Options::screen_only: the bytes a
// terminal would send in one read (text, "\r" for Enter, "\x1b[A" for Up,
// ...), read by the key operations after any given earlier; the end of
// the bytes ends a sequence they began. Ignored otherwise: keys given
// before start() are dropped (give_keys() then starts the console with the
// default options, as any first operation does), and start() begins with
// none. Give them after start(), as a test's body does after its SetUp.
void give_keys(std::string_view bytes);

}  // namespace tavrel::console
#pragma GCC visibility pop
