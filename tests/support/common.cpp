// Failure reports of the test-support library; see common.hpp.
#include "support/common.hpp"

#include <cstdio>

namespace test_support {

namespace {

void to_standard_error(const std::string& message) {
  std::fprintf(stderr, "test-support: %s\n", message.c_str());
}

FailureReporter g_reporter = &to_standard_error;

}  // namespace

void set_failure_reporter(FailureReporter reporter) {
  g_reporter = reporter != nullptr ? reporter : &to_standard_error;
}

void report_failure(const std::string& message) {
  g_reporter(message);
}

}  // namespace test_support
