// A pipe on which a forked child (or another process of a test) reports
// to the test: made before the fork, so that the child inherits both ends;
// the reading end does not block, and every read waits through poll,
// bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/common.hpp"

namespace test_support {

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
  // A value of a plain type (a pid, a position) as its bytes.
  template <typename T>
  void send_value(const T& value) const {
    static_assert(std::is_trivially_copyable_v<T>);
    send(fds_[1], std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  }

  // Receiving side: count bytes, or fewer if they do not come within
  // timeout_ms.
  std::vector<std::uint8_t> receive(std::size_t count, long timeout_ms = 5000) const {
    std::vector<std::uint8_t> got;
    const long deadline =
        now_ms() + static_cast<long>(scaled(std::chrono::milliseconds(timeout_ms)).count());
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
  // A value that send_value() sent; none if it does not come in time.
  template <typename T>
  std::optional<T> receive_value(long timeout_ms = 5000) const {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::vector<std::uint8_t> bytes = receive(sizeof(T), timeout_ms);
    if (bytes.size() != sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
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
