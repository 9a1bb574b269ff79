// The console's writer under an output that is slow or stalled: a write
// that the kernel takes in part is finished, every byte in order; a signal
// that interrupts a blocked write loses nothing; a full non-blocking output
// is waited for with poll, not by spinning; and stop() with a large Batch
// pending on a stalled reader takes its half second in all, not for each of
// its parts.
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::PipedOptions;
using test_support::PipedRun;
using test_support::Reader;
using test_support::ReportPipe;
using namespace std::chrono_literals;

// Far more than a pipe holds (64 KiB): numbered lines, so that a byte lost,
// doubled or out of order shows.
constexpr int kLines = 4000;
std::string line_text(int i) {
  return "line " + std::to_string(i) + " of the writer's test, with some text to fill it";
}
std::string expected_output() {
  std::string all;
  for (int i = 0; i < kLines; ++i) all += line_text(i) + "\n";
  return all;
}

// The lines in one Batch: one write of everything when the Batch ends.
int write_lines_in_a_batch() {
  tavrel::console::Batch batch;
  for (int i = 0; i < kLines; ++i) {
    tavrel::console::write_text(line_text(i));
    tavrel::console::end_line();
  }
  return 0;
}

PipedOptions piped(Reader reader, bool nonblocking, std::chrono::milliseconds pause = 1500ms) {
  PipedOptions options;
  options.reader = reader;
  options.pause = pause;
  options.nonblocking_output = nonblocking;
  options.timeout = 20s;
  return options;
}

// A Batch far larger than the room in the pipe: the kernel takes a part of
// each write, and the writer finishes it, every byte once and in order, on a
// blocking output and on one that the parent left non-blocking, whether the
// reader keeps up or pauses first.
TEST(ConsoleWriter, APartlyTakenWriteIsFinishedInOrder) {
  const std::string expected = expected_output();
  for (const bool nonblocking : {false, true}) {
    for (const Reader reader : {Reader::reads, Reader::pauses}) {
      SCOPED_TRACE(std::string(nonblocking ? "non-blocking" : "blocking") +
                   (reader == Reader::pauses ? ", the reader pauses" : ", the reader keeps up"));
      const PipedRun run =
          test_support::run_piped(write_lines_in_a_batch, piped(reader, nonblocking));
      EXPECT_TRUE(run.finished);
      EXPECT_TRUE(run.exited && run.status == 0) << run.status << " " << run.signal;
      if (reader == Reader::pauses) {
        EXPECT_TRUE(run.held) << "the pipe took it all: the test shows nothing";
      }
      EXPECT_EQ(run.output.size(), expected.size());
      EXPECT_TRUE(run.output == expected) << "the output differs from what was written";
    }
  }
}

// Signals that the console handles (a resize, a resume) arrive, again and
// again, while its write is blocked on a full pipe: the write is taken up
// again where it was, and the reader gets every byte.
TEST(ConsoleWriter, SignalsDuringABlockedWriteLoseNothing) {
  const std::string expected = expected_output();
  const PipedRun run = test_support::run_piped(
      [] {
        tavrel::console::start();  // its handlers for SIGWINCH and SIGCONT
        const pid_t writer = getpid();
        const pid_t sender = fork();
        if (sender == 0) {
          close(1);  // the reader's end of file comes with the writer's
          for (int i = 0; i < 80; ++i) {
            poll(nullptr, 0, 20);
            kill(writer, i % 2 == 0 ? SIGWINCH : SIGCONT);
          }
          _exit(0);
        }
        return write_lines_in_a_batch();
      },
      piped(Reader::pauses, false));
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(run.exited && run.status == 0) << run.status << " " << run.signal;
  EXPECT_TRUE(run.held);
  EXPECT_EQ(run.output.size(), expected.size());
  EXPECT_TRUE(run.output == expected) << "the output differs from what was written";
}

// An output that the parent left non-blocking and that is full is waited
// for with poll: the writer uses next to no processor time while the reader
// pauses, where a loop that tried again at once would use all of it.
TEST(ConsoleWriter, AFullNonBlockingOutputIsWaitedForWithoutSpinning) {
  constexpr auto kPause = 1500ms;
  ReportPipe probe;
  const PipedRun run = test_support::run_piped(
      [&] {
        tavrel::console::start();
        const double before = test_support::cpu_seconds(RUSAGE_SELF);
        write_lines_in_a_batch();
        const double used = test_support::cpu_seconds(RUSAGE_SELF) - before;
        probe.send_value(static_cast<std::uint32_t>(used * 1000));
        return 0;
      },
      piped(Reader::pauses, true, kPause));
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(run.held);
  EXPECT_EQ(run.output, expected_output());
  const std::optional<std::uint32_t> used = probe.receive_value<std::uint32_t>();
  ASSERT_TRUE(used.has_value());
  const std::uint32_t used_ms = *used;
  // A spinning writer uses about the whole pause; a third of it is far from
  // both that and from what poll costs.
  EXPECT_LT(used_ms, kPause.count() / 3) << "processor time while the reader paused";
}

// stop() with a large Batch pending (over 16 KiB, the buffer's first size)
// on a pipe that is never read: it takes its half second in all, however
// many parts its end has (the alternate screen's entry, the Batch, the
// end), and returns. The pipe is partly full, or full with the entry due
// first.
TEST(ConsoleWriter, StopWithALargeBatchOnAStalledReaderTakesItsTimeInAll) {
  struct Case {
    const char* name;
    std::size_t filled;  // bytes the program puts in the pipe first
    bool alternate_screen;
  };
  const Case cases[] = {
      {"partly full", 60000, false},
      {"partly full, on the alternate screen", 60000, true},
      {"full, the alternate screen's entry first", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportPipe probe;
    const PipedRun run = test_support::run_piped(
        [&] {
          if (c.filled > 0) {
            const std::string part(c.filled, 'p');
            if (write(1, part.data(), part.size()) != static_cast<ssize_t>(part.size())) return 3;
          } else {
            const int flags = fcntl(1, F_GETFL);
            fcntl(1, F_SETFL, flags | O_NONBLOCK);
            const std::string block(4096, 'f');
            while (write(1, block.data(), block.size()) > 0) {
            }
            while (write(1, block.data(), 1) > 0) {
            }
            fcntl(1, F_SETFL, flags);
          }
          tavrel::console::Options options;
          options.mode = tavrel::console::Mode::terminal;
          options.alternate_screen = c.alternate_screen;
          tavrel::console::start(options);
          tavrel::console::Batch batch;
          for (int i = 0; i < 10; ++i) {
            tavrel::console::TEXTCOLOR(static_cast<std::uint8_t>(i));
            tavrel::console::write_text(std::string(2000, 'b'));
          }
          const auto begin = std::chrono::steady_clock::now();
          tavrel::console::stop();
          const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - begin);
          probe.send_value(static_cast<std::uint32_t>(took.count()));
          return 0;
        },
        piped(Reader::never_reads, false));
    EXPECT_TRUE(run.finished) << "stop() did not return";
    EXPECT_TRUE(run.exited && run.status == 0) << run.status << " " << run.signal;
    const std::optional<std::uint32_t> took = probe.receive_value<std::uint32_t>();
    ASSERT_TRUE(took.has_value());
    const std::uint32_t took_ms = *took;
    // 500 ms in all; two parts of 500 ms each would be 1000 at least.
    EXPECT_LT(took_ms, 950U) << "stop() took " << took_ms << " ms";
  }
}

}  // namespace
