// READKEY on a pseudo-terminal: decoded keys in the order typed, whether
// they come in one read or one by one, the lone Escape after its short wait,
// and keys typed before the start kept in order around the terminal's answer
// to the cursor position query, which is never given out as keys and never
// asked when standard input is no terminal.
#include "harness.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::ReportPipe;
using test_support::Session;
using test_support::Size;
using namespace std::chrono_literals;

// Reads keys until 'q' and reports every code, 'q' included.
std::vector<std::uint8_t> read_until_q() {
  std::vector<std::uint8_t> codes;
  std::uint8_t code = 0;
  do {
    code = tavrel::console::READKEY();
    codes.push_back(code);
  } while (code != 'q' && codes.size() < 64);
  return codes;
}

TEST(ConsoleKeys, DecodedInTheOrderTyped) {
  // The pty's locale is UTF-8: an e acute and a euro sign split byte by
  // byte are still one key each (0xE9 and "?").
  const std::vector<std::string> keys = {
      "a", "\x1b[A", "b", "\xc3\xa9", "\r\n", "\x7f", "\x1b[1;5D", "\xe2\x82\xac", "q"};
  const std::vector<std::uint8_t> expected = {97, 0, 72, 98, 0xE9, 13, 8, 0, 115, '?', 'q'};
  enum class Typing { one_read, key_by_key, bytes_apart };
  struct Case {
    const char* name;
    Typing typing;
  };
  // Bytes apart: each key's bytes come 8 ms from each other, as over ssh or
  // tmux, and an arrow is still one key. The lone-Escape wait is longer than
  // that; a run in which the machine's load stretched a pause towards it
  // proves nothing and is made again.
  constexpr auto kPause = 8ms;
  constexpr auto kStretched = 20ms;
  for (const Case c :
       {Case{"in one read", Typing::one_read}, Case{"key by key", Typing::key_by_key},
        Case{"each key's bytes apart", Typing::bytes_apart}}) {
    SCOPED_TRACE(c.name);
    for (int attempt = 1;; ++attempt) {
      ReportPipe probe;
      Session s = Session::function([&] {
        tavrel::console::CLRSCR();
        tavrel::console::write_text("ready");
        probe.send(read_until_q());
        return 0;
      });
      ASSERT_TRUE(s.wait_for_text("ready"));
      std::chrono::milliseconds longest{0};
      if (c.typing == Typing::key_by_key) {
        s.type_keys(keys, 40ms);
      } else if (c.typing == Typing::bytes_apart) {
        for (const auto& k : keys) {
          // CR LF is one Enter only in one read (below); the rest split.
          if (k == "\r\n") {
            s.type(k);
          } else {
            longest = std::max(longest, s.type_split(k, kPause));
          }
          s.settle(40ms);
        }
      } else {
        std::string all;
        for (const auto& k : keys) all += k;
        s.type(all);
      }
      ASSERT_TRUE(s.wait_exit().exited);
      const std::vector<std::uint8_t> got = probe.receive(expected.size());
      if (longest >= kStretched && got != expected && attempt < 5) continue;
      EXPECT_EQ(got, expected) << "longest pause " << longest.count() << " ms";
      break;
    }
  }
}

// An arrow whose bytes a slow link (ssh, a multiplexer) hands over 40 or
// 90 ms apart still arrives as the arrow: the lone-Escape pause is 100 ms
// by default. ESCDELAY, or the option over it, sets the pause otherwise:
// at 10 ms the same Escape 40 ms before its rest is a lone Escape, and the
// rest comes as the keys typed.
TEST(ConsoleKeys, AnArrowSplitByASlowLinkIsStillTheArrow) {
  struct Case {
    const char* name;
    std::chrono::milliseconds pause;
    std::vector<std::string> env;
    int option_ms;  // Options::escape_delay_ms
    std::vector<std::uint8_t> expected;
  };
  const std::vector<std::uint8_t> down = {0, tavrel::console::kScanDown, 'q'};
  const std::vector<std::uint8_t> escape_then_text = {27, '[', 'B', 'q'};
  const Case cases[] = {
      {"40 ms apart", 40ms, {}, -1, down},
      {"90 ms apart", 90ms, {}, -1, down},
      {"40 ms apart, ESCDELAY=10", 40ms, {"ESCDELAY=10"}, -1, escape_then_text},
      {"40 ms apart, ESCDELAY=1000 and the option at 10",
       40ms,
       {"ESCDELAY=1000"},
       10,
       escape_then_text},
      {"90 ms apart, ESCDELAY not a number", 90ms, {"ESCDELAY=10ms"}, -1, down},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool longer_than_pause = c.expected == down;
    for (int attempt = 1;; ++attempt) {
      ReportPipe probe;
      Session s = Session::raw_function(
          [&] {
            tavrel::console::Options options;
            options.escape_delay_ms = c.option_ms;
            tavrel::console::start(options);
            tavrel::console::CLRSCR();
            tavrel::console::write_text("ready");
            probe.send(read_until_q());
            tavrel::console::stop();
            return 0;
          },
          {}, c.env);
      ASSERT_TRUE(s.wait_for_text("ready"));
      s.settle();
      const std::chrono::milliseconds longest = s.type_split("\x1b[B", c.pause);
      s.settle(150ms);
      s.type("q");
      ASSERT_TRUE(s.wait_exit().exited);
      const std::vector<std::uint8_t> got = probe.receive(c.expected.size());
      // A machine so loaded that it stretched a pause to the default's 100
      // ms proves nothing: the run is made again.
      if (longer_than_pause && longest >= 95ms && got != c.expected && attempt < 5) continue;
      EXPECT_EQ(got, c.expected) << "longest pause " << longest.count() << " ms";
      break;
    }
  }
}

// CR LF is one Enter only when the two come together; an LF typed later
// (Ctrl+J after Enter) is an Enter of its own. Each piece is typed once the
// program has taken the one before.
TEST(ConsoleKeys, CrLfIsOneEnterOnlyWhenTheyComeTogether) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::uint8_t> codes;
  };
  const Case cases[] = {
      {"CR LF together", {"\r\n"}, {13}},
      {"CR, then LF later", {"\r", "\n"}, {13, 13}},
      {"CR, then CR LF later", {"\r", "\r\n"}, {13, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportPipe probe;
    Session s = Session::function([&] {
      tavrel::console::CLRSCR();
      tavrel::console::write_text("ready");
      for (int i = 0; i < 64; ++i) {
        const std::uint8_t code = tavrel::console::READKEY();
        probe.send({code});
        if (code == 'q') break;
        tavrel::console::write_char('.');
      }
      return 0;
    });
    ASSERT_TRUE(s.wait_for_text("ready"));
    std::string shown = "ready";
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      s.type(c.pieces[i]);
      if (i + 1 < c.pieces.size()) {
        shown += '.';
        ASSERT_TRUE(s.wait_for_text(shown));
      }
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit().exited);
    std::vector<std::uint8_t> expected = c.codes;
    expected.push_back('q');
    EXPECT_EQ(probe.receive(expected.size()), expected);
  }
}

TEST(ConsoleKeys, LoneEscapeAfterAShortWait) {
  ReportPipe probe;
  Session s = Session::function([&] {
    tavrel::console::CLRSCR();
    tavrel::console::write_text("ready");
    probe.send({tavrel::console::READKEY()});
    probe.send({tavrel::console::READKEY()});
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.type("\x1b");
  s.settle();
  // Nothing follows the ESC, and it still comes out alone.
  EXPECT_EQ(probe.receive(1), (std::vector<std::uint8_t>{27}));
  s.type("x");
  ASSERT_TRUE(s.wait_exit().exited);
  EXPECT_EQ(probe.receive(1), (std::vector<std::uint8_t>{'x'}));
}

TEST(ConsoleKeys, TypedAheadKeysSurviveTheStartAndThePositionQuery) {
  ReportPipe go;
  ReportPipe probe;
  Session s = Session::raw_function(
      [&] {
        const char place[] = "\x1b[3;5Hready";
        if (write(1, place, sizeof place - 1) < 0) return 2;
        go.receive(1);  // the keys are typed by now
        tavrel::console::start();
        tavrel::console::write_text("here");  // no clear yet: the start position is asked
        probe.send({tavrel::console::WHEREX(), tavrel::console::WHEREY()});
        probe.send(read_until_q());
        tavrel::console::stop();
        return 0;
      },
      Size{40, 6});
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.type("xy\x1b[Az");
  go.send({1});
  ASSERT_TRUE(s.wait_for_text("here"));
  s.settle();
  s.type("q");
  ASSERT_TRUE(s.wait_exit().exited);
  // "ready" took columns 5..9 of row 3; the echo of the keys typed before
  // the start may or may not follow it, so the model is held against the
  // real cursor, which nothing moved after "here".
  const std::vector<std::uint8_t> model = probe.receive(2);
  ASSERT_EQ(model.size(), 2U);
  EXPECT_EQ((test_support::Cursor{model[0], model[1]}), s.cursor());
  EXPECT_EQ(model[1], 3);
  EXPECT_GE(model[0], 14);
  EXPECT_EQ(probe.receive(6), (std::vector<std::uint8_t>{'x', 'y', 0, 72, 'z', 'q'}));
}

// With standard input no terminal, nothing would read the terminal's answer
// to a position query: it would land in the user's shell. So the console
// never asks, and takes the start as 1, 1.
TEST(ConsoleKeys, NoPositionQueryWhenInputIsNoTerminal) {
  enum class Input { dev_null, pipe };
  for (const Input input : {Input::dev_null, Input::pipe}) {
    SCOPED_TRACE(input == Input::dev_null ? "input /dev/null" : "input a pipe");
    ReportPipe probe;
    Session s = Session::raw_function([&] {
      int keys[2] = {-1, -1};
      if (input == Input::pipe) {
        if (pipe(keys) != 0) return 2;
        dup2(keys[0], 0);
      } else {
        dup2(open("/dev/null", O_RDONLY), 0);
      }
      tavrel::console::start();
      tavrel::console::write_text("here");  // no clear: the start position is needed
      probe.send({tavrel::console::WHEREX(), tavrel::console::WHEREY()});
      tavrel::console::stop();
      return 0;
    });
    ASSERT_TRUE(s.wait_exit().exited);
    EXPECT_EQ(s.raw().find("\x1b[6n"), std::string::npos) << s.raw();
    EXPECT_EQ(s.row(1), "here");
    EXPECT_EQ(probe.receive(2), (std::vector<std::uint8_t>{5, 1}));
  }
}

TEST(ConsoleKeys, PipeInputInOrderThenItsEnd) {
  // No poll before the read on a pipe: typed-ahead keys, a lone ESC at the
  // very end, then the end of input.
  ReportPipe probe;
  const test_support::PipedRun run = test_support::run_piped(
      [&]() -> int {
        for (;;) probe.send({tavrel::console::READKEY()});
      },
      test_support::Reader::reads, std::chrono::seconds(10), "a\x1b[Ab\x7f\x1b");
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, tavrel::console::kEndOfInputStatus);
  EXPECT_EQ(probe.receive(6), (std::vector<std::uint8_t>{97, 0, 72, 98, 8, 27}));
}

TEST(ConsoleKeys, PipeReadWaitsThroughASignalAndNonBlockingInput) {
  // The key comes from a helper after a SIGCONT has interrupted the wait;
  // input made non-blocking elsewhere is waited for, not taken as ended.
  for (const bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "non-blocking input" : "blocking input");
    ReportPipe probe;
    const test_support::PipedRun run = test_support::run_piped([&] {
      int keys[2];
      if (pipe(keys) != 0) return 2;
      if (nonblocking) fcntl(keys[0], F_SETFL, fcntl(keys[0], F_GETFL) | O_NONBLOCK);
      const pid_t waiter = getpid();
      if (fork() == 0) {
        close(keys[0]);
        usleep(50000);
        kill(waiter, SIGCONT);
        usleep(50000);
        if (write(keys[1], "k", 1) != 1) _exit(1);
        _exit(0);
      }
      close(keys[1]);
      tavrel::console::Options options;
      options.in_fd = keys[0];
      tavrel::console::start(options);
      probe.send({tavrel::console::READKEY()});
      tavrel::console::READKEY();  // the helper has ended: the end of input
      return 0;
    });
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, tavrel::console::kEndOfInputStatus);
    EXPECT_EQ(probe.receive(1), (std::vector<std::uint8_t>{'k'}));
  }
}

}  // namespace
