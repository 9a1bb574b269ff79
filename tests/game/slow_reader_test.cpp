// The real quorvane program writing far more than a pipe holds to a reader
// that takes nothing for several seconds: every byte must reach it, the same
// bytes a reader that keeps up gets, and the program must wait for the
// reader meanwhile rather than run on and drop what it could not write.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>

#include "harness.hpp"

namespace {

using namespace std::chrono_literals;
using namespace test_support::keys;

constexpr int kRefused = 3000;  // numbers above 1000, each answered by an error line
constexpr auto kReaderPause = 4s;

// The welcome screen left with Enter, then kRefused numbers that are refused
// and acknowledged, then the end of input: the output does not depend on the
// secret, so two runs write the same bytes.
std::string keys() {
  std::string k = kEnter;
  for (int i = 0; i < kRefused; ++i) k += "99999\r\r";
  return k;
}

// Runs quorvane with its keys from a file and its standard output on a pipe
// (made non-blocking on the writing side when asked, as a parent process
// may leave it); the reader first waits for pause.
test_support::PipedRun run_quorvane(int keys_fd, bool nonblocking,
                                    std::chrono::milliseconds pause) {
  test_support::PipedOptions options;
  options.reader = pause.count() > 0 ? test_support::Reader::pauses : test_support::Reader::reads;
  options.pause = pause;
  options.timeout = 30s;
  options.input_fd = keys_fd;
  options.nonblocking_output = nonblocking;
  return test_support::run_program_piped(test_support::built_program("quorvane"), {}, options);
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct OutputCase {
  const char* name;
  bool nonblocking;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class SlowReader : public testing::TestWithParam<OutputCase> {};

TEST_P(SlowReader, GetsEveryByteAfterAPause) {
  char name[] = "/tmp/quorvane-keys-XXXXXX";
  const int keys_fd = mkstemp(name);
  ASSERT_GE(keys_fd, 0);
  unlink(name);
  const std::string k = keys();
  ASSERT_EQ(write(keys_fd, k.data(), k.size()), static_cast<ssize_t>(k.size()));

  const test_support::PipedRun fast = run_quorvane(keys_fd, GetParam().nonblocking, 0ms);
  const test_support::PipedRun slow = run_quorvane(keys_fd, GetParam().nonblocking, kReaderPause);
  close(keys_fd);

  // The keys end inside the number entry: status 74, the end of input.
  ASSERT_TRUE(fast.finished && slow.finished);
  EXPECT_EQ(fast.status, 74);
  EXPECT_EQ(slow.status, 74);
  // Every refused number is echoed and answered, so the output is far more
  // than a pipe holds, and the writer had to wait for the paused reader.
  EXPECT_EQ(count(fast.output, "99999\n"), kRefused);
  EXPECT_EQ(count(fast.output, "Le nombre doit "), kRefused);
  EXPECT_GT(fast.output.size(), 2u * 65536u);
  EXPECT_TRUE(slow.held) << "quorvane ended while its reader paused";
  EXPECT_EQ(slow.output.size(), fast.output.size());
  EXPECT_TRUE(slow.output == fast.output);
}

INSTANTIATE_TEST_SUITE_P(Pipe, SlowReader,
                         testing::Values(OutputCase{"Blocking", false},
                                         OutputCase{"NonBlocking", true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
