// Failure reports and the wait factor of the test-support library; see
// common.hpp.
#include "support/common.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace test_support {

namespace {

void to_standard_error(const std::string& message) {
  std::fprintf(stderr, "test-support: %s\n", message.c_str());
}

FailureReporter g_reporter = &to_standard_error;

}  // namespace

double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("QUORVANE_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Not a number, trailing text, zero, negative, NaN or absurd: 1.
    if (*end != '\0' || !std::isfinite(value) || value <= 0 || value > 1000) {
      std::fprintf(stderr,
                   "test-support: QUORVANE_TEST_TIME_SCALE=%s is no positive number; using 1\n",
                   text);
      return 1.0;
    }
    return value;
  }();
  return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds wait) {
  return std::chrono::milliseconds(std::llround(static_cast<double>(wait.count()) * time_scale()));
}

void set_failure_reporter(FailureReporter reporter) {
  g_reporter = reporter != nullptr ? reporter : &to_standard_error;
}

void report_failure(const std::string& message) {
  g_reporter(message);
}

}  // namespace test_support
