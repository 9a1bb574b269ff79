// Signals that come together: resumes and window size changes in short
// bursts from two senders, to a program waiting for a key, again and
// again. They are handled (the screen repainted, the key-by-key mode kept)
// and leave no wake-up behind: after each burst the program's CPU time
// stays still while it waits.
#include "harness.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::Session;
using namespace std::chrono_literals;

// Time pid has run on a CPU so far, in nanoseconds; -1 if unknown.
long long run_time_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return ns;
}

void spin_for(std::chrono::nanoseconds gap) {
  const auto until = std::chrono::steady_clock::now() + gap;
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST(ConsoleWakeUps, AResumeAndAResizeTogetherLeaveAnIdleProgramIdle) {
  Session s = Session::function([] {
    tavrel::console::TEXTBACKGROUND(1);
    tavrel::console::CLRSCR();
    tavrel::console::write_text("ready");
    const std::uint8_t key = tavrel::console::READKEY();
    tavrel::console::write_text(key == 'k' ? " key" : " other");
    return 0;
  });
  ASSERT_TRUE(s.wait_for_text("ready"));
  const pid_t pid = s.pid();
  ASSERT_GE(run_time_ns(pid), 0);
  // Bursts of both signals from two senders at once, each with gaps of its
  // own, so that they meet at every moment of the program's handling (a
  // signal is taken on the return from any system call); what a burst's
  // last signals leave behind shows in the quiet after it.
  constexpr int kBursts = 300;
  // While it waits the program runs for microseconds; a wake-up left behind
  // has it run for as much of the window as the machine gives it.
  constexpr long long kIdleMostNs = 3'000'000;
  int busy_after = -1;
  long long busy_ns = 0;
  for (int burst = 0; burst < kBursts && busy_after < 0; ++burst) {
    std::atomic<bool> sending{true};
    auto sender = [&](int sig, long step) {
      for (long i = burst; sending.load(); ++i) {
        kill(pid, sig);
        spin_for(std::chrono::nanoseconds(i * step % 20000L));
      }
    };
    std::thread resumes(sender, SIGCONT, 3700L);
    std::thread resizes(sender, SIGWINCH, 5300L);
    s.read_for(std::chrono::milliseconds(2 + burst % 5));
    sending = false;
    resumes.join();
    resizes.join();
    s.settle(5ms);
    const long long before = run_time_ns(pid);
    s.read_for(30ms);
    busy_ns = run_time_ns(pid) - before;
    if (busy_ns > kIdleMostNs) busy_after = burst;
  }
  EXPECT_EQ(busy_after, -1) << "busy for " << busy_ns << " ns of 30 ms after burst " << busy_after;
  EXPECT_EQ(s.row(1), "ready");
  EXPECT_EQ(s.cell(1, 2).bg, tavrel::console::kBlue);
  s.type("k");
  EXPECT_TRUE(s.wait_for_text("ready key"));
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
}

}  // namespace
