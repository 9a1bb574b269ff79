// Ends that used to hang, crash or leave the terminal raw: an input that is
// closed or invalid at start, stop() from the program's own signal handler
// while the output does not move, stop() on a terminal with a little room
// left, a stack overflow, a key wait after stop() when the first start had
// set hooks, and drawing after the console's exit-time stop.
#include "harness.hpp"
#include "support/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::no_core_files;
using test_support::ReportPipe;
using test_support::Session;
using namespace std::chrono_literals;

// Waits for pid at most timeout; kills it if it has not ended.
struct Ended {
  bool finished = false;
  bool exited = false;
  int status = -1;
};
Ended wait_for(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return {true, WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    poll(nullptr, 0, 10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return {};
}

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// An input that is closed, or a descriptor that was never opened, is the
// end of input at the first key wait: status 74 through the default end,
// and the console's own pipe does not take the free standard descriptor.
TEST(ConsoleEnds, AnInputClosedOrInvalidAtStartIsTheEndOfInput) {
  struct Case {
    const char* name;
    bool close_stdin;
    bool close_stderr;
    int in_fd;
  };
  const Case cases[] = {
      {"standard input closed", true, false, 0},
      {"standard input and standard error closed", true, true, 0},
      {"an input descriptor that was never opened", false, false, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportPipe probe;
    const test_support::PipedRun run = test_support::run_piped([&] {
      if (c.close_stdin) close(0);
      if (c.close_stderr) close(2);
      tavrel::console::Options options;
      options.in_fd = c.in_fd;
      tavrel::console::start(options);
      tavrel::console::write_text("x");
      const bool zero_as_before = is_open(0) == !c.close_stdin;
      const bool two_as_before = is_open(2) == !c.close_stderr;
      probe.send({static_cast<std::uint8_t>(zero_as_before && two_as_before)});
      tavrel::console::READKEY();
      return 0;
    });
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, tavrel::console::kEndOfInputStatus);
    EXPECT_EQ(run.output, "x");
    EXPECT_EQ(probe.receive(1), (std::vector<std::uint8_t>{1}));
  }
}

TEST(ConsoleEnds, TheGameWithItsInputClosedEnds) {
  const std::string path = test_support::built_program("quorvane");
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    close(0);
    test_support::exec_program(path);
    _exit(127);
  }
  const Ended end = wait_for(pid, 5s);
  EXPECT_TRUE(end.finished);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, tavrel::console::kEndOfInputStatus);
}

constexpr int kHandlerStatus = 7;

extern "C" void stop_and_leave(int) {
  tavrel::console::stop();
  _exit(kHandlerStatus);
}

// The program's own SIGTERM handler calls stop() while its output is a pipe
// that is full and never read: stop() gives up on the output in bounded
// time and gives the terminal back, whether the main flow was blocked
// inside a console write or was between operations with a Batch pending.
TEST(ConsoleEnds, StopInTheProgramsOwnHandlerWithTheOutputStalled) {
  struct Case {
    const char* name;
    bool blocked_in_a_write;
  };
  for (const Case c : {Case{"blocked in a console write", true},
                       Case{"between operations, a Batch pending", false}}) {
    SCOPED_TRACE(c.name);
    ReportPipe ready;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 1);
      close(fds[1]);
      dup2(open("/dev/null", O_RDONLY), 0);
      struct sigaction action {};
      action.sa_handler = stop_and_leave;
      sigemptyset(&action.sa_mask);
      sigaction(SIGTERM, &action, nullptr);
      tavrel::console::Options options;
      options.mode = tavrel::console::Mode::terminal;
      tavrel::console::start(options);
      if (c.blocked_in_a_write) {
        ready.send({1});
        const std::string line(1000, 'x');
        for (;;) tavrel::console::write_text(line);
      }
      // The program fills the pipe itself, then gathers console output.
      const int flags = fcntl(1, F_GETFL);
      fcntl(1, F_SETFL, flags | O_NONBLOCK);
      const std::string block(4096, 'y');
      while (write(1, block.data(), block.size()) > 0) {
      }
      fcntl(1, F_SETFL, flags);
      tavrel::console::Batch batch;
      tavrel::console::TEXTCOLOR(4);
      tavrel::console::write_text("pending");
      ready.send({1});
      for (;;) pause();
    }
    close(fds[1]);
    ASSERT_EQ(ready.receive(1), (std::vector<std::uint8_t>{1}));
    std::this_thread::sleep_for(300ms);  // the pipe fills, the writer blocks
    kill(pid, SIGTERM);
    const Ended end = wait_for(pid, 5s);
    close(fds[0]);
    EXPECT_TRUE(end.finished);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, kHandlerStatus);
  }
}

// A pty whose output side is filled, then given back a little room by
// reading `freed` bytes on the master side: a few KiB at most, in the
// kernel's buffer steps, so that poll() tells POLLOUT while a write of
// more than that room would wait for a reader that never comes.
struct NearlyFullPty {
  int master = -1;
  int slave = -1;
  termios before{};
};
NearlyFullPty nearly_full_pty(std::size_t freed) {
  NearlyFullPty pty;
  std::string error;
  if (!test_support::open_pty({80, 25}, true, pty.master, pty.slave, error)) {
    ADD_FAILURE() << error;
    return pty;
  }
  tcgetattr(pty.slave, &pty.before);
  const int fill = open(ptsname(pty.master), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  EXPECT_GE(fill, 0);
  const std::string block(4096, 'f');
  // Big writes, then single bytes, until nothing more goes in; the kernel
  // moves what was written along meanwhile, so until a poll says full.
  for (int round = 0; round < 50; ++round) {
    for (const std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
      while (write(fill, block.data(), size) > 0) {
      }
    }
    pollfd p{fill, POLLOUT, 0};
    if (poll(&p, 1, 20) == 0) break;
  }
  std::string taken(freed, '\0');
  std::size_t got = 0;
  while (got < freed) {
    const ssize_t n = read(pty.master, taken.data() + got, freed - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The room shows once the kernel has moved the bytes along, which wakes
  // no poll: asked again until it does.
  bool room = false;
  for (int i = 0; i < 500 && !room; ++i) {
    pollfd p{fill, POLLOUT, 0};
    room = poll(&p, 1, 10) == 1;
  }
  EXPECT_TRUE(room) << "no room after reading " << freed << " bytes";
  close(fill);
  return pty;
}

// The ends a program gives the console with its output inside a Batch.
enum class EndWay { stop_in_batch, exit_in_batch, own_handler };

extern "C" void stop_and_exit_zero(int) {
  tavrel::console::stop();
  _exit(0);
}

// stop() inside a Batch of 8000 bytes on a terminal that has room for
// less: called by the program, by the exit-time stop, or by the program's
// own SIGTERM handler. A write of more than the room left would wait for
// ever although poll() says the terminal takes output: stop() returns within
// its time, and the terminal has its settings back.
TEST(ConsoleEnds, StopOnATerminalWithALittleRoomReturns) {
  struct Way {
    const char* name;
    EndWay way;
  };
  const Way ways[] = {{"stop() in a Batch", EndWay::stop_in_batch},
                      {"exit() in a Batch", EndWay::exit_in_batch},
                      {"the program's SIGTERM handler", EndWay::own_handler}};
  for (const Way& w : ways) {
    for (const std::size_t freed : {1UL, 100UL, 1000UL, 3000UL}) {
      SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(freed) + " bytes read");
      NearlyFullPty pty = nearly_full_pty(freed);
      ASSERT_GE(pty.slave, 0);
      ReportPipe ready;
      const pid_t pid = fork();
      if (pid == 0) {
        close(pty.master);
        dup2(pty.slave, 1);
        close(pty.slave);
        dup2(open("/dev/null", O_RDONLY), 0);
        struct sigaction action {};
        action.sa_handler = stop_and_exit_zero;
        sigemptyset(&action.sa_mask);
        if (w.way == EndWay::own_handler) sigaction(SIGTERM, &action, nullptr);
        tavrel::console::Options options;
        options.mode = tavrel::console::Mode::terminal;
        tavrel::console::start(options);
        tavrel::console::Batch batch;
        tavrel::console::TEXTCOLOR(4);
        tavrel::console::write_text(std::string(8000, 'x'));
        if (w.way == EndWay::stop_in_batch) {
          tavrel::console::stop();
          _exit(0);
        }
        if (w.way == EndWay::exit_in_batch) std::exit(0);
        ready.send({1});
        for (;;) pause();
      }
      if (w.way == EndWay::own_handler) {
        ASSERT_EQ(ready.receive(1), (std::vector<std::uint8_t>{1}));
        kill(pid, SIGTERM);
      }
      const Ended end = wait_for(pid, 5s);
      EXPECT_TRUE(end.finished) << "stop() did not return";
      EXPECT_TRUE(end.exited && end.status == 0) << end.status;
      termios after{};
      tcgetattr(pty.slave, &after);
      EXPECT_TRUE(test_support::same_settings(after, pty.before));
      close(pty.slave);
      close(pty.master);
    }
  }
}

// A program whose stack overflows while the console runs: the fault
// handler runs on an alternate stack (the console's, or the program's own
// when it set one, which the console keeps), gives the terminal back and
// the program dies of SIGSEGV.
TEST(ConsoleEnds, AStackOverflowGivesTheTerminalBack) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* ready;
  };
  const Case cases[] = {{"no stack of the program's", {}, "ready"},
                        {"the program's own stack", {"own-stack"}, "ready kept"}};
  no_core_files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // AddressSanitizer's own handler would take the fault otherwise.
    Session s = Session::program(test_support::built_program("overflow"), c.args, {80, 25},
                                 {"ASAN_OPTIONS=handle_segv=0"});
    ASSERT_TRUE(s.wait_for_text(c.ready));
    s.settle();
    s.type("k");
    const test_support::Exit exit = s.wait_exit(20s);
    EXPECT_TRUE(exit.signalled && exit.signal == SIGSEGV) << exit.status << " " << exit.signal;
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
    const std::string& raw = s.raw();
    EXPECT_TRUE(raw.ends_with("\x1b[0m\r\n"))
        << raw.substr(raw.size() - std::min<std::size_t>(raw.size(), 20));
  }
}

// The console's alternate signal stack is there only while it runs and
// only where the program set none; a stack of the program's stays as it is.
TEST(ConsoleEnds, TheSignalStackIsTheConsolesOnlyWhereTheProgramSetNone) {
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "the program's own stack" : "none");
    ReportPipe probe;
    Session s = Session::raw_function([&]() -> int {
      static char program_stack[64 * 1024];
      stack_t set{};
      set.ss_flags = SS_DISABLE;
      if (own) {
        set.ss_sp = program_stack;
        set.ss_size = sizeof program_stack;
        set.ss_flags = 0;
      }
      sigaltstack(&set, nullptr);
      stack_t running{};
      stack_t stopped{};
      tavrel::console::start();
      sigaltstack(nullptr, &running);
      tavrel::console::stop();
      sigaltstack(nullptr, &stopped);
      const bool running_ok = own ? running.ss_sp == program_stack
                                  : (running.ss_flags & SS_DISABLE) == 0 && running.ss_size > 0;
      const bool stopped_ok = own ? stopped.ss_sp == program_stack && stopped.ss_flags == 0
                                  : (stopped.ss_flags & SS_DISABLE) != 0;
      probe.send({static_cast<std::uint8_t>(running_ok), static_cast<std::uint8_t>(stopped_ok)});
      return 0;
    });
    EXPECT_EQ(s.receive(probe, 2), (std::vector<std::uint8_t>{1, 1}));
    EXPECT_TRUE(s.wait_exit().exited);
  }
}

// Set by the first start: a hook that draws and a filter that turns every
// key into "z". Neither may outlive stop().
void hint() {
  tavrel::console::write_text("[hint]");
}
tavrel::console::KeyCodes into_z(std::uint8_t, std::uint8_t) {
  tavrel::console::KeyCodes out;
  out.count = 1;
  out.codes[0] = 'z';
  return out;
}

// Every key wait after stop() starts the console again with the default
// options, whatever the first start set: no hook, no filter, no crash; also
// after a first start on the remembered screen alone.
TEST(ConsoleEnds, KeyWaitsAfterStopStartWithTheDefaultOptions) {
  enum class Wait { readkey, timed, keypressed_then_readkey };
  struct Case {
    const char* name;
    Wait wait;
    bool screen_only;
  };
  const Case cases[] = {
      {"READKEY", Wait::readkey, false},
      {"READKEY_TIMED", Wait::timed, false},
      {"KEYPRESSED, then READKEY", Wait::keypressed_then_readkey, false},
      {"READKEY after a start on the screen alone", Wait::readkey, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Session::raw_function([&]() -> int {
      tavrel::console::Options options;
      options.before_key_wait = hint;
      options.key_filter = into_z;
      options.screen_only = c.screen_only;
      tavrel::console::start(options);
      tavrel::console::CLRSCR();
      tavrel::console::write_text("a");
      tavrel::console::stop();
      int code = 0;
      switch (c.wait) {
        case Wait::readkey:
          code = tavrel::console::READKEY();
          break;
        case Wait::timed:
          code = tavrel::console::READKEY_TIMED(5000);
          break;
        case Wait::keypressed_then_readkey:
          for (int i = 0; i < 500 && !tavrel::console::KEYPRESSED(); ++i) {
            tavrel::console::DELAY(10);
          }
          code = tavrel::console::READKEY();
          break;
      }
      tavrel::console::write_char(static_cast<std::uint8_t>(code));
      tavrel::console::write_text("|");
      tavrel::console::stop();
      return 0;
    });
    // The restarted console asks where the cursor is: wait for it to be
    // running before the key.
    s.settle(100ms);
    s.type("k");
    const test_support::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
    EXPECT_TRUE(s.wait_for_text("k|"));
    EXPECT_EQ(s.screen_text().find("hint"), std::string::npos);
    EXPECT_EQ(s.row(1), c.screen_only ? "k|" : "ak|");
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  }
}

// Drawing after the console's exit-time stop (a static guard's destructor,
// an atexit handler registered before the console's first operation, or
// both, one after the other) starts the console again, and that start is
// stopped too: the shell gets its settings back and the drawing is shown.
TEST(ConsoleEnds, DrawingAfterTheExitTimeStopGivesTheTerminalBack) {
  struct Case {
    const char* mode;
    const char* row3;
  };
  const Case cases[] = {
      {"destructor", "guard"},
      {"atexit", "         late"},
      {"both", "guard    late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Session s = Session::program(test_support::built_program("late_drawing"), {c.mode});
    ASSERT_TRUE(s.wait_for_text("ready"));
    s.type("k");
    const test_support::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
    s.settle();
    EXPECT_EQ(s.row(3), c.row3);
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
    const std::string& raw = s.raw();
    const std::string reset = "\x1b[0m";
    ASSERT_GE(raw.size(), reset.size());
    EXPECT_EQ(raw.substr(raw.size() - reset.size()), reset);
  }
}

}  // namespace
