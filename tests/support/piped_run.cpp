// Children with their output on a pipe; see piped_run.hpp.
#include "support/piped_run.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "support/session.hpp"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

PipedRun run(const std::function<void()>& child_main, const PipedOptions& options) {
  PipedRun run;
  int keys[2] = {-1, -1};
  if (!options.input.empty()) {
    // The whole input is written before the fork, while nothing reads it, so it must fit in the
    // pipe's buffer: a longer one could block here for good. Closing the writing end then gives
    // the child an end of input after the last byte.
    if (options.input.size() > PIPE_BUF || ::pipe(keys) != 0) {
      Failure() << "piped run: " << options.input.size() << " bytes of input do not fit in a pipe";
      return run;
    }
    const bool written = ::write(keys[1], options.input.data(), options.input.size()) ==
                         static_cast<ssize_t>(options.input.size());
    ::close(keys[1]);
    if (!written) {
      ::close(keys[0]);
      return run;
    }
  } else if (options.input_fd >= 0) {
    // A duplicate shares its file offset with the caller's descriptor, so the seek and the child's
    // reads move the caller's position too.
    keys[0] = ::dup(options.input_fd);
    // A file is read from its start; a pipe or a terminal as it is.
    if (keys[0] < 0 || (::lseek(keys[0], 0, SEEK_SET) != 0 && errno != ESPIPE)) {
      Failure() << "piped run: the input cannot be read from its start";
      if (keys[0] >= 0) ::close(keys[0]);
      return run;
    }
  }
  int out[2];
  const int made = options.output_socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, out) : ::pipe(out);
  if (made != 0) {
    Failure() << "piped run: no pipe or socket for the output";
    if (keys[0] >= 0) ::close(keys[0]);
    return run;
  }
  if (options.reader == Reader::closed) {
    ::close(out[0]);
    out[0] = -1;
  }
  std::fflush(nullptr);  // else written twice
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Were this copy left open, the child would count as a reader of its own output and would get
    // no SIGPIPE or EPIPE once the test's end is closed.
    if (out[0] >= 0) ::close(out[0]);
    if (options.nonblocking_output) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    ::dup2(out[1], 1);
    ::close(out[1]);
    ::dup2(keys[0] >= 0 ? keys[0] : ::open("/dev/null", O_RDONLY), 0);
    child_main();
    ::_exit(127);
  }
  // The parent gives up its copies; with out[1] still open here, read() below would never report
  // the end of the output.
  if (keys[0] >= 0) ::close(keys[0]);
  ::close(out[1]);
  if (pid < 0) {
    Failure() << "piped run: fork failed";
    if (out[0] >= 0) ::close(out[0]);
    return run;
  }
  const auto begin = Clock::now();
  const auto deadline = begin + scaled(options.timeout);
  const auto reading_from = options.reader == Reader::pauses ? begin + options.pause : begin;
  bool reading_started = false;
  int status = 0;
  bool reaped = false;
  bool open_end = out[0] >= 0;
  while (Clock::now() < deadline) {
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    const bool reads = options.reader == Reader::reads || options.reader == Reader::pauses;
    if (reads && !reading_started && Clock::now() >= reading_from) {
      reading_started = true;
      run.held = options.reader == Reader::pauses && !reaped;
    }
    // After the child has ended, a reading run goes on to the end of the pipe, so that output
    // still buffered is not lost; never_reads and closed leave at once. A descendant that keeps
    // the writing end open holds the loop until the deadline.
    if (reaped && (!open_end || !reads)) break;
    if (open_end && reading_started) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) {
        char chunk[16384];
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0) {
          open_end = false;
        } else {
          run.output.append(chunk, static_cast<std::size_t>(n));
        }
      }
    } else {
      ::poll(nullptr, 0, 20);
    }
  }
  // The deadline came first: the child is killed and reaped so that no zombie remains, finished
  // stays false and status -1, and the output read so far is kept.
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else {
    run.finished = true;
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signalled = WIFSIGNALED(status);
    run.signal = run.signalled ? WTERMSIG(status) : 0;
  }
  if (out[0] >= 0) ::close(out[0]);
  return run;
}

}  // namespace

void exec_with_output_pipe(Reader reader, const std::string& path, std::size_t head_bytes) {
  int p[2];
  if (::pipe(p) != 0) ::_exit(120);
  if (reader == Reader::reads || reader == Reader::pauses) {
    const pid_t helper = ::fork();
    if (helper == 0) {
      ::close(p[1]);
      char byte = 0;
      for (std::size_t taken = 0; taken < head_bytes && ::read(p[0], &byte, 1) == 1; ++taken) {
      }
      ::_exit(0);
    }
  }
  ::dup2(p[1], 1);
  ::close(p[1]);
  // With never_reads the program inherits the reading end, so its writes fill the pipe and then
  // block; otherwise a write fails once no helper holds that end either.
  if (reader != Reader::never_reads) ::close(p[0]);
  exec_program(path);
  ::_exit(122);
}

PipedRun run_piped(const std::function<int()>& body, const PipedOptions& options) {
  // _exit() flushes no stdio buffers, so body must flush what it printed through stdio for it to
  // reach the pipe.
  return run([&body] { ::_exit(body()); }, options);
}

PipedRun run_program_piped(const std::string& path, const std::vector<std::string>& args,
                           const PipedOptions& options) {
  return run(
      [&path, &args] {
        exec_program(path, args);
        ::_exit(127);
      },
      options);
}

}  // namespace test_support
