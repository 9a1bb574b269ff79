// Ends that used to hang, crash or leave the terminal raw: an input that is
// closed or invalid at start, stop() from the program's own signal handler
// while the output does not move, a key wait after stop() when the first
// start had set hooks, and drawing after the console's exit-time stop.
#include "harness.hpp"
#include "probe.hpp"

#include <fcntl.h>
#include <poll.h>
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

using console_test::Probe;
using harness::Session;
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
    Probe probe;
    const console_test::PipedRun run = console_test::run_piped([&] {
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
  const std::string path = harness::built_program("quorvane");
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    close(0);
    harness::exec_program(path);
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
    Probe ready;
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
    const harness::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
    EXPECT_TRUE(s.wait_for_text("k|"));
    EXPECT_EQ(s.screen_text().find("hint"), std::string::npos);
    EXPECT_EQ(s.row(1), c.screen_only ? "k|" : "ak|");
    EXPECT_TRUE(harness::same_settings(s.settings(), s.initial_settings()));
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
    Session s = Session::program(harness::built_program("late_drawing"), {c.mode});
    ASSERT_TRUE(s.wait_for_text("ready"));
    s.type("k");
    const harness::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
    s.settle();
    EXPECT_EQ(s.row(3), c.row3);
    EXPECT_TRUE(harness::same_settings(s.settings(), s.initial_settings()));
    const std::string& raw = s.raw();
    const std::string reset = "\x1b[0m";
    ASSERT_GE(raw.size(), reset.size());
    EXPECT_EQ(raw.substr(raw.size() - reset.size()), reset);
  }
}

}  // namespace
