// A child with its standard output on a pipe (or a socket) instead of a
// terminal: a
// function run in a forked copy of the test process, or a program. The
// pipe is read as the child writes, after a pause, never, or not at all
// (closed before the child starts); standard input is /dev/null, bytes
// given on a pipe that then ends, or a descriptor of the caller's. Every
// wait is bounded: a child still running at the end is killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/common.hpp"

namespace test_support {

struct PipedRun {
  std::string output;  // everything the child wrote to its standard output
  bool exited = false;
  int status = -1;
  bool signalled = false;
  int signal = 0;
  bool finished = false;  // ended within the time allowed
  bool held = false;      // still running when a pausing reader began to read
};

// How the test reads the child's output pipe.
enum class Reader { reads, pauses, never_reads, closed };
inline constexpr std::chrono::seconds kReaderPause{3};

struct PipedOptions {
  Reader reader = Reader::reads;
  // The reader's pause is its own behaviour, as given; the time allowed is
  // multiplied by the library's wait factor (scaled(), common.hpp).
  std::chrono::milliseconds pause = kReaderPause;  // of Reader::pauses
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
  // Standard input: these bytes on a pipe, then its end (at most PIPE_BUF
  // bytes, so that the pipe holds them all before the child reads) ...
  std::string input;
  // ... or this descriptor (a file of keys is read from its start); else
  // /dev/null.
  int input_fd = -1;
  // The writing end made non-blocking, as a parent process may leave it.
  bool nonblocking_output = false;
  // Standard output a stream socket instead of a pipe.
  bool output_socket = false;
};

// Runs body in a forked child, which exits with body's result.
PipedRun run_piped(const std::function<int()>& body, const PipedOptions& options);
// Runs a program (path, then its arguments) with the test's environment.
PipedRun run_program_piped(const std::string& path, const std::vector<std::string>& args,
                           const PipedOptions& options);

// In a child that is to become a program (the child of a pty session):
// makes standard output a pipe whose reading end is closed at once
// (Reader::closed), taken by a helper process that reads head_bytes bytes
// and then closes it (Reader::reads), or held open by the program itself
// and never read (Reader::never_reads); then runs the program in place.
[[noreturn]] void exec_with_output_pipe(Reader reader, const std::string& path,
                                        std::size_t head_bytes = 0);

// The console suites' short form.
inline PipedRun run_piped(const std::function<int()>& body, Reader reader = Reader::reads,
                          std::chrono::seconds timeout = std::chrono::seconds(10),
                          const std::string& input = {}) {
  PipedOptions options;
  options.reader = reader;
  options.timeout = timeout;
  options.input = input;
  return run_piped(body, options);
}

}  // namespace test_support
