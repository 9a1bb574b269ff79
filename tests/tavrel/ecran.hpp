// Helpers for the tavrel screen tests: a pipe on which the child reports
// what the screen cannot show, and checks of cell runs on the pty's screen.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "harness/harness.hpp"

namespace ecran {

// A pipe from the child to the test. The child inherits the write end when
// the session forks; the test closes its own copy and reads after the exit.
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
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

  // Child side: sends text on fd.
  static void send(int fd, std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Test side, once the child has exited: everything it sent.
  std::string received() {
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

// Column and row of the k-th character of a text written from (column, row)
// on a screen `columns` wide, the console wrapping at the last column.
inline harness::Cursor position_of(int column, int row, std::size_t k, int columns) {
  const int offset = column - 1 + static_cast<int>(k);
  return {offset % columns + 1, row + offset / columns};
}

// The Latin-1 text stands on the screen from (column, row) on, wrapped, in
// fg on bg.
inline void expect_text(const harness::Session& s, int column, int row, std::string_view latin1,
                        int fg, int bg) {
  for (std::size_t k = 0; k < latin1.size(); ++k) {
    const harness::Cursor at = position_of(column, row, k, s.size().columns);
    const harness::Cell cell = s.cell(at.column, at.row);
    const auto expected = static_cast<char32_t>(static_cast<unsigned char>(latin1[k]));
    ASSERT_EQ(cell.ch, expected) << "character " << k << " at " << at.column << "," << at.row;
    ASSERT_EQ(cell.fg, fg) << "character " << k << " at " << at.column << "," << at.row;
    ASSERT_EQ(cell.bg, bg) << "character " << k << " at " << at.column << "," << at.row;
  }
}

// Columns from..to of row are blank in background bg.
inline void expect_blank(const harness::Session& s, int row, int from, int to, int bg) {
  for (int column = from; column <= to; ++column) {
    const harness::Cell cell = s.cell(column, row);
    ASSERT_EQ(cell.ch, U' ') << "at " << column << "," << row;
    ASSERT_EQ(cell.bg, bg) << "at " << column << "," << row;
  }
}

// The marker the child writes after the operation under test: it shows
// where the cursor was left and in which colours.
inline constexpr char kMarker = '#';

inline void expect_marker(const harness::Session& s, harness::Cursor at, int fg, int bg) {
  const harness::Cell cell = s.cell(at.column, at.row);
  EXPECT_EQ(cell.ch, static_cast<char32_t>(kMarker))
      << "cursor not left at " << at.column << "," << at.row << "; screen:\n"
      << s.screen_text();
  EXPECT_EQ(cell.fg, fg);
  EXPECT_EQ(cell.bg, bg);
  EXPECT_FALSE(cell.blink);
}

// Waits for the child's end and expects a normal exit.
inline void expect_clean_exit(harness::Session& s) {
  const harness::Exit e = s.wait_exit();
  EXPECT_TRUE(e.exited && e.status == 0)
      << "child did not end well (exited " << e.exited << ", status " << e.status << ", signal "
      << e.signal << "); screen:\n"
      << s.screen_text();
}

}  // namespace ecran
