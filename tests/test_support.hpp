// What several test suites share: the PC colour numbers as the harness
// reports them, a pipe on which a forked child reports to the test, no core
// files from the deaths by signal that tests cause, and a millisecond clock
// for bounded waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The PC palette, as harness::Cell gives colours. A background is taken
// modulo 8 by the console, so background 14 shows as kBrown.
namespace pc {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
}  // namespace pc

// Milliseconds of the monotonic clock.
inline long now_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// No core files from the signals that would write one.
inline void no_core_files() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// Bytes from a forked child to the test (or between two processes of a
// test). Made before the fork, so that the child inherits both ends. The
// reading end does not block: reads wait through poll, bounded.
class ReportPipe {
 public:
  ReportPipe() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    if (fds_[0] >= 0) ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
  }
  ReportPipe(const ReportPipe&) = delete;
  ReportPipe& operator=(const ReportPipe&) = delete;
  ~ReportPipe() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }

  int writer() const { return fds_[1]; }
  // The test's own copy of the writing end, closed once the child has it.
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

  // Sending side.
  static void send(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send(const std::vector<std::uint8_t>& bytes) const {
    send(fds_[1], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // Receiving side: count bytes, or fewer if they do not come within
  // timeout_ms.
  std::vector<std::uint8_t> receive(std::size_t count, long timeout_ms = 5000) const {
    std::vector<std::uint8_t> got;
    const long deadline = now_ms() + timeout_ms;
    while (got.size() < count) {
      const long left = deadline - now_ms();
      pollfd p{fds_[0], POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) break;
      std::uint8_t byte = 0;
      const ssize_t n = ::read(fds_[0], &byte, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n != 1) break;
      got.push_back(byte);
    }
    return got;
  }
  // Receiving side, once the sender is done: everything there.
  std::string received() const {
    std::string out;
    char buffer[512];
    for (;;) {
      const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace test_support
