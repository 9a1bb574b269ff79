// What a lone Escape costs: the time from the Escape byte written on a pty's
// master side to the code READKEY gives for it (reported on a pipe), against
// an arrow's three bytes written at once, for the default pause and for
// the ESCDELAY values given. Each case runs on a fresh console the given
// number of times; the medians, minimums and maximums are printed, and
// written to --out when given. The typing itself, through the test-support
// session, takes up to about 10 ms for any key: the arrow's figures show
// it, and a lone Escape's time is its pause plus at most that.
//
// escape-delay [--runs N] [--out FILE] [ESCDELAY...]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <tavrel/console.hpp>
#include "support/report_pipe.hpp"
#include "support/session.hpp"

namespace {

using test_support::ReportPipe;
using test_support::Session;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Key {
  const char* name;
  std::string bytes;
  std::uint8_t first_code;
};

// Milliseconds from typing the key to its first code, on one console.
std::vector<double> measure(const std::string& escdelay, const Key& key, int runs) {
  std::vector<std::string> env;
  env.push_back(escdelay.empty() ? "ESCDELAY" : "ESCDELAY=" + escdelay);
  ReportPipe probe;
  Session s = Session::function(
      [&] {
        tavrel::console::write_text("ready");
        for (int i = 0; i < runs; ++i) {
          std::uint8_t code = tavrel::console::READKEY();
          probe.send({code});
          if (code == 0) tavrel::console::READKEY();  // the scan code
        }
        return 0;
      },
      {}, env);
  std::vector<double> times;
  if (!s.wait_for_text("ready")) return times;
  s.settle();
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point typed = Clock::now();
    s.type(key.bytes);
    // Read from the pipe at once: the screen is read between the keys.
    const std::vector<std::uint8_t> code = probe.receive(1);
    const Clock::time_point got = Clock::now();
    if (code.size() != 1 || code[0] != key.first_code) return {};
    times.push_back(std::chrono::duration<double, std::milli>(got - typed).count());
    s.settle(20ms);
  }
  s.wait_exit();
  return times;
}

std::string row(const std::string& escdelay, const Key& key, std::vector<double> times) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(1);
  out << (escdelay.empty() ? std::string("unset") : escdelay);
  out << std::string(10 - std::min<std::size_t>(9, out.str().size()), ' ') << key.name;
  if (times.empty()) {
    out << "  failed";
    return out.str();
  }
  std::sort(times.begin(), times.end());
  out << "  median " << times[times.size() / 2] << " ms, min " << times.front() << ", max "
      << times.back();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::string out_path;
  std::vector<std::string> delays = {""};
  bool delays_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else {
      if (!delays_given) delays.clear();
      delays_given = true;
      delays.push_back(arg == "unset" ? "" : arg);
    }
  }
  if (!delays_given) delays = {"", "10", "30", "300"};
  const Key keys[] = {{"Escape", "\x1b", tavrel::console::kKeyEscape},
                      {"Down  ", "\x1b[B", tavrel::console::kKeyExtended}};
  std::ostringstream report;
  report << "# ESCDELAY  key     time from the key typed to its code (" << runs << " runs each)\n";
  int status = 0;
  for (const std::string& delay : delays) {
    for (const Key& key : keys) {
      const std::vector<double> times = measure(delay, key, runs);
      if (times.empty()) status = 1;
      report << row(delay, key, times) << "\n";
    }
  }
  std::cout << report.str();
  if (!out_path.empty()) std::ofstream(out_path) << report.str();
  return status;
}
