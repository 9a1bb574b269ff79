// The console's hold on the terminal: the key-by-key settings while it runs
// and the saved ones back at every end (normal end, end of input, each fatal
// signal, suspend and resume), only in the foreground for a job that a shell
// moves between foreground and background, the automatic start of
// library users, stdio text written just before the exit, and output that
// is no terminal: a pipe gets no escape sequence, and a pipe or socket that
// is closed or never read does not stop the program.
#include "harness.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::JobShell;
using test_support::no_core_files;
using test_support::Reader;
using test_support::ReportPipe;
using test_support::run_piped;
using test_support::Session;
using test_support::Size;
using namespace std::chrono_literals;

bool key_by_key(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (t.c_iflag & (IXON | ICRNL)) == 0 &&
         (t.c_oflag & OPOST) == 0 && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

// Polls the pty's settings until pred holds, for at most 10 s, reading
// whatever output comes meanwhile (a repaint may still be coming in).
template <typename Pred>
bool settings_become(Session& s, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!pred(s.settings())) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    s.read_for(5ms);
  }
  return true;
}

// Draws, waits for a key, then ends as the case says.
enum class End { normal, input_closed, signal_from_outside, abort_inside };

struct EndCase {
  const char* name;
  End end;
  int sig;
};

const EndCase kEndCases[] = {
    {"normal end", End::normal, 0},
    {"end of input", End::input_closed, 0},
    {"SIGTERM", End::signal_from_outside, SIGTERM},
    {"SIGHUP", End::signal_from_outside, SIGHUP},
    {"SIGINT", End::signal_from_outside, SIGINT},
    {"SIGQUIT", End::signal_from_outside, SIGQUIT},
    {"SIGSEGV", End::signal_from_outside, SIGSEGV},
    {"SIGBUS", End::signal_from_outside, SIGBUS},
    {"SIGILL", End::signal_from_outside, SIGILL},
    {"SIGFPE", End::signal_from_outside, SIGFPE},
    {"SIGABRT", End::signal_from_outside, SIGABRT},
    {"abort() with output pending", End::abort_inside, SIGABRT},
};

TEST(ConsoleLifecycle, SettingsComeBackAtEveryEnd) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    Session s = Session::function([&] {
      no_core_files();
      tavrel::console::TEXTBACKGROUND(1);
      tavrel::console::CLRSCR();
      tavrel::console::write_text("ready");
      tavrel::console::READKEY();
      tavrel::console::write_text("pending");  // on the screen before the abort
      if (c.end == End::abort_inside) std::abort();
      return 0;
    });
    ASSERT_TRUE(s.wait_for_text("ready"));
    EXPECT_TRUE(key_by_key(s.settings()));
    switch (c.end) {
      case End::normal:
      case End::abort_inside:
        s.type("k");
        break;
      case End::input_closed:
        s.close_input();
        break;
      case End::signal_from_outside:
        s.signal(c.sig);
        break;
    }
    const test_support::Exit exit = s.wait_exit();
    if (c.end == End::normal) {
      EXPECT_TRUE(exit.exited && exit.status == 0);
    } else if (c.end == End::input_closed) {
      EXPECT_TRUE(exit.exited && exit.status == tavrel::console::kEndOfInputStatus);
    } else {
      EXPECT_TRUE(exit.signalled && exit.signal == c.sig) << exit.status << " " << exit.signal;
    }
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
    // The user's own colours for what the shell writes next; after a signal
    // the shell's prompt starts on a line of its own.
    const std::string& raw = s.raw();
    const bool signalled = c.end == End::signal_from_outside || c.end == End::abort_inside;
    const std::string tail = signalled ? "\x1b[0m\r\n" : "\x1b[0m";
    ASSERT_GE(raw.size(), tail.size());
    EXPECT_EQ(raw.substr(raw.size() - tail.size()), tail);
    if (signalled) {
      EXPECT_EQ(s.cursor().column, 1);
    }
    if (c.end == End::abort_inside) {
      EXPECT_TRUE(s.wait_for_text("readypending"));
    }
  }
}

TEST(ConsoleLifecycle, LibraryUsersNeedNoStart) {
  Session s = Session::raw_function([]() -> int {
    tavrel::console::CLRSCR();
    tavrel::console::write_text("auto");
    tavrel::console::READKEY();
    std::exit(0);  // stop() runs at exit
  });
  ASSERT_TRUE(s.wait_for_text("auto"));
  EXPECT_TRUE(key_by_key(s.settings()));
  s.type("k");
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 0);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

// A start() after the automatic start is no silent no-op: the console starts
// again with the new options (a window of their size, or plain text with the
// terminal's settings left alone).
TEST(ConsoleLifecycle, AStartAfterTheAutomaticStartAppliesItsOptions) {
  {
    SCOPED_TRACE("a window of 20 x 5");
    static ReportPipe probe;
    Session s = Session::raw_function([]() -> int {
      tavrel::console::write_text("auto");
      const auto first_columns = static_cast<std::uint8_t>(tavrel::console::window_columns());
      tavrel::console::Options options;
      options.width = 20;
      options.height = 5;
      tavrel::console::start(options);
      tavrel::console::write_text(std::string(25, 'x'));
      probe.send({first_columns, static_cast<std::uint8_t>(tavrel::console::window_columns()),
                  tavrel::console::WHEREX(), tavrel::console::WHEREY()});
      tavrel::console::READKEY();
      std::exit(0);
    });
    // Reading the screen answers the position queries of both starts.
    ASSERT_TRUE(s.wait_for_text("auto" + std::string(16, 'x')));
    EXPECT_EQ(probe.receive(4), (std::vector<std::uint8_t>{80, 20, 10, 2}));
    s.settle();
    EXPECT_EQ(s.row(1), "auto" + std::string(16, 'x'));
    EXPECT_EQ(s.row(2), std::string(9, 'x'));
    EXPECT_TRUE(key_by_key(s.settings()));
    s.type("k");
    EXPECT_TRUE(s.wait_exit().exited);
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  }
  {
    SCOPED_TRACE("plain text");
    static ReportPipe go;
    Session s = Session::raw_function([]() -> int {
      tavrel::console::CLRSCR();
      tavrel::console::write_text("auto");
      tavrel::console::Options options;
      options.mode = tavrel::console::Mode::plain;
      tavrel::console::start(options);
      tavrel::console::write_text("|");
      tavrel::console::TEXTCOLOR(4);
      tavrel::console::GOTOXY(1, 1);
      tavrel::console::write_text("plain");
      go.receive(1);
      std::exit(0);
    });
    ASSERT_TRUE(s.wait_for_text("auto|plain"));
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
    const std::string& raw = s.raw();
    EXPECT_EQ(raw.find('\x1b', raw.find('|')), std::string::npos) << raw;
    go.send({1});
    EXPECT_TRUE(s.wait_exit().exited);
  }
}

TEST(ConsoleLifecycle, SuspendGivesTheTerminalBackAndResumeTakesItAgain) {
  JobShell shell;
  Session s = Session::raw_function([&] {
    return shell.run([] {
      tavrel::console::CLRSCR();
      tavrel::console::write_text("ready");
      tavrel::console::READKEY();
      tavrel::console::write_text("back");
      tavrel::console::stop();
      return 0;
    });
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  ASSERT_TRUE(key_by_key(s.settings()));
  ASSERT_TRUE(shell.signal(SIGTSTP));
  ASSERT_TRUE(shell.wait_stopped());
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  ASSERT_TRUE(shell.signal(SIGCONT));
  EXPECT_TRUE(settings_become(s, key_by_key));
  s.type("k");
  ASSERT_TRUE(s.wait_for_text("readyback"));
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

// What a job-control shell does to its job, as for Ctrl+Z, bg and fg; the
// test asks the shell for each step and has its answer before going on.
enum class Step {
  front,    // puts the job's group in the foreground
  back,     // takes the foreground back from it
  suspend,  // SIGTSTP to the job
  resume,   // SIGCONT to the job (in front or not, as it is)
  stopped,  // waits for the job to stop
  editor,   // sets the shell's own key-by-key mode, as a line editor does
};

// The shell's line editor mode: keys one at a time without echo, signal keys
// kept (neither the terminal's first settings nor the console's).
termios editor_mode(termios t) {
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_lflag |= ISIG;
  return t;
}

bool in_editor_mode(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO)) == 0 && (t.c_lflag & ISIG) != 0;
}

// What the job does with SIGTTOU before it starts the console.
enum class Ttou { left, ignored, blocked };

// The job: starts the console with SIGTTOU as ttou says, draws "ready",
// waits until the test releases it (by to_job), draws "back" and stops the
// console.
int ready_then_back(Ttou ttou, const ReportPipe& to_job) {
  if (ttou == Ttou::ignored) signal(SIGTTOU, SIG_IGN);
  if (ttou == Ttou::blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    sigprocmask(SIG_BLOCK, &set, nullptr);
  }
  tavrel::console::start();
  tavrel::console::CLRSCR();
  tavrel::console::write_text("ready");
  tavrel::console::flush();
  // A signal cuts a wait short.
  for (int i = 0; i < 20 && to_job.receive(1).empty(); ++i) {
  }
  tavrel::console::write_text("back");
  tavrel::console::stop();
  return 0;
}

// A job takes the terminal only while it is in the foreground: started in
// the background, or continued there after a suspend, it is stopped by the
// kernel (SIGTTOU) with the shell's settings untouched, and takes the
// key-by-key mode once brought to the foreground. With SIGTTOU ignored or
// blocked the kernel would let it change the settings from the background:
// it leaves them to the shell, runs on, and takes them once in front; ending
// there, it leaves the shell's own mode as it is. Giving the terminal back
// from the background does not stop it.
TEST(ConsoleLifecycle, OnlyAForegroundJobTakesTheTerminal) {
  using enum Step;
  enum class AtEnd { key_by_key, as_left, editor_mode };
  struct Case {
    const char* name;
    bool job_in_front;
    Ttou ttou;
    std::vector<Step> steps;
    AtEnd at_end;
  };
  const Case cases[] = {
      {"started in the background, continued there, then brought to the front",
       false,
       Ttou::left,
       {stopped, resume, stopped, front, resume},
       AtEnd::key_by_key},
      {"suspended, continued in the background, then brought to the front",
       true,
       Ttou::left,
       {suspend, stopped, back, resume, stopped, front, resume},
       AtEnd::key_by_key},
      {"ends in the background", true, Ttou::left, {back}, AtEnd::as_left},
      {"SIGTTOU ignored: started in the background, then brought to the front",
       false,
       Ttou::ignored,
       {front, resume},
       AtEnd::key_by_key},
      {"SIGTTOU blocked: started in the background, then brought to the front",
       false,
       Ttou::blocked,
       {front, resume},
       AtEnd::key_by_key},
      {"SIGTTOU ignored: ends in the background under the shell's line editor",
       false,
       Ttou::ignored,
       {editor},
       AtEnd::editor_mode},
      {"SIGTTOU blocked: suspended, continued in the background, ends there",
       true,
       Ttou::blocked,
       {suspend, stopped, back, editor, resume},
       AtEnd::editor_mode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobShell shell;
    ReportPipe to_job;
    Session s = Session::raw_function(
        [&] { return shell.run([&] { return ready_then_back(c.ttou, to_job); }, c.job_in_front); });
    if (c.job_in_front) {
      ASSERT_TRUE(s.wait_for_text("ready"));
      EXPECT_TRUE(key_by_key(s.settings()));
    } else if (c.ttou != Ttou::left) {
      // Not stopped: it has started the console and drawn, from the
      // background, with the settings untouched.
      ASSERT_TRUE(s.wait_for_text("ready"));
      s.settle();
      EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
    }
    int step_number = 0;
    for (const Step step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++step_number));
      switch (step) {
        case front:
          ASSERT_TRUE(shell.front());
          break;
        case back:
          ASSERT_TRUE(shell.back());
          break;
        case suspend:
          ASSERT_TRUE(shell.signal(SIGTSTP));
          break;
        case resume:
          ASSERT_TRUE(shell.signal(SIGCONT));
          break;
        case stopped:
          ASSERT_TRUE(shell.wait_stopped());
          EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
          break;
        case editor:
          ASSERT_TRUE(shell.set_settings(editor_mode(s.settings())));
          break;
      }
    }
    if (c.at_end == AtEnd::key_by_key) {
      EXPECT_TRUE(settings_become(s, key_by_key));
    }
    ASSERT_TRUE(s.wait_for_text("ready"));
    to_job.send({1});
    EXPECT_TRUE(s.wait_for_text("readyback"));
    const test_support::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
    if (c.at_end == AtEnd::editor_mode) {
      EXPECT_TRUE(in_editor_mode(s.settings()));
    } else {
      EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
    }
  }
}

// Output still in the buffer when SIGTSTP comes is on the screen while the
// program is stopped, and is not sent again when it goes on. The signal is
// sent once the child says that "pending" is in its buffer: sent on
// "ready" alone, it could come before.
TEST(ConsoleLifecycle, SuspendWritesPendingOutputOnce) {
  ReportPipe buffered;
  ReportPipe go;
  Session s = Session::function([&] {
    tavrel::console::CLRSCR();
    tavrel::console::write_text("ready");
    tavrel::console::flush();
    tavrel::console::write_text("pending");
    buffered.send({1});
    // A signal cuts a wait short.
    for (int i = 0; i < 20 && go.receive(1).empty(); ++i) {
    }
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  ASSERT_EQ(s.receive(buffered, 1), (std::vector<std::uint8_t>{1}));
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.wait_stopped());
  s.settle();
  EXPECT_EQ(s.row(1), "readypending");
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  s.signal(SIGCONT);
  go.send({1});
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
  EXPECT_EQ(s.row(1), "readypending");
}

// A program that has drawn nothing yet has no screen of its own to repaint
// after a resume: the user's screen stays as it was.
TEST(ConsoleLifecycle, ResumeBeforeAnyDrawingLeavesTheUsersScreen) {
  Session s = Session::raw_function([] {
    const char earlier[] = "the user's screen\r\n";
    if (write(1, earlier, sizeof earlier - 1) < 0) return 1;
    tavrel::console::start();
    tavrel::console::READKEY();
    tavrel::console::stop();
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("the user's screen"));
  ASSERT_TRUE(settings_become(s, key_by_key));
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.wait_stopped());
  s.signal(SIGCONT);
  ASSERT_TRUE(settings_become(s, key_by_key));
  s.settle();
  EXPECT_EQ(s.row(1), "the user's screen");
  s.type("k");
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
  EXPECT_EQ(s.row(1), "the user's screen");
}

// Every stop from outside resets the colours before the shell writes its
// "Stopped" line, the second (after fg) as the first.
TEST(ConsoleLifecycle, EveryStopResetsTheColours) {
  Session s = Session::function([] {
    tavrel::console::TEXTCOLOR(14);
    tavrel::console::TEXTBACKGROUND(1);
    tavrel::console::CLRSCR();
    tavrel::console::write_text("ready");
    tavrel::console::READKEY();
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.settle();
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    const std::size_t before = s.raw().size();
    s.signal(SIGTSTP);
    ASSERT_TRUE(s.wait_stopped());
    s.settle();
    const std::string since = s.raw().substr(before);
    const std::size_t reset = since.rfind("\x1b[0m");
    ASSERT_NE(reset, std::string::npos) << since;
    EXPECT_EQ(since.find('\x1b', reset + 1), std::string::npos) << since;
    s.signal(SIGCONT);
    ASSERT_TRUE(settings_become(s, key_by_key));
    s.settle();  // the repaint, in the program's colours again
  }
  s.type("k");
  EXPECT_TRUE(s.wait_exit().exited);
}

// What the program wrote with stdio just before it exits comes before the
// console's last reset, in the program's colours.
TEST(ConsoleLifecycle, StdioTextBeforeTheExitComesBeforeTheLastReset) {
  Session s = Session::raw_function([]() -> int {
    tavrel::console::start();
    tavrel::console::TEXTCOLOR(14);
    tavrel::console::CLRSCR();
    tavrel::console::write_text("drawn ");
    std::fputs("last words", stdout);  // held in stdout's buffer: no line end
    std::exit(0);
  });
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
  const std::string& raw = s.raw();
  const std::size_t words = raw.find("last words");
  ASSERT_NE(words, std::string::npos) << raw;
  EXPECT_LT(words, raw.rfind("\x1b[0m")) << raw;
  EXPECT_EQ(s.row(1), "drawn last words");
  EXPECT_EQ(s.cell(7, 1).fg, tavrel::console::kYellow);
}

// At the end the real cursor is where the program's cursor is, so that the
// shell's prompt comes there; no colour goes out before the reset.
TEST(ConsoleLifecycle, TheEndLeavesTheCursorWhereTheProgramHasIt) {
  struct Case {
    const char* name;
    bool end_of_input;
  };
  for (const Case c : {Case{"normal end", false}, Case{"end of input", true}}) {
    SCOPED_TRACE(c.name);
    Session s = Session::function([&] {
      tavrel::console::CLRSCR();
      tavrel::console::write_text("ready");
      tavrel::console::READKEY();
      tavrel::console::TEXTCOLOR(4);
      tavrel::console::GOTOXY(10, 5);
      if (c.end_of_input) tavrel::console::READKEY();
      return 0;
    });
    ASSERT_TRUE(s.wait_for_text("ready"));
    s.type("k");
    if (c.end_of_input) s.close_input();
    const test_support::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, c.end_of_input ? tavrel::console::kEndOfInputStatus : 0);
    EXPECT_EQ(s.cursor(), (test_support::Cursor{10, 5}));
    const std::string& raw = s.raw();
    const std::string tail = "\x1b[5;10H\x1b[0m";
    ASSERT_GE(raw.size(), tail.size());
    EXPECT_EQ(raw.substr(raw.size() - tail.size()), tail);
  }
}

TEST(ConsolePipe, PlainTextAndLineEndsOnly) {
  static ReportPipe probe;
  const test_support::PipedRun run = run_piped([] {
    tavrel::console::Options options;
    options.utf8 = 0;
    tavrel::console::start(options);
    tavrel::console::TEXTCOLOR(30);
    tavrel::console::TEXTBACKGROUND(1);
    tavrel::console::CLRSCR();
    tavrel::console::GOTOXY(5, 5);
    tavrel::console::write_text("abc");
    tavrel::console::CLREOL();
    tavrel::console::end_line();
    tavrel::console::write_int(std::numeric_limits<std::int32_t>::min());
    tavrel::console::write_char(' ');
    tavrel::console::write_int(0);
    tavrel::console::write_int(std::numeric_limits<std::int32_t>::max());
    tavrel::console::write_int(-7);
    tavrel::console::end_line();
    tavrel::console::write_text("\x01\xE9\x1b");
    probe.send({tavrel::console::WHEREX(), tavrel::console::WHEREY(),
                static_cast<std::uint8_t>(tavrel::console::window_columns()),
                static_cast<std::uint8_t>(tavrel::console::window_rows())});
    tavrel::console::READKEY();  // standard input is /dev/null: the end of input
    return 0;
  });
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, tavrel::console::kEndOfInputStatus);
  EXPECT_EQ(run.output, "abc\n-2147483648 02147483647-7\n?\xE9?");
  EXPECT_EQ(probe.receive(4), (std::vector<std::uint8_t>{4, 7, 80, 25}));
}

// 300 lines of 1000 bytes in plain text: 300300 bytes, far more than a pipe
// holds.
int write_many_lines() {
  tavrel::console::start();
  const std::string line(1000, 'x');
  for (int i = 0; i < 300; ++i) {
    tavrel::console::write_text(line);
    tavrel::console::end_line();
  }
  tavrel::console::stop();
  return 0;
}
constexpr std::size_t kManyLinesBytes = 300 * 1001;

// Output that fails (no reader left: EPIPE) is dropped and the program goes
// on, without dying of SIGPIPE.
TEST(ConsolePipe, OutputToAClosedPipeIsDroppedAndTheProgramGoesOn) {
  const test_support::PipedRun run = run_piped(write_many_lines, Reader::closed, 20s);
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(run.exited && run.status == 0) << run.signal;
}

// The same with the output on a socket whose reader has gone: EPIPE, which
// a socket raises SIGPIPE for as a pipe does.
TEST(ConsolePipe, OutputToASocketWithoutReaderIsDroppedAndTheProgramGoesOn) {
  test_support::PipedOptions options;
  options.reader = Reader::closed;
  options.output_socket = true;
  options.timeout = 10s;
  const test_support::PipedRun run = run_piped(write_many_lines, options);
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(run.exited && run.status == 0) << run.signal;
}

// A slow reader loses nothing: the output waits until the reader takes it,
// as any program's does, and one that never reads holds the program.
TEST(ConsolePipe, AReaderThatPausesGetsEveryByte) {
  const test_support::PipedRun run = run_piped(write_many_lines, Reader::pauses, 20s);
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(run.exited && run.status == 0) << run.signal;
  EXPECT_EQ(run.output.size(), kManyLinesBytes);
  EXPECT_EQ(run.output.find_first_not_of("x\n"), std::string::npos);
}

TEST(ConsolePipe, AReaderThatNeverReadsHoldsTheProgram) {
  const test_support::PipedRun run = run_piped(write_many_lines, Reader::never_reads, 2s);
  EXPECT_FALSE(run.finished);
}

}  // namespace
