// The test-support library's own pieces, apart from the pty session
// (harness_test.cpp) and the waste check (waste_check_test.cpp): the
// byte stream cut into units by libvterm's parser, the job-control shell's
// ends, and the piped run's readers.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "harness.hpp"
#include "support/units.hpp"
#include "support/waste_check.hpp"

namespace {

using test_support::JobShell;
using test_support::PipedOptions;
using test_support::Reader;
using test_support::Session;
using test_support::Unit;
using test_support::UnitCutter;
using namespace std::chrono_literals;

// Each unit as kind, then its bytes.
std::vector<std::string> cut(const std::vector<std::string>& writes) {
  std::vector<std::string> units;
  UnitCutter cutter([&units](const Unit& u) {
    // Indexed by the numeric value of Unit::Kind, so the names must stay in the order of its
    // enumerators; a kind added there needs an entry here.
    const char* kinds[] = {"text", "control", "escape", "csi", "string"};
    std::string described = kinds[static_cast<int>(u.kind)];
    // The code is written in decimal: ESC D is expected as 132, which is 0x44 + 0x40, the 8-bit
    // form of that control.
    if (u.kind == Unit::Kind::control) described += " " + std::to_string(u.control);
    if (u.kind == Unit::Kind::csi) {
      // The leader goes right before the command letter, so ESC [ ? 25 l reads "csi ?l 25" and
      // differs from a plain l.
      described += " " + u.leader + std::string(1, u.command);
      // A parameter left out is expected as -1, which keeps ESC [ H apart from a sequence that
      // gives 0.
      for (const long a : u.args) described += " " + std::to_string(a);
    }
    units.push_back(described + " " + test_support::escaped(u.bytes));
  });
  // One cutter takes all the writes, so a sequence begun in one and ended in the next comes out as
  // a single unit.
  for (const auto& w : writes) cutter.feed(w);
  return units;
}

TEST(UnitCutter, CutsTheStreamAsTheEmulatorReadsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> units;
  };
  // Some literals are split after a hex escape because a following D, 7 or B would be read as
  // another of its digits. In the last case the abandoned bytes are expected at the head of the
  // next unit, so none are lost.
  const Case cases[] = {
      {"text and controls", {"A\r\n"}, {"text A", "control 13 \\r", "control 10 \\n"}},
      {"the ESC forms of C1 controls",
       {"\x1b"
        "D\x1bM"},
       {"control 132 \\eD", "control 141 \\eM"}},
      {"escapes, with and without intermediates",
       {"\x1b"
        "7\x1b(B"},
       {"escape \\e7", "escape \\e(B"}},
      {"a control sequence, its parameters and marker",
       {"\x1b[0;97;46m\x1b[?25l\x1b[H"},
       {"csi m 0 97 46 \\e[0;97;46m", "csi ?l 25 \\e[?25l", "csi H -1 \\e[H"}},
      {"a sequence cut between writes", {"\x1b[1", "2;5H"}, {"csi H 12 5 \\e[12;5H"}},
      {"a string ended by BEL",
       {"\x1b]0;title\x07"
        "B"},
       {"string \\e]0;title\\x07", "text B"}},
      {"a sequence given up for another", {"\x1b[12\x1b[K"}, {"csi K -1 \\e[12\\e[K"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cut(c.writes), c.units);
  }
}

TEST(JobShell, EndsWithTheJobAndSaysHow) {
  struct Case {
    const char* name;
    int (*job)();
    int status;
  };
  // A killed job is told from one that returned by the 100 added to its signal: SIGKILL, 9, gives
  // 109.
  const Case cases[] = {
      {"exit status", [] { return 7; }, 7},
      {"killed", [] { return raise(SIGKILL); }, 100 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobShell shell;
    Session s = Session::raw_function([&] { return shell.run(c.job); });
    EXPECT_GT(shell.job(), 0);
    const test_support::Exit exit = s.wait_exit();
    // Holds for the killed job too: the signal ends the job, while the shell exits normally and
    // carries the signal in its status.
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, c.status);
  }
}

// A job that ends instead of stopping: the wait says so, and the shell
// ends with it.
TEST(JobShell, AJobThatEndsIsNotTakenAsStopped) {
  JobShell shell;
  // Holds the job until the test sends a byte. The job returns 3 once it has it and 1 if none came
  // in 10 seconds, so status 3 also proves the release worked.
  test_support::ReportPipe go;
  Session s = Session::raw_function(
      [&] { return shell.run([&] { return go.receive(1, 10000).empty() ? 1 : 3; }); });
  go.send({1});
  EXPECT_FALSE(shell.wait_stopped());
  const test_support::Exit exit = s.wait_exit();
  EXPECT_TRUE(exit.exited && exit.status == 3) << exit.status;
}

TEST(PipedRun, ReadsAsAskedAndTellsHowTheChildEnded) {
  struct Case {
    const char* name;
    Reader reader;
    std::string output;
    bool held;
  };
  const Case cases[] = {
      {"reads", Reader::reads, "pong", false},
      {"pauses while the child waits", Reader::pauses, "pong", true},
      {"never reads", Reader::never_reads, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipedOptions options;
    options.reader = c.reader;
    // Half of the 600 ms the child sleeps before it writes, so a pausing reader is done pausing
    // before there is output.
    options.pause = 300ms;
    options.input = "ping";
    const test_support::PipedRun run = test_support::run_piped(
        [] {
          char in[4] = {};
          // Each failure has its own status: 2 for wrong input, 3 for a short write, 5 when both
          // went well.
          if (read(0, in, 4) != 4 || std::string(in, 4) != "ping") return 2;
          usleep(600000);  // outlives the pause
          return write(1, "pong", 4) == 4 ? 5 : 3;
        },
        options);
    EXPECT_TRUE(run.finished && run.exited);
    // Expected even when nobody reads: four bytes fit in the pipe, so the write returns without a
    // reader.
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.held, c.held);
  }
}

// With the reading end closed, a write fails with SIGPIPE as it would.
TEST(PipedRun, AClosedReaderGivesTheWriterSigpipe) {
  PipedOptions options;
  options.reader = Reader::closed;
  const test_support::PipedRun run = test_support::run_piped(
      [] {
        // An ignored SIGPIPE is inherited through fork; the write would then fail with EPIPE and
        // the child would return 4 instead of dying.
        signal(SIGPIPE, SIG_DFL);
        return write(1, "x", 1) == 1 ? 0 : 4;
      },
      options);
  EXPECT_TRUE(run.finished && run.signalled);
  EXPECT_EQ(run.signal, SIGPIPE);
}

}  // namespace
