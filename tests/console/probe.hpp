// The console tests' names for the test-support library's report pipe and
// piped run: the pipe on which a child reports values to the test (the
// console model's cursor, codes read), and a child run with its standard
// output on a pipe instead of a terminal.
#pragma once

#include "harness.hpp"

namespace console_test {

using Probe = test_support::ReportPipe;
using test_support::kReaderPause;
using test_support::PipedRun;
using test_support::Reader;
using test_support::run_piped;

}  // namespace console_test
