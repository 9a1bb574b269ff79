// A small job-control shell for the tests. Run as the first process of a
// pty session (Session::raw_function), it starts a job, a function or a
// program, in a process group of its own in the foreground or the
// background, and on the test's word does to the job what a shell does for
// Ctrl+Z, "bg" and "fg": moves the foreground, sends signals, waits for the
// job to stop, puts its own settings on the terminal and writes its
// notices. Each step is done when the test asks and answered before the
// test goes on, and the job starts only once its group is where it should
// be, so nothing depends on timing. The shell ends when the job has ended,
// with its exit status, or 100 + its signal if it was killed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/report_pipe.hpp"

namespace test_support {

class JobShell {
 public:
  // Made before the session starts, so that the shell inherits the pipes.
  JobShell() = default;
  JobShell(const JobShell&) = delete;
  JobShell& operator=(const JobShell&) = delete;

  // Shell side, in the session's child: starts the job (in the foreground
  // or not) and plays the test's steps until the job has ended.
  int run(const std::function<int()>& job, bool in_front = true) const;
  int run_program(const std::string& path, bool in_front = true) const;

  // Test side. Each asks the shell for one step and tells whether it was
  // done; false also when the shell does not answer in time.
  bool front() const;          // the job's group into the foreground
  bool back() const;           // the foreground back to the shell
  bool signal(int sig) const;  // a signal to the job's group
  // Waits until the job is stopped (a stop not seen before); false if it
  // ends instead.
  bool wait_stopped() const;
  // The shell's own settings on the terminal, as set by the shell process.
  bool set_settings(const termios& settings) const;
  // Text written by the shell process on its terminal.
  bool write(std::string_view text) const;
  // The job's pid; -1 if the shell did not report it in time.
  pid_t job() const;

  // How long the test waits for the shell's answer to one step.
  static constexpr long kAnswerMs = 30000;

 private:
  bool ask(char step, std::string_view payload = {}) const;

  ReportPipe to_shell_;
  ReportPipe to_test_;
  mutable std::optional<pid_t> job_;
};

}  // namespace test_support
