// Checks of the pty harness itself: what it reads back from the emulator,
// that it answers the terminal's queries, that keys and large pastes reach
// the child, and that every end of the child is reported and bounded.
#include "harness.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tavrel/console.hpp>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using test_support::Session;
using namespace std::chrono_literals;

// Puts the child's terminal in key-by-key mode without echo.
void raw_mode() {
  termios t{};
  tcgetattr(0, &t);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &t);
}

// One byte from standard input, or -1 when none comes within 3 s.
int read_byte() {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, 3000) != 1) return -1;
  unsigned char c = 0;
  return read(0, &c, 1) == 1 ? c : -1;
}

// Bytes typed and not yet read.
int pending_input() {
  int n = 0;
  return ioctl(0, FIONREAD, &n) == 0 ? n : 0;
}

void write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(1, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::uint32_t fnv1a(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

TEST(Harness, ReadsCharactersColoursBlinkAndCursor) {
  Session s =
      Session::program("/usr/bin/printf",
                       {"\\033[31;46mA\\033[0m\\033[95mB\\033[94;43mC\\033[0mD\\033[5mE\\033[0m"});
  ASSERT_TRUE(s.wait_for_text("ABCDE"));
  EXPECT_TRUE(s.wait_exit().exited);
  struct Case {
    int column;
    char32_t ch;
    int fg, bg;
    bool blink;
  };
  const Case cases[] = {
      {1, U'A', 4, 3, false},    // ANSI red on ANSI cyan
      {2, U'B', 13, -1, false},  // bright magenta on the default background
      {3, U'C', 9, 6, false},    // bright blue on brown: the bit swap for 8..15
      {4, U'D', -1, -1, false},  // defaults after SGR 0
      {5, U'E', -1, -1, true},   // blink
      {6, U' ', -1, -1, false},  // never written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(s.cell(c.column, 1), (test_support::ShownCell{c.ch, c.fg, c.bg, c.blink}));
  }
  EXPECT_EQ(s.cursor(), (test_support::Cursor{6, 1}));
  EXPECT_EQ(s.row(1), "ABCDE");
  EXPECT_EQ(s.row(2), "");
}

// The programs built here run through the emulator that
// QUORVANE_TEST_EMULATOR names, its words split on spaces; echo stands in
// for the emulator and shows the command line it was given. Other programs
// (the system's) run as they are.
TEST(Harness, BuiltProgramsRunThroughTheNamedEmulator) {
  const std::string menu = test_support::built_program("tavrel-menu");
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string shown;
  };
  const Case cases[] = {
      {menu, {"--version"}, "via " + menu + " --version"},
      {"/usr/bin/printf", {"%s-%s", "a", "b"}, "a-b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    Session s =
        Session::program(c.program, c.args, {200, 5}, {"QUORVANE_TEST_EMULATOR=  echo   -n via "});
    ASSERT_TRUE(s.wait_for_text(c.shown));
    const test_support::Exit end = s.wait_exit();
    EXPECT_TRUE(end.exited && end.status == 0);
    EXPECT_EQ(s.row(1), c.shown);
  }
}

// A shell script that executes runnable()'s path runs the built program
// through the emulator too, with the script's arguments.
TEST(Harness, RunnableProgramForShellScripts) {
  const std::string menu = test_support::built_program("tavrel-menu");
  const char* before = std::getenv("QUORVANE_TEST_EMULATOR");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("QUORVANE_TEST_EMULATOR", "echo -n it's", 1);
  const std::string wrapper = test_support::runnable(menu);
  if (before != nullptr) {
    ::setenv("QUORVANE_TEST_EMULATOR", saved.c_str(), 1);
  } else {
    ::unsetenv("QUORVANE_TEST_EMULATOR");
  }
  EXPECT_NE(wrapper, menu);
  Session s =
      Session::program("/bin/sh", {"-c", "exec \"$0\" \"$@\"", wrapper, "a b", "c"}, {200, 5});
  const std::string shown = "it's " + menu + " a b c";
  ASSERT_TRUE(s.wait_for_text(shown));
  EXPECT_EQ(s.row(1), shown);
}

// The wait factor: QUORVANE_TEST_TIME_SCALE multiplies every wait's time; a
// value that is no positive number counts as 1. Read once in a process, so
// each case is looked at in a child of its own, before any wait.
TEST(Harness, WaitFactorFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: not set
    long scaled_50ms;
  };
  const Case cases[] = {
      {nullptr, 50}, {"", 50},   {"3", 150},  {"0.5", 25}, {"2.5", 125},
      {"0", 50},     {"-2", 50}, {"abc", 50}, {"4x", 50},  {"1e9", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(not set)");
    const pid_t pid = fork();
    if (pid == 0) {
      if (c.value != nullptr) {
        ::setenv("QUORVANE_TEST_TIME_SCALE", c.value, 1);
      } else {
        ::unsetenv("QUORVANE_TEST_TIME_SCALE");
      }
      _exit(static_cast<int>(test_support::scaled(50ms).count()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.scaled_50ms);
  }
}

// Two multiplexers in one test each ask for the wrapper of the same program
// while the first starts it: asking again while it starts neither fails
// (a script being started cannot be opened for writing) nor keeps it from
// starting.
TEST(Harness, RunnableAskedAgainWhileItStarts) {
  const std::string menu = test_support::built_program("tavrel-menu");
  ::setenv("QUORVANE_TEST_EMULATOR", "true", 1);
  const std::string wrapper = test_support::runnable(menu);
  ASSERT_NE(wrapper, menu);
  const pid_t starter = fork();
  if (starter == 0) {
    int failed = 0;
    for (int i = 0; i < 300; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        execl(wrapper.c_str(), wrapper.c_str(), static_cast<char*>(nullptr));
        _exit(126);
      }
      int status = 0;
      if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
          WEXITSTATUS(status) != 0) {
        ++failed;
      }
    }
    _exit(failed > 0 ? 1 : 0);
  }
  ASSERT_GT(starter, 0);
  int status = 0;
  while (waitpid(starter, &status, WNOHANG) == 0) {
    EXPECT_EQ(test_support::runnable(menu), wrapper);
  }
  ::unsetenv("QUORVANE_TEST_EMULATOR");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a start of the wrapper failed";
}

// Without background colour erase, every way of blanking cells leaves them
// in the default background (a string among the sequences changes nothing),
// while text keeps the colour set.
TEST(Harness, EmulatorWithoutBackgroundColourErase) {
  Session s = Session::program("/usr/bin/printf",
                               {"\\033[44m\\033[2J\\033]0;title\\007"
                                "\\033[2;1HA\\033[K\\033[3;1HB\\033[5X\\033[5;1H\\033[LD"
                                "\\033[25;1H\\nC\\033[0m"},
                               {10, 25});
  s.without_background_colour_erase();
  ASSERT_TRUE(s.wait_for_text("C"));
  EXPECT_TRUE(s.wait_exit().exited);
  // Every row has moved up one with the line feed on the bottom row.
  struct Case {
    const char* what;
    int column, row;
    char32_t ch;
    int bg;
  };
  const Case cases[] = {
      {"CSI 2 J", 10, 10, U' ', -1}, {"text", 1, 1, U'A', 1},   {"CSI K", 2, 1, U' ', -1},
      {"text", 1, 2, U'B', 1},       {"CSI X", 2, 2, U' ', -1}, {"text", 1, 4, U'D', 1},
      {"CSI L", 2, 4, U' ', -1},     {"text", 1, 25, U'C', 1},  {"line feed", 2, 25, U' ', -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(s.cell(c.column, c.row).ch, c.ch) << c.column << ',' << c.row;
    EXPECT_EQ(s.cell(c.column, c.row).bg, c.bg) << c.column << ',' << c.row;
  }
}

TEST(Harness, FunctionRunsBetweenConsoleStartAndStop) {
  Session s = Session::function([] {
    tavrel::console::write_text("\xE9t\xE9");  // shown as UTF-8: the child has LANG=C.UTF-8
    tavrel::console::READKEY();
    return 5;
  });
  ASSERT_TRUE(s.wait_for_text("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(s.settings().c_lflag & ECHO, 0u);  // started: no echo
  s.type("\r");
  EXPECT_EQ(s.wait_exit().status, 5);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));  // stopped
}

TEST(Harness, AnswersTheCursorPositionQuery) {
  Session s = Session::raw_function([] {
    raw_mode();
    write_all("abc\x1b[6n");
    std::string answer;
    for (int c = read_byte(); c >= 0; c = read_byte()) {
      answer += static_cast<char>(c);
      if (c == 'R') break;
    }
    write_all(answer == "\x1b[1;4R" ? " well-formed" : " bad answer");
    return 0;
  });
  EXPECT_TRUE(s.wait_for_text("abc well-formed"));
  EXPECT_EQ(s.wait_exit().status, 0);
}

TEST(Harness, TypedKeysReachTheChild) {
  Session s = Session::raw_function([] {
    raw_mode();
    write_all("ready\r\n");
    for (int c = read_byte(); c >= 0 && c != 'q'; c = read_byte()) {
      write_all("<" + std::to_string(c) + ">");
    }
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  termios now = s.settings();
  EXPECT_FALSE(test_support::same_settings(now, s.initial_settings()));
  EXPECT_EQ(now.c_lflag & ECHO, 0u);
  EXPECT_NE(s.initial_settings().c_lflag & ECHO, 0u);

  s.type_keys({"a", "\x1b[A", "\x03"});
  s.type("\xE9q");
  EXPECT_TRUE(s.wait_for_text("<97><27><91><65><3><233>"));
  EXPECT_EQ(s.wait_exit().status, 0);
}

TEST(Harness, ReportsHowTheChildEnded) {
  struct Case {
    const char* name;
    Session (*start)();
    int signal_to_send;
    test_support::Exit expected;
  };
  const Case cases[] = {
      {"program status",
       [] {
         return Session::program("/bin/sh", {"-c", "exit 3"});
       },
       0,
       {true, 3, false, 0}},
      {"function result",
       [] { return Session::raw_function([] { return 7; }); },
       0,
       {true, 7, false, 0}},
      {"killed from outside",
       [] {
         return Session::raw_function([] {
           write_all("waiting");
           pause();
           return 0;
         });
       },
       SIGTERM,
       {false, -1, true, SIGTERM}},
      {"own signal",
       [] {
         return Session::raw_function([] {
           raise(SIGABRT);
           return 0;
         });
       },
       0,
       {false, -1, true, SIGABRT}},
      {"missing program",
       [] { return Session::program("/nonexistent/program"); },
       0,
       {true, 127, false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = c.start();
    if (c.signal_to_send != 0) {
      ASSERT_TRUE(s.wait_for_text("waiting"));
      s.signal(c.signal_to_send);
    }
    test_support::Exit e = s.wait_exit();
    EXPECT_EQ(e.exited, c.expected.exited);
    EXPECT_EQ(e.status, c.expected.status);
    EXPECT_EQ(e.signalled, c.expected.signalled);
    EXPECT_EQ(e.signal, c.expected.signal);
  }
}

TEST(Harness, JobControlSignalsStopAndContinueTheChild) {
  // As under a shell: a lone session leader would have SIGTSTP discarded.
  Session s = Session::raw_function([] {
    raw_mode();
    write_all("ready");
    int c = read_byte();
    while (c < 0 && errno == EINTR) c = read_byte();
    write_all(c == 'x' ? " resumed" : " no key");
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.signal(SIGTSTP);
  EXPECT_TRUE(s.wait_stopped());
  s.signal(SIGCONT);
  s.type("x");
  EXPECT_TRUE(s.wait_for_text("ready resumed"));
  EXPECT_EQ(s.wait_exit().status, 0);
}

TEST(Harness, LargePasteArrivesWholeWhileTheChildEchoes) {
  // The child echoes (line mode) and also writes each piece back four
  // times: far more output than the pty buffers, so the harness must read
  // while it writes or both sides block.
  std::string paste;
  for (int line = 0; line < 200; ++line) {
    for (int i = 0; i < 99; ++i) paste += static_cast<char>('a' + (line + i) % 26);
    paste += '\n';
  }
  ASSERT_EQ(paste.size(), 20000u);
  Session s = Session::raw_function([size = paste.size()] {
    std::string got;
    char buf[512];
    while (got.size() < size) {
      pollfd p{0, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      for (int i = 0; i < 4; ++i) write_all(std::string(buf, static_cast<size_t>(n)));
    }
    write_all("\nreceived " + std::to_string(got.size()) + " hash " + std::to_string(fnv1a(got)));
    return 0;
  });
  s.type(paste);
  EXPECT_TRUE(s.wait_for_text("received 20000 hash " + std::to_string(fnv1a(paste)), 10s));
  EXPECT_EQ(s.wait_exit().status, 0);
}

TEST(Harness, ClosingTheKeyboardEndsInput) {
  // In line mode and in key-by-key mode alike: what was typed (without
  // Enter) is read, then end of input, and the screen stays readable.
  for (bool key_by_key : {false, true}) {
    SCOPED_TRACE(key_by_key ? "key by key" : "line mode");
    Session s = Session::raw_function([key_by_key] {
      if (key_by_key) raw_mode();
      write_all("ready\r\n");
      if (key_by_key) {
        // Leave the keys unread until the keyboard is closed, so that the
        // change of mode must keep them.
        for (int i = 0; i < 300 && pending_input() < 2; ++i) usleep(10000);
        termios t{};
        for (int i = 0; i < 300 && tcgetattr(0, &t) == 0 && (t.c_lflag & ICANON) == 0; ++i) {
          usleep(10000);
        }
      }
      std::string got;
      for (int b = read_byte(); b > 0; b = read_byte()) got += static_cast<char>(b);
      write_all("end of input after " + got);
      return 0;
    });
    ASSERT_TRUE(s.wait_for_text("ready"));
    s.type("12");
    s.close_input();
    EXPECT_TRUE(s.wait_for_text("end of input after 12"));
    EXPECT_EQ(s.wait_exit().status, 0);
  }
}

TEST(Harness, WaitsAreBoundedAndFailWithTheScreen) {
  Session s = Session::raw_function([] {
    write_all("nothing else");
    pause();
    return 0;
  });
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    EXPECT_FALSE(s.wait_for_text("never", 200ms));
    EXPECT_FALSE(s.wait_exit(100ms).exited);
  }
  ASSERT_EQ(failures.size(), 2);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("nothing else"),
            std::string::npos);
  EXPECT_NE(std::string(failures.GetTestPartResult(1).message()).find("did not end"),
            std::string::npos);
}

TEST(Harness, ClosingTheSessionKillsTheChild) {
  pid_t pid = 0;
  {
    Session s = Session::program("/bin/sleep", {"60"});
    pid = s.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, 0), 0);
  }
  EXPECT_NE(kill(pid, 0), 0);  // killed and reaped: the pid is gone
}

}  // namespace
