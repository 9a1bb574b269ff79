// Keys without blocking on a pseudo-terminal: KEYPRESSED and READKEY_TIMED
// give the same codes as READKEY for keys typed ahead (already in the
// console's queue), for escape sequences whose bytes come apart, and up to
// the end of input; a timed wait shorter than the lone-Escape pause does not
// cut a sequence in two; a wait of 0 ms still reads the input, and a
// negative time waits no more; the key filter decides what counts as a
// waiting key; DELAY keeps the screen current.
#include "harness.hpp"
#include "support/typing.hpp"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::ReportPipe;
using test_support::Session;
using test_support::type_after_mark;
using test_support::Typing;
using namespace std::chrono_literals;
using namespace test_support::keys;

// How the child waits for each key.
enum class Wait {
  polled,       // KEYPRESSED, with DELAY(1) between looks, then READKEY
  timed_short,  // READKEY_TIMED(1) again and again, shorter than the ESC pause
  timed_long,   // READKEY_TIMED(5000)
};

std::uint8_t next_key(Wait wait) {
  switch (wait) {
    case Wait::polled:
      while (!tavrel::console::KEYPRESSED()) tavrel::console::DELAY(1);
      return tavrel::console::READKEY();
    case Wait::timed_short:
      for (;;) {
        const int code = tavrel::console::READKEY_TIMED(1);
        if (code >= 0) return static_cast<std::uint8_t>(code);
      }
    case Wait::timed_long:
      break;
  }
  const int code = tavrel::console::READKEY_TIMED(5000);
  return code < 0 ? 0xEE : static_cast<std::uint8_t>(code);
}

// The child: with nothing typed, the waits without blocking report none;
// then it waits for "!" and reports every code up to 'q', each as it comes.
int report_keys(const ReportPipe& probe, Wait wait) {
  tavrel::console::CLRSCR();
  const bool none_waiting = !tavrel::console::KEYPRESSED();
  const bool none_at_once = tavrel::console::READKEY_TIMED(0) == -1;
  const bool none_in_time = tavrel::console::READKEY_TIMED(20) == -1;
  probe.send({static_cast<std::uint8_t>(none_waiting && none_at_once && none_in_time)});
  tavrel::console::write_text("ready");
  if (tavrel::console::READKEY() != '!') return 3;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t code = next_key(wait);
    probe.send({code});
    if (code == 'q') break;
  }
  return 0;
}

TEST(ConsoleTimedKeys, SameCodesAsReadkeyUpToTheEndOfInput) {
  const std::vector<std::string> keys = {"a", kUp, "b", "\x1b[1;5D", "\x1bOF", "q"};
  const std::vector<std::uint8_t> all = {97, 0, 72, 98, 0, 115, 0, 79, 'q'};
  struct Case {
    const char* name;
    Typing typing;
  };
  const Case cases[] = {
      // "!" and the keys in one write: the rest is in the console's queue,
      // not on the input, when the waits look.
      {"typed ahead", Typing::ahead},
      // Each key's bytes 8 ms apart, under the lone-Escape pause.
      {"bytes apart", Typing::bytes_apart},
      // Two keys, then the end of input: status 74.
      {"then the end of input", Typing::then_end},
  };
  for (const Wait wait : {Wait::polled, Wait::timed_short, Wait::timed_long}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", wait " + std::to_string(static_cast<int>(wait)));
      for (int attempt = 1;; ++attempt) {
        ReportPipe probe;
        Session s = Session::function([&] { return report_keys(probe, wait); });
        ASSERT_TRUE(s.wait_for_text("ready"));
        EXPECT_EQ(probe.receive(1), std::vector<std::uint8_t>{1});
        const std::chrono::milliseconds longest = type_after_mark(s, c.typing, keys);
        const std::vector<std::uint8_t> expected =
            c.typing == Typing::then_end ? std::vector<std::uint8_t>{97, 98} : all;
        const test_support::Exit exit = s.wait_exit();
        const std::vector<std::uint8_t> got = probe.receive(expected.size());
        if (longest >= test_support::kStretchedPause && got != expected && attempt < 5) continue;
        EXPECT_EQ(got, expected) << "longest pause " << longest.count() << " ms";
        const int status = c.typing == Typing::then_end ? tavrel::console::kEndOfInputStatus : 0;
        EXPECT_TRUE(exit.exited && exit.status == status) << exit.status;
        break;
      }
    }
  }
}

TEST(ConsoleTimedKeys, ALoneEscapeWaitsForItsPause) {
  for (const Wait wait : {Wait::polled, Wait::timed_short}) {
    SCOPED_TRACE(static_cast<int>(wait));
    ReportPipe probe;
    Session s = Session::function([&] { return report_keys(probe, wait); });
    ASSERT_TRUE(s.wait_for_text("ready"));
    EXPECT_EQ(probe.receive(1), std::vector<std::uint8_t>{1});
    s.type("!\x1b");
    EXPECT_EQ(probe.receive(1), std::vector<std::uint8_t>{27});
    s.type("q");
    EXPECT_EQ(probe.receive(1), std::vector<std::uint8_t>{'q'});
    EXPECT_TRUE(s.wait_exit().exited);
  }
}

// A wait of 0 ms reads what the terminal holds (a key typed but not yet in
// the console's queue), and a negative time waits no more than 0 does.
TEST(ConsoleTimedKeys, NoWaitStillReadsTheInputAndANegativeTimeIsNoWait) {
  ReportPipe probe;
  Session s = Session::function([&] {
    tavrel::console::CLRSCR();
    tavrel::console::write_text("ready");
    tavrel::console::flush();
    pollfd typed{0, POLLIN, 0};
    poll(&typed, 1, 5000);
    const int at_once = tavrel::console::READKEY_TIMED(0);
    probe.send({static_cast<std::uint8_t>(at_once)});
    for (const int negative : {-1, INT_MIN}) {
      probe.send({static_cast<std::uint8_t>(tavrel::console::READKEY_TIMED(negative) == -1)});
    }
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.type("k");
  EXPECT_EQ(probe.receive(1), std::vector<std::uint8_t>{'k'});
  EXPECT_EQ(probe.receive(2), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_TRUE(s.wait_exit().exited);
}

// The filter drops 'x' and gives Up as "u", "p".
tavrel::console::KeyCodes drop_x_spell_up(std::uint8_t code, std::uint8_t scan) {
  if (code == 'x') return {};
  if (code == 0 && scan == 72) return {2, {'u', 'p'}};
  tavrel::console::KeyCodes same{1, {code}};
  if (code == 0) same = {2, {0, scan}};
  return same;
}

TEST(ConsoleTimedKeys, AWaitingKeyIsOneTheFilterLetsThroughAndTwoCodeKeysCountWhole) {
  ReportPipe probe;
  Session s = Session::raw_function([&] {
    tavrel::console::Options options;
    options.key_filter = drop_x_spell_up;
    tavrel::console::start(options);
    tavrel::console::CLRSCR();
    tavrel::console::write_text("ready");
    if (tavrel::console::READKEY() != '!') return 3;
    // "x" came with "!" and is dropped: no key waits.
    probe.send({tavrel::console::KEYPRESSED()});
    tavrel::console::write_text(" next");
    while (!tavrel::console::KEYPRESSED()) tavrel::console::DELAY(1);
    // Up as the filter spells it, then Down as two codes: the scan code
    // waits once the 0 is out.
    probe.send({tavrel::console::READKEY(), tavrel::console::KEYPRESSED()});
    probe.send({tavrel::console::READKEY()});
    probe.send({static_cast<std::uint8_t>(tavrel::console::READKEY_TIMED(1000)),
                tavrel::console::KEYPRESSED()});
    probe.send({static_cast<std::uint8_t>(tavrel::console::READKEY_TIMED(1000)),
                tavrel::console::KEYPRESSED()});
    tavrel::console::stop();
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.type("!x");
  EXPECT_EQ(probe.receive(1), std::vector<std::uint8_t>{0});
  ASSERT_TRUE(s.wait_for_text("next"));
  s.type("\x1b[A\x1b[B");
  EXPECT_EQ(probe.receive(6), (std::vector<std::uint8_t>{'u', 1, 'p', 0, 1, 80}));
  EXPECT_EQ(probe.receive(1), std::vector<std::uint8_t>{0});
  EXPECT_TRUE(s.wait_exit().exited);
}

// A pause inside a Batch shows what was gathered at once, and a resize
// during the pause is repainted during it. The pause is long: the session
// ends the child at the end of the test.
TEST(ConsoleTimedKeys, DelayKeepsTheScreenCurrent) {
  ReportPipe probe;
  Session s = Session::function([&] {
    tavrel::console::Batch batch;
    tavrel::console::CLRSCR();
    tavrel::console::write_text("tick");
    tavrel::console::DELAY(60000);
    probe.send({1});
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("tick"));
  s.settle();
  const std::size_t before = s.raw().size();
  s.resize({60, 20});
  s.settle(100ms, 5s);
  EXPECT_GT(s.raw().size(), before);
  EXPECT_TRUE(s.wait_for_text("tick"));
  EXPECT_TRUE(probe.receive(1, 0).empty());  // still in the pause
}

}  // namespace
