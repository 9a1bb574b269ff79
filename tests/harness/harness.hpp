// The test-support library for GoogleTest suites: every piece of it (the
// pty session and its emulator, the job-control shell, the piped run, the
// report pipe, the system call counter's records), with the library's
// failures (a wait that timed out, a child that did not start) reported as
// failures of the test that is running. The library itself knows no test
// framework; this header is its only tie to GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/common.hpp"
#include "support/job_shell.hpp"
#include "support/piped_run.hpp"
#include "support/report_pipe.hpp"
#include "support/session.hpp"

namespace test_support {

// Shown as "column,row" in test failures.
inline void PrintTo(const Cursor& c, std::ostream* os) {
  *os << c.column << ',' << c.row;
}

namespace gtest {

inline void report(const std::string& message) {
  ADD_FAILURE() << message;
}

// Set before main in every program that includes this header.
inline const bool kReportsToGoogleTest = (set_failure_reporter(&report), true);

}  // namespace gtest

}  // namespace test_support
