// The real quorvane on the terminals of tmux and GNU screen, which do what
// the harness's emulator does not: a window that grows pulls the rows that
// had scrolled off back into view, and the game's screen slides down under
// them. Each case plays the same keys in two games, one whose window grows
// from 40 x 10 to 80 x 25 in the middle of an entry and one never resized,
// and compares the two screens cell by cell, read back through the harness
// from what the multiplexer captures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::Session;
using test_support::Size;

// Runs a shell command; true when it succeeded.
bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

bool installed(const char* program) {
  return run(std::string("command -v ") + program + " >/dev/null 2>&1");
}

// A shell word in single quotes.
std::string shell_word(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// One tmux server of its own with one 40 x 10 window running the game,
// directly or inside GNU screen.
class Multiplexed {
 public:
  Multiplexed(const std::string& name, bool in_screen) : dir_(make_dir()) {
    // A server of its own, also beside another run of the same test: the
    // socket is named after this process, the case and the folder made for
    // it (and lives in that folder).
    socket_ = "quorvane-" + std::to_string(getpid()) + "-" + name + "-" +
              dir_.substr(dir_.find_last_of('/') + 1);
    std::ofstream(dir_ + "/tmux.conf") << "set -g default-terminal tmux-256color\n";
    // Hung up by the end of its tmux server, GNU screen would detach and
    // live on with the game inside; without autodetach the hang-up ends it.
    std::ofstream(dir_ + "/screenrc") << "autodetach off\n";
    std::string run =
        "exec " + shell_word(test_support::runnable(test_support::built_program("quorvane")));
    if (in_screen) run = "exec screen -c " + shell_word(dir_ + "/screenrc") + " " + run.substr(5);
    tmux("-f " + shell_word(dir_ + "/tmux.conf") + " new-session -d -s game -x 40 -y 10 " +
         shell_word(run));
  }
  ~Multiplexed() {
    tmux("kill-server");
    run("rm -rf " + shell_word(dir_));
  }
  Multiplexed(const Multiplexed&) = delete;
  Multiplexed& operator=(const Multiplexed&) = delete;

  void keys(const std::string& tmux_keys) { tmux("send-keys -t game " + tmux_keys); }
  void resize(Size size) {
    tmux("resize-window -t game -x " + std::to_string(size.columns) + " -y " +
         std::to_string(size.rows));
  }
  std::string text() { return output_of(command("capture-pane -p -t game")); }
  // Waits up to a minute (times the harness's wait factor) for text on the
  // screen (a loaded machine, or an emulator that runs the game, can take
  // long to start it).
  bool wait_for(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + test_support::scaled(60s);
    for (;;) {
      if (this->text().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
  }
  // Waits up to a minute (times the harness's wait factor) for the last
  // line that holds text to be line: the entry's digits typed so far.
  bool wait_for_last_line(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + test_support::scaled(60s);
    for (;;) {
      std::istringstream lines(text());
      std::string last;
      for (std::string l; std::getline(lines, l);) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        if (!l.empty()) last = l;
      }
      if (last == line) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
  }
  // Waits until the screen stays the same for 300 ms, at most 30 s (both
  // times the harness's wait factor).
  void settle() {
    const auto quiet = test_support::scaled(300ms);
    const auto deadline = std::chrono::steady_clock::now() + test_support::scaled(30s);
    std::string last = capture();
    auto same_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - same_since < quiet) {
      std::this_thread::sleep_for(50ms);
      const std::string now = capture();
      if (now != last) same_since = std::chrono::steady_clock::now();
      last = now;
    }
  }
  // The screen with its colours and the cursor, shown on the harness's
  // emulator of the same size.
  Session replay(Size size) {
    const std::string file = dir_ + "/screen" + std::to_string(replays_++);
    std::string screen = capture();
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    std::istringstream at(output_of(command("display -p -t game '#{cursor_x} #{cursor_y}'")));
    int x = 0;
    int y = 0;
    at >> x >> y;
    screen += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
    std::ofstream(file) << screen;
    Session shown = Session::program("/bin/cat", {file}, size);
    shown.wait_exit();
    return shown;
  }

 private:
  static std::string make_dir() {
    char name[] = "/tmp/quorvane-mux-XXXXXX";
    const char* made = mkdtemp(name);
    return made != nullptr ? made : "/tmp";
  }
  std::string command(const std::string& rest) const {
    return "env -u TMUX -u STY TMUX_TMPDIR=" + shell_word(dir_) +
           " SCREENDIR=" + shell_word(dir_ + "/s") + " tmux -L " + socket_ + " " + rest +
           " 2>/dev/null";
  }
  void tmux(const std::string& rest) { run(command(rest)); }
  std::string capture() { return output_of(command("capture-pane -p -e -N -t game")); }

  std::string dir_;
  std::string socket_;
  int replays_ = 0;
};

// The first cell of want's screen that got shows otherwise (characters,
// colours, blinking), any character in got outside want's size, or the
// cursor elsewhere; "" when the two agree.
std::string difference(const Session& got, const Session& want) {
  const Size big = got.size();
  const Size small = want.size();
  for (int r = 1; r <= big.rows; ++r) {
    for (int c = 1; c <= big.columns; ++c) {
      const test_support::ShownCell g = got.cell(c, r);
      const bool inside = c <= small.columns && r <= small.rows;
      const test_support::ShownCell w = inside ? want.cell(c, r) : test_support::ShownCell{};
      const bool differs = inside ? g.ch != w.ch || g.bg != w.bg || g.blink != w.blink ||
                                        (w.ch != U' ' && g.fg != w.fg)
                                  : g.ch != U' ';
      if (differs) {
        return "cell " + std::to_string(c) + "," + std::to_string(r) + " differs; screen:\n" +
               got.screen_text() + "\nnot:\n" + want.screen_text();
      }
    }
  }
  if (got.cursor() != want.cursor()) {
    return "cursor at " + std::to_string(got.cursor().column) + "," +
           std::to_string(got.cursor().row) + ", not " + std::to_string(want.cursor().column) +
           "," + std::to_string(want.cursor().row);
  }
  return "";
}

class GrownWindow : public testing::TestWithParam<bool> {};

// Guesses of 1000 only, so that the two games' secrets do not show. The
// window grows between the two halves of an entry; the digits after it, the
// hint and the next prompt land where the game has them.
TEST_P(GrownWindow, ShowsTheGameAsOneNeverResized) {
  const bool in_screen = GetParam();
  if (!installed("tmux") || (in_screen && !installed("screen"))) {
    GTEST_SKIP() << "tmux or GNU screen is not installed";
  }
  Multiplexed grown("grown", in_screen);
  Multiplexed steady("steady", in_screen);
  const auto both = [&](const std::string& keys) {
    grown.keys(keys);
    steady.keys(keys);
  };
  ASSERT_TRUE(grown.wait_for(test_support::kWelcomeEnd));
  ASSERT_TRUE(steady.wait_for(test_support::kWelcomeEnd));
  both("Enter");
  both("1 0 0 0 Enter");
  ASSERT_TRUE(grown.wait_for("AU DESSUS"));
  ASSERT_TRUE(steady.wait_for("AU DESSUS"));
  both("1 0");
  ASSERT_TRUE(grown.wait_for_last_line("10"));
  grown.resize({80, 25});
  grown.settle();
  both("0 0 Enter 1 0 0 0 Enter 5");
  ASSERT_TRUE(grown.wait_for_last_line("5"));
  ASSERT_TRUE(steady.wait_for_last_line("5"));
  // Compared until the two agree, at most 30 s: a multiplexer may show
  // the last of the game's output a little later on a loaded machine.
  std::string differs = "not compared";
  for (int i = 0; i < 30 && !differs.empty(); ++i) {
    if (i > 0) std::this_thread::sleep_for(1s);
    grown.settle();
    steady.settle();
    differs = difference(grown.replay({80, 25}), steady.replay({40, 10}));
  }
  EXPECT_EQ(differs, "");
}

INSTANTIATE_TEST_SUITE_P(Multiplexers, GrownWindow, testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "Screen" : "Tmux"); });

}  // namespace
