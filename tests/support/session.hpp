// The pty session: runs code on a pseudo-terminal and reads the screen back
// through libvterm, so that tests check what a user sees.
//
// A Session owns one pty of a chosen size and one child process: either a
// function run in a forked copy of the test process, or a real program. The
// child's standard input, output and error are the pty's slave side, which
// is also its controlling terminal; it runs as the foreground job under a
// small session leader, as under a shell, and that leader reports how it
// ended. Every wait is bounded and reports a failure with a clear message
// (report_failure(), common.hpp) instead of hanging. The times the waits
// are given (ceilings, quiet periods, times to read for) are multiplied by
// the library's wait factor (scaled(), common.hpp); the pauses between typed
// keys are not, as they stand for the user's own timing.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/common.hpp"
#include "support/report_pipe.hpp"

namespace test_support {

// One screen cell as the emulator shows it. Colours are PC palette numbers,
// as tavrel::console names them (kBlack 0 to kWhite 15); -1 means the
// terminal's default colour. An indexed colour
// beyond 15 gives its index, a direct RGB colour kRgbColour.
inline constexpr int kRgbColour = -2;
struct ShownCell {
  char32_t ch = U' ';  // U' ' for an empty cell
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool operator==(const ShownCell&) const = default;
};

// The text attributes a cell shows with, which a terminal without colours
// draws its highlights with.
struct Rendition {
  bool reverse = false;
  bool bold = false;
  bool underline = false;
  bool operator==(const Rendition&) const = default;
};

struct Cursor {
  int column = 1;  // 1-based
  int row = 1;     // 1-based
  bool operator==(const Cursor&) const = default;
};

// How the child ended.
struct Exit {
  bool exited = false;  // normal exit: status holds the exit status
  int status = -1;
  bool signalled = false;  // killed: signal holds the signal number
  int signal = 0;
};

class Session {
 public:
  // Runs body in a forked child on the pty. The child starts the console
  // (tavrel::console::start() on its standard input and output), runs body, stops
  // the console and exits with body's result. The environment is that of
  // the test process with LANG=C.UTF-8 unless env overrides it ("NAME=value").
  // TERM is xterm-256color unless env overrides it; LC_ALL and LC_CTYPE are
  // removed so that LANG decides; an entry "NAME" without "=" removes NAME.
  // Test framework checks inside body are lost with the child: report through
  // the result or the screen. A body that throws ends the child with 125.
  static Session function(std::function<int()> body, Size size = {},
                          std::vector<std::string> env = {});
  // Like function(), but body does everything itself, console start and
  // stop included (for tests of the console's start-up and options).
  static Session raw_function(std::function<int()> body, Size size = {},
                              std::vector<std::string> env = {});
  // Runs a program (path, then its arguments) on the pty.
  static Session program(const std::string& path, std::vector<std::string> args = {},
                         Size size = {}, std::vector<std::string> env = {});

  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();  // kills a child still running and closes the pty

  // Types bytes on the keyboard: all at once, or one key at a time with a
  // pause between keys (each string of keys is one key).
  void type(std::string_view bytes);
  void type_keys(const std::vector<std::string>& keys, std::chrono::milliseconds pause = 5ms);
  // Types one key's bytes one write per byte, with a pause between writes
  // and none after the last: a sequence that a slow link (ssh, tmux) hands
  // over in pieces. The pty passes each write on as it comes. Gives the
  // longest time that really passed between two writes, which a loaded
  // machine can stretch past the pause.
  std::chrono::milliseconds type_split(std::string_view key,
                                       std::chrono::milliseconds pause = 10ms);
  // Closes the keyboard side: the child then reads end of input. The line
  // stays up and the screen keeps coming. As a terminal has no end of input
  // in key-by-key mode, this puts the line in line mode (ICANON on, nothing
  // else changed, nothing typed lost) and types the end-of-file key: the
  // child's reads give what was typed, then 0. No typing after this.
  void close_input();

  // Reads output until the screen shows text somewhere (UTF-8 text, matched
  // against the screen's rows); a failure if it does not come in time.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = 5s);
  // Reads output until nothing new has come for quiet, bounded by timeout.
  void settle(std::chrono::milliseconds quiet = 50ms, std::chrono::milliseconds timeout = 5s);
  // Reads output for the given time, however much comes.
  void read_for(std::chrono::milliseconds duration);
  // Reads output until the child has exited and returns how it ended.
  Exit wait_exit(std::chrono::milliseconds timeout = 5s);
  // Reads output until the child is stopped (SIGTSTP, SIGSTOP, SIGTTOU, ...);
  // a failure if it does not stop in time. The child runs as a job in
  // the foreground of the pty's session, as under a shell, so job-control
  // signals act on it as in a real terminal.
  bool wait_stopped(std::chrono::milliseconds timeout = 5s);
  // Makes the emulator one without background colour erase (GNU screen's
  // default): its clears and the rows that scrolling brings in are blank in
  // the default colours, whatever background is set. Call it before the
  // first wait, so that it sees all the child's output.
  void without_background_colour_erase();
  // Makes the emulator one whose clears and rows scrolled in are never in
  // reverse video or underlined, whatever is set (as xterm and tmux; the
  // emulator otherwise gives them the attributes in force). Call it before
  // the first wait too.
  void with_plain_blanks();
  // Changes the window size, as a user resizing the terminal does: the
  // emulator takes the new size (cutting or extending its rows) and the
  // child's foreground job gets SIGWINCH.
  void resize(Size size);
  // Sends a signal to the child.
  void signal(int sig);
  // What a shell does on the terminal while its job is stopped: sets the
  // terminal's settings (its own, line mode with echo, for its prompt) and
  // writes text on the screen (its messages, the command typed). The text
  // goes out through the pty's slave side as any other process's output.
  void set_settings(const termios& settings);
  void write_on_terminal(std::string_view text);
  pid_t pid() const;
  // Reads count bytes from a report pipe, reading the screen meanwhile, so
  // that a child that writes much before its report is never held by a
  // full pty; fewer bytes if they do not come in time.
  std::vector<std::uint8_t> receive(const ReportPipe& pipe, std::size_t count,
                                    std::chrono::milliseconds timeout = 10s);

  // The screen, 1-based.
  std::string row(int row) const;  // UTF-8, trailing blanks removed
  std::vector<std::string> rows() const;
  std::string screen_text() const;  // all rows joined with '\n'
  ShownCell cell(int column, int row) const;
  Rendition rendition(int column, int row) const;
  Cursor cursor() const;
  Size size() const;
  // Every byte the child has written so far, as it came.
  const std::string& raw() const;
  // The terminal settings as the child's pty has them now.
  termios settings() const;
  // The settings the pty had before the child started.
  termios initial_settings() const;

 private:
  struct Impl;
  explicit Session(Impl* impl);
  Impl* impl_ = nullptr;
};

// True when two sets of terminal settings are the same in every field that
// a program can change (flags, control characters, speeds).
bool same_settings(const termios& a, const termios& b);

// A Latin-1 text as a UTF-8 terminal shows it, to compare with row().
std::string latin1_to_utf8(std::string_view latin1);

// Path of a program built by this project (QUORVANE_BIN_DIR/name).
std::string built_program(const std::string& name);

// Runs a program in place of the calling process (execv). A program built
// by this project (under QUORVANE_BIN_DIR) runs through the emulator that
// QUORVANE_TEST_EMULATOR names when it is set and not empty: the emulator
// and its arguments, separated by spaces (as "qemu-s390x-static -L
// /usr/s390x-linux-gnu"), so that programs built for another architecture
// run without the kernel knowing their format; the system's programs run
// as they are. Returns only if the program could not be started.
void exec_program(const std::string& path, const std::vector<std::string>& args = {});
// A path that runs the program when a shell script or another program
// executes it: the path itself, or, for a built program with the emulator
// set, a script of the same name in a temporary folder that runs it through
// the emulator with the arguments it is given.
std::string runnable(const std::string& path);

}  // namespace test_support
