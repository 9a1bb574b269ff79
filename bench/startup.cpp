// Start-up: the time from fork and exec to quorvane's welcome screen fully
// received on the pty's master side, against first-screen, a minimal C
// program that writes the same bytes. quorvane's first screen is captured
// first (everything it writes before its first key wait, counted by the
// syscount library); then both programs run the given number of times,
// interleaved, each on a fresh pty. Prints both medians and their ratio and
// exits with status 1 when the ratio is above the goal (--goal 0: none).
// --label names the build measured in the lines printed.
//
// A statically linked game loads no preloaded library, so its first screen
// cannot be captured from itself: --screen-from names a dynamically linked
// build of the same sources to capture it from. Every timed run of the game
// must then show exactly those bytes first, or the benchmark fails, so a
// reference build that differs is caught.
//
// startup [--game PATH] [--screen-from PATH] [--yardstick PATH] [--shim PATH]
//         [--runs N] [--goal RATIO] [--label TEXT] [--out FILE]
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/syscount.h"
#include "support/traced.hpp"
#include "support/waste_check.hpp"

namespace {

constexpr const char* kQuery = "\x1b[6n";

// Runs the program once and gives the microseconds from just before fork to
// the moment the master side has received all of expected; -1 on failure.
double time_one(const test_support::Launch& launch, const std::string& expected) {
  int master = -1;
  std::string error;
  test_support::Clock::time_point start;
  const pid_t pid = test_support::spawn_on_pty(launch, master, -1, -1, error, &start);
  if (pid < 0) {
    std::cerr << "startup: " << error << "\n";
    return -1;
  }
  std::string got;
  std::size_t answered = 0;
  const auto deadline = start + std::chrono::seconds(5);
  double micros = -1;
  while (test_support::Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[16384];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    // A terminal answers a cursor query at once; so does this one.
    for (std::size_t at; (at = got.find(kQuery, answered)) != std::string::npos;) {
      answered = at + 4;
      const ssize_t w = ::write(master, "\x1b[1;1R", 6);
      (void)w;
    }
    if (got.size() >= expected.size()) {
      const auto end = test_support::Clock::now();
      if (got.compare(0, expected.size(), expected) == 0)
        micros = std::chrono::duration<double, std::micro>(end - start).count();
      break;
    }
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  if (micros < 0)
    std::cerr << "startup: " << launch.path << " did not show the expected first screen\n";
  return micros;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  std::string game = WIRE_GAME;
  std::string screen_from;
  std::string yardstick = FIRST_SCREEN;
  std::string shim = WIRE_SHIM;
  std::string out;
  std::string label;
  int runs = 200;
  double goal = 1.5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const std::string val = argv[i + 1];
    if (opt == "--game") {
      game = val;
    } else if (opt == "--screen-from") {
      screen_from = val;
    } else if (opt == "--yardstick") {
      yardstick = val;
    } else if (opt == "--shim") {
      shim = val;
    } else if (opt == "--runs") {
      runs = std::max(1, std::atoi(val.c_str()));
    } else if (opt == "--goal") {
      goal = std::atof(val.c_str());
    } else if (opt == "--out") {
      out = val;
    } else if (opt == "--label") {
      label = " (" + val + ")";
    } else {
      std::cerr << "usage: startup [--game PATH] [--screen-from PATH] [--yardstick PATH]"
                   " [--shim PATH] [--runs N] [--goal RATIO] [--label TEXT] [--out FILE]\n";
      return 2;
    }
  }

  // The first screen: every byte quorvane writes before it first waits.
  if (screen_from.empty()) screen_from = game;
  std::string screen;
  long reads = 0;
  {
    test_support::Launch launch;
    launch.path = screen_from;
    launch.preload = shim;
    test_support::Traced t(launch);
    if (!t.ok()) {
      std::cerr << "startup: " << t.error() << "\n";
      return 2;
    }
    test_support::WasteCheck model(launch.columns, launch.rows);
    t.on_record = [&](const test_support::Record& r) {
      if (r.kind == SYSCOUNT_WRITE) {
        screen += r.data;
        model.feed(r.data, 0);
        const std::string replies = model.take_replies();
        if (!replies.empty()) t.type(replies);
      }
      if (r.kind == SYSCOUNT_READ_END) ++reads;
    };
    if (!t.wait_for_key_wait()) {
      std::cerr << "startup: " << screen_from
                << " did not reach its first key wait, as far as the preloaded library saw"
                   " (a statically linked build needs --screen-from with a dynamic one)\n";
      return 2;
    }
  }
  if (screen.empty() || screen.find('\0') != std::string::npos) {
    std::cerr << "startup: the first screen cannot be handed over as an argument\n";
    return 2;
  }

  // Both on a pty whose output processing is off, as quorvane sets it.
  test_support::Launch quorvane;
  quorvane.path = game;
  quorvane.raw_output = true;
  test_support::Launch c_program;
  c_program.path = yardstick;
  c_program.args = {screen};
  c_program.raw_output = true;
  std::vector<double> q;
  std::vector<double> c;
  for (int i = 0; i < runs; ++i) {
    // Alternate which one goes first, so neither always runs on a warmer cache.
    const bool game_first = i % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      const bool is_game = (k == 0) == game_first;
      const double us = time_one(is_game ? quorvane : c_program, screen);
      if (us < 0) return 2;
      (is_game ? q : c).push_back(us);
    }
  }

  const double mq = median(q);
  const double mc = median(c);
  const double ratio = mq / mc;
  const bool met = goal <= 0 || ratio <= goal;
  char verdict[64] = "no goal";
  if (goal > 0)
    std::snprintf(verdict, sizeof verdict, "goal <= %.2f: %s", goal, met ? "ok" : "MISS");
  const std::string captured = screen_from == game ? "" : " (captured from " + screen_from + ")";
  char line[1024];
  std::snprintf(line, sizeof line,
                "startup%s: quorvane median %.0f us (p10 %.0f, p90 %.0f), first-screen median "
                "%.0f us (p10 %.0f, p90 %.0f), ratio %.2f, %s\n"
                "startup%s: %d runs each, interleaved; first screen %zu bytes%s, %ld reads "
                "before it\n",
                label.c_str(), mq, percentile(q, 0.1), percentile(q, 0.9), mc, percentile(c, 0.1),
                percentile(c, 0.9), ratio, verdict, label.c_str(), runs, screen.size(),
                captured.c_str(), reads);
  std::cout << line;
  if (!out.empty()) std::ofstream(out) << line;
  return met ? 0 : 1;
}
