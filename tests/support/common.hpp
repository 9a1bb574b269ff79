// The small things every part of the test-support library shares: the
// window size, a millisecond clock for bounded waits, the CPU time used, no
// core files from the deaths by signal that tests cause, and where the
// library reports a failure.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <sstream>
#include <string>

namespace test_support {

using namespace std::chrono_literals;

struct Size {
  int columns = 80;
  int rows = 25;
};

// The factor that every timed wait of this library is multiplied by: the
// environment variable QUORVANE_TEST_TIME_SCALE, a positive number (default
// 1), read once. Under an emulator (qemu-user runs a program several times
// slower, more so on a loaded machine) scripts/cross-test.sh sets it, so
// that a wait's ceiling grows with the emulator and no test's own
// time changes. A value that is not a positive number counts as 1.
double time_scale();
// A wait's time (a ceiling, a quiet period, a time to read for) multiplied
// by time_scale(); each timed wait of the library passes its times through
// this one function.
std::chrono::milliseconds scaled(std::chrono::milliseconds wait);

// Milliseconds of the monotonic clock.
inline long now_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// The user and system CPU time, in seconds, of this process (RUSAGE_SELF)
// or of its children that have ended and been waited for (RUSAGE_CHILDREN).
inline double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// No core files from the signals that would write one.
inline void no_core_files() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// Where the library reports what went wrong in a test (a wait that timed
// out, a pty that could not be opened). By default the message goes to
// standard error; the GoogleTest layer (tests/harness/harness.hpp) makes it
// a failure of the test that is running. The library's calls still answer
// as documented (false, an empty value), so a program without a test
// framework can go by them alone.
using FailureReporter = void (*)(const std::string& message);
void set_failure_reporter(FailureReporter reporter);
void report_failure(const std::string& message);

// Reports what was streamed into it when it goes out of scope.
class Failure {
 public:
  Failure() = default;
  Failure(const Failure&) = delete;
  Failure& operator=(const Failure&) = delete;
  ~Failure() { report_failure(text_.str()); }
  template <typename T>
  Failure& operator<<(const T& value) {
    text_ << value;
    return *this;
  }

 private:
  std::ostringstream text_;
};

}  // namespace test_support
