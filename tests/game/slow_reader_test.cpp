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

constexpr int kRefused = 3000;  // numbers above 1000, each answered by an error line
constexpr auto kReaderPause = 4s;

// The welcome screen left with Enter, then kRefused numbers that are refused
// and acknowledged, then the end of input: the output does not depend on the
// secret, so two runs write the same bytes.
std::string keys() {
  std::string k = "\r";
  for (int i = 0; i < kRefused; ++i) k += "99999\r\r";
  return k;
}

struct Outcome {
  std::string output;
  int status = -1;     // exit status, -1 unless it exited
  bool held = false;   // still running when the paused reader began to read
  bool ended = false;  // ended in the time allowed
};

// Runs quorvane with its keys from a file and its standard output on a pipe
// (made non-blocking on the writing side when asked, as a parent process
// may leave it); the reader first waits for pause.
Outcome run_quorvane(int keys_fd, bool nonblocking, std::chrono::milliseconds pause) {
  Outcome run;
  int out[2];
  if (pipe(out) != 0 || lseek(keys_fd, 0, SEEK_SET) != 0) return run;
  const std::string path = harness::built_program("quorvane");
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (nonblocking) fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    dup2(keys_fd, 0);
    dup2(out[1], 1);
    close(out[1]);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return run;
  }
  poll(nullptr, 0, static_cast<int>(pause.count()));
  int status = 0;
  run.held = waitpid(pid, &status, WNOHANG) == 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool reaped = !run.held;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[16384];
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    run.output.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (!reaped) {
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        break;
      }
      poll(nullptr, 0, 20);
    }
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
  }
  run.ended = true;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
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

  const Outcome fast = run_quorvane(keys_fd, GetParam().nonblocking, 0ms);
  const Outcome slow = run_quorvane(keys_fd, GetParam().nonblocking, kReaderPause);
  close(keys_fd);

  // The keys end inside the number entry: status 74, the end of input.
  ASSERT_TRUE(fast.ended && slow.ended);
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
