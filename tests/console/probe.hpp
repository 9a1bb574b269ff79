// Helpers of the console tests: the pipe on which a child reports values to
// the test (the console model's cursor, codes read), and a child run with its
// standard output on a pipe instead of a terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace console_test {

// Bytes from child to test: the shared report pipe.
using Probe = test_support::ReportPipe;

struct PipedRun {
  std::string output;  // everything the child wrote to its standard output
  bool exited = false;
  int status = -1;
  bool signalled = false;
  int signal = 0;
  bool finished = false;  // ended within the time allowed
};

// How the test reads the child's output pipe: as it comes, after a pause of
// kReaderPause, never, or not at all (closed before the child starts).
enum class Reader { reads, pauses, never_reads, closed };
inline constexpr std::chrono::seconds kReaderPause{3};

// Runs body in a forked child with standard output on a pipe and standard
// input from /dev/null, or from a pipe holding input and then ending; the
// child exits with body's result. The output pipe is read as the child
// writes, never read, or closed before the child starts.
inline PipedRun run_piped(const std::function<int()>& body, Reader reader = Reader::reads,
                          std::chrono::seconds timeout = std::chrono::seconds(10),
                          const std::string& input = {}) {
  PipedRun run;
  int keys[2] = {-1, -1};
  if (!input.empty()) {
    // Small enough for the pipe to hold it all before the child reads.
    if (input.size() > PIPE_BUF || pipe(keys) != 0) return run;
    const bool written =
        write(keys[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(keys[1]);
    if (!written) {
      close(keys[0]);
      return run;
    }
  }
  int fds[2];
  if (pipe(fds) != 0) return run;
  if (reader == Reader::closed) {
    close(fds[0]);
    fds[0] = -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (fds[0] >= 0) close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    dup2(keys[0] >= 0 ? keys[0] : open("/dev/null", O_RDONLY), 0);
    _exit(body());
  }
  if (keys[0] >= 0) close(keys[0]);
  close(fds[1]);
  const auto begin = std::chrono::steady_clock::now();
  const auto deadline = begin + timeout;
  int status = 0;
  bool reaped = false;
  bool open_end = fds[0] >= 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    if (reaped && (!open_end || reader == Reader::never_reads)) break;
    const bool reading =
        reader == Reader::reads ||
        (reader == Reader::pauses && std::chrono::steady_clock::now() >= begin + kReaderPause);
    if (open_end && reading) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 20) == 1) {
        char chunk[4096];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) {
          open_end = false;
        } else {
          run.output.append(chunk, static_cast<std::size_t>(n));
        }
      }
    } else {
      poll(nullptr, 0, 20);
    }
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else {
    run.finished = true;
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signalled = WIFSIGNALED(status);
    run.signal = run.signalled ? WTERMSIG(status) : 0;
  }
  if (fds[0] >= 0) close(fds[0]);
  return run;
}

}  // namespace console_test
