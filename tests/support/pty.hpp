// Pseudo-terminals for the tests and the benchmarks: opening one of a given
// size, making its slave side a child's controlling terminal and standard
// input, output and error, and starting a program on it directly (no shell
// between), with extra descriptors of the caller's and an exact
// environment, as the benchmarks need for their counts and timings.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/common.hpp"

namespace test_support {

// Opens a pty of the given size. With raw_output the line's output
// processing is off, so that a program that leaves the terminal settings
// alone gets its bytes through unchanged ("\n" not made "\r\n"). The master
// is closed on exec. False with error set when it cannot be opened.
bool open_pty(Size size, bool raw_output, int& master, int& slave, std::string& error);

// In a freshly forked child: a session of its own whose controlling
// terminal is slave, which becomes descriptors 0, 1 and 2. Only
// async-signal-safe calls.
void attach_to_pty(int slave);

struct Launch {
  std::string path;
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value", added to a small fixed environment
  std::string preload;           // path of the syscount library; empty for none
  bool control = false;          // give the program a command pipe on descriptor 3
  int columns = 80;
  int rows = 25;
  bool raw_output = false;  // see open_pty()
};

// Starts launch.path on a new pty as its controlling terminal, standard
// input, output and error. Returns the child's pid, or -1 with error set.
// master gets the pty's master side; control_fd and record_fd (or -1)
// become the child's descriptors 3 and 4 (and SYSCOUNT_FD=4 is set with the
// second). forked_at, when given, gets the time just before the fork.
pid_t spawn_on_pty(const Launch& launch, int& master, int control_fd, int record_fd,
                   std::string& error, std::chrono::steady_clock::time_point* forked_at = nullptr);

}  // namespace test_support
