// The test-support library for GoogleTest suites: every piece of it (the
// pty session and its emulator, the job-control shell, the piped run, the
// report pipe, the system call counter's records) and the checks the suites
// share, with the library's failures (a wait that timed out, a child that
// did not start) reported as failures of the test that is running. The
// library itself knows no test framework; this header is its only tie to
// GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "support/common.hpp"
#include "support/job_shell.hpp"
#include "support/piped_run.hpp"
#include "support/report_pipe.hpp"
#include "support/session.hpp"
#include "support/texts.hpp"

namespace test_support {

// Shown as "column,row" in test failures.
inline void PrintTo(const Cursor& c, std::ostream* os) {
  *os << c.column << ',' << c.row;
}

// The screen as the user's own shell left it: the given rows of text at the
// top, every other row blank, the first and last column of every row in the
// terminal's own colours, and the cursor at the start of the row below the
// text. What a program that gives the user's screen back leaves.
inline void expect_users_screen(const Session& s, const std::vector<std::string>& text) {
  const Size size = s.size();
  for (int row = 1; row <= size.rows; ++row) {
    const std::size_t i = static_cast<std::size_t>(row - 1);
    EXPECT_EQ(s.row(row), i < text.size() ? text[i] : "") << "row " << row;
    for (const int column : {1, size.columns}) {
      EXPECT_EQ(s.cell(column, row).bg, -1) << column << ',' << row;
    }
  }
  EXPECT_EQ(s.cursor(), (Cursor{1, static_cast<int>(text.size()) + 1}));
}

namespace gtest {

inline void report(const std::string& message) {
  ADD_FAILURE() << message;
}

// Set before main in every program that includes this header.
inline const bool kReportsToGoogleTest = (set_failure_reporter(&report), true);

}  // namespace gtest

}  // namespace test_support
