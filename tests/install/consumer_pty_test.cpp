// Programs built against the installed tavrel (behaviour/), run on a pty as
// a user runs them: the end of input goes through the program's exit path,
// a signal handler of the program's stays its own, SIGPIPE stays as the
// program set it, stdio text comes out in call order, and the keys without
// blocking read keys typed ahead, split sequences and the end of input.
#include "harness.hpp"
#include "support/typing.hpp"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using test_support::Session;
using test_support::type_after_mark;
using test_support::Typing;
using namespace std::chrono_literals;
using namespace test_support::keys;

std::string program(const std::string& name) {
  return std::string(BEHAVIOUR_DIR) + "/" + name;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder of the test's own, removed at the end.
struct Scratch {
  Scratch() {
    char name[] = "/tmp/tavrel-consumer-XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

TEST(Consumer, EndOfInputRunsTheProgramsExitPath) {
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string data = dir.path + "/data";
  const std::string marker = dir.path + "/marker";
  Session s = Session::program(program("end_of_input"), {data, marker});
  ASSERT_TRUE(s.wait_for_text("waiting"));
  s.close_input();
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 74) << exit.status << " " << exit.signal;
  EXPECT_EQ(file_text(data), "data\n");
  EXPECT_EQ(file_text(marker), "atexit ran\n");
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

TEST(Consumer, TheProgramsSigtermHandlerRunsAndStopsTheConsole) {
  // Installed before the first use, or after it with a stop and a new start
  // of the console in between.
  for (const char* when : {"before", "after"}) {
    SCOPED_TRACE(when);
    Session s = Session::program(program("own_sigterm"), {when});
    ASSERT_TRUE(s.wait_for_text("ready"));
    s.signal(SIGTERM);
    const test_support::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited && exit.status == 3) << exit.status << " " << exit.signal;
    EXPECT_TRUE(s.wait_for_text("saved by the program's handler"));
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  }
}

TEST(Consumer, SigpipeStaysAsTheProgramSetIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool killed;  // the program's own write to the closed pipe kills it
  };
  for (const Case& c : {Case{"default", {}, true}, Case{"ignored", {"ignore"}, false}}) {
    SCOPED_TRACE(c.name);
    Session s = Session::program(program("sigpipe"), c.args);
    const test_support::Exit exit = s.wait_exit();
    EXPECT_TRUE(s.wait_for_text("console survived, SIGPIPE as it was"));
    if (c.killed) {
      EXPECT_TRUE(exit.signalled && exit.signal == SIGPIPE) << exit.status << " " << exit.signal;
    } else {
      EXPECT_TRUE(s.wait_for_text("own write: EPIPE"));
      EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
    }
  }
}

TEST(Consumer, StdioComesOutInCallOrder) {
  for (const char* buffering : {"line", "full"}) {
    SCOPED_TRACE(buffering);
    Session s = Session::program(program("stdio_order"), {buffering});
    // The last printf has no line end: it is out while the program waits.
    ASSERT_TRUE(s.wait_for_text("Dlast"));
    const std::string& raw = s.raw();
    const std::size_t a = raw.find("Atitle");
    const std::size_t b = raw.find("Bstdio");
    const std::size_t c = raw.find("Cmenu");
    const std::size_t d = raw.find("Dlast");
    ASSERT_NE(a, std::string::npos);
    EXPECT_TRUE(a < b && b < c && c < d && d != std::string::npos) << raw;
    // The title's clear came before B, so B stays on the screen.
    EXPECT_EQ(s.row(1), "Atitle");
    EXPECT_EQ(s.row(2), "Bstdio");
    s.type(kEnter);
    const test_support::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status;
  }
}

TEST(Consumer, KeysWithoutBlocking) {
  const std::vector<std::string> keys = {"a", kUp, "b", "\x1b[1;5D", "q"};
  struct Case {
    const char* name;
    Typing typing;
    const char* codes;
    int status;
  };
  const Case cases[] = {
      {"typed ahead", Typing::ahead, "codes: 97 0 72 98 0 115 113 end", 0},
      {"bytes apart", Typing::bytes_apart, "codes: 97 0 72 98 0 115 113 end", 0},
      {"then the end of input", Typing::then_end, "codes: 97 98", 74},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int attempt = 1;; ++attempt) {
      Session s = Session::program(program("keys"));
      ASSERT_TRUE(s.wait_for_text("ready"));
      const std::chrono::milliseconds longest = type_after_mark(s, c.typing, keys);
      const test_support::Exit exit = s.wait_exit();
      const bool shown = s.row(2).find(c.codes) == 0;
      // A pause the machine's load stretched towards the lone-Escape wait
      // proves nothing: the case is made again.
      if (!shown && longest >= test_support::kStretchedPause && attempt < 5) continue;
      EXPECT_TRUE(shown) << s.screen_text();
      EXPECT_TRUE(exit.exited && exit.status == c.status) << exit.status << " " << exit.signal;
      EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
      break;
    }
  }
}

}  // namespace
