// Input: READKEY with its queue of decoded codes, the wait that also sees
// the signals' requests (resume, resize), the cursor position query and the
// end of input.
#include "console/internal.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace console::detail {

namespace {

// How long READKEY waits for the rest of an escape sequence before a lone
// ESC counts as the Escape key.
constexpr int kKeyWaitMs = 30;
// How long the start position query waits for the terminal's answer.
constexpr int kQueryWaitMs = 200;

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

void deliver(std::vector<std::uint8_t>& codes) {
  State& s = state();
  for (const std::uint8_t code : codes) s.keys.push_back(code);
  codes.clear();
}

// Feeds what read() gave to the decoder and queues the keys it completes.
void feed(const std::uint8_t* bytes, std::size_t n) {
  State& s = state();
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < n; ++i) s.decoder.feed(bytes[i], codes);
  deliver(codes);
}

// Ends the decoder's wait for the LF of a CR LF, when nothing else is held:
// a sequence begun waits for its rest or for the pause instead.
void end_burst() {
  State& s = state();
  if (s.decoder.pending()) return;
  std::vector<std::uint8_t> codes;
  s.decoder.expire(codes);
  deliver(codes);
}

// Reads what in_fd has, blocking until something comes. False once input
// has ended (end of file, EIO or any other read error, which would
// otherwise repeat for ever). An input that another process made
// non-blocking is waited for by poll, at most again_wait_ms (-1: no limit).
bool read_input(int again_wait_ms) {
  State& s = state();
  std::uint8_t bytes[4096];
  for (;;) {
    const ssize_t n = read(s.in_fd, bytes, sizeof bytes);
    if (n > 0) {
      feed(bytes, static_cast<std::size_t>(n));
      // The bytes that came together are all fed: an LF in a later read is
      // a key of its own (Ctrl+J), not the end of a CR LF. A read that
      // filled the buffer may have more of the same burst behind it.
      if (static_cast<std::size_t>(n) < sizeof bytes) end_burst();
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (again_wait_ms == 0) return true;  // the caller polls again
      pollfd p{s.in_fd, POLLIN, 0};
      const int ready = poll(&p, 1, again_wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return true;
      if (ready > 0 && (p.revents & POLLNVAL) == 0) continue;
    }
    s.input_ended = true;
    return false;
  }
}

// The program's end_of_input, or the default: pending output written, the
// terminal given back, then the program's normal exit path (atexit
// handlers, static destructors, stdio buffers), as after a return from main.
[[noreturn]] void end_of_input() {
  State& s = state();
  if (s.options.end_of_input != nullptr) s.options.end_of_input();
  // The default end, also when the program's came back although it must not.
  write_out();
  std::fflush(stdout);
  stop();
  std::exit(kEndOfInputStatus);
}

}  // namespace

void learn_position() {
  State& s = state();
  if (s.position_known) return;
  s.position_known = true;
  s.column = 1;
  s.row = 1;
  if (!s.can_query || s.input_ended) return;
  append("\x1b[6n");
  write_out();
  s.decoder.expect_cursor_report();
  const long deadline = now_ms() + kQueryWaitMs;
  for (;;) {
    if (const auto report = s.decoder.take_cursor_report()) {
      const bool inside = report->column >= 1 && report->column <= s.columns && report->row >= 1 &&
                          report->row <= s.rows;
      s.column = report->column < 1 ? 1 : std::min(report->column, s.columns);
      s.row = report->row < 1 ? 1 : std::min(report->row, s.rows);
      s.real_position_known = inside;
      s.real_column = s.column;
      s.real_row = s.row;
      return;
    }
    const long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{s.in_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (!read_input(0)) break;
  }
  // No answer: 1, 1 is assumed, and the first output moves there.
  s.real_position_known = false;
}

}  // namespace console::detail

namespace console {

using namespace detail;

namespace detail {
namespace {

// What the program wrote is on the screen, the colours set and the cursor
// where the next key acts, before the wait; also after a repaint that the
// signals asked for during the wait.
// Nothing is held across the wait, also inside a Batch.
void ready_for_wait() {
  Operation op;
  if (state().escapes) prepare_for_wait();
  write_out();
}

}  // namespace
}  // namespace detail

std::uint8_t READKEY() {
  State& s = state();
  if (s.options.before_key_wait != nullptr) {
    ensure_started();
    s.options.before_key_wait();
  }
  ready_for_wait();
  retake_terminal();
  std::vector<std::uint8_t> codes;
  for (;;) {
    if (!s.filtered.empty()) {
      const std::uint8_t code = s.filtered.front();
      s.filtered.pop_front();
      return code;
    }
    if (!s.keys.empty()) {
      const std::uint8_t code = s.keys.front();
      s.keys.pop_front();
      if (s.options.key_filter == nullptr) return code;
      // The decoder queues a key without a character as 0 and its scan
      // code together, so the filter sees the whole key.
      std::uint8_t scan = 0;
      if (code == 0 && !s.keys.empty()) {
        scan = s.keys.front();
        s.keys.pop_front();
      }
      const KeyCodes out = s.options.key_filter(code, scan);
      const std::size_t count = std::min<std::size_t>(out.count, sizeof out.codes);
      for (std::size_t i = 0; i < count; ++i) s.filtered.push_back(out.codes[i]);
      continue;
    }
    if (s.input_ended) {
      // A lone ESC held when the input ended is still a key.
      s.decoder.expire(codes);
      deliver(codes);
      if (!s.keys.empty()) continue;
      end_of_input();
    }
    // The wait is a poll on the input and on the pipe that the signal
    // handlers wake (resume, resize: the repaint is done here, and the wait
    // goes on). A terminal is polled also for another reason: its input
    // ends while the program waits only when its mode is switched to line
    // mode and the end-of-file key typed, and a read begun in key-by-key
    // mode does not return for that, but a poll does. With a sequence
    // begun, the rest follows at once or the key was a lone ESC.
    const int wake = wake_fd();
    if (s.decoder.pending() || s.in_terminal || wake >= 0) {
      pollfd p[2] = {{s.in_fd, POLLIN, 0}, {wake, POLLIN, 0}};
      const int ready = poll(p, wake >= 0 ? 2 : 1, s.decoder.pending() ? kKeyWaitMs : -1);
      if (ready < 0) {
        if (errno == EINTR) {
          ready_for_wait();  // the signals' work, if any
        } else {
          s.input_ended = true;
        }
        continue;
      }
      if (ready == 0) {
        s.decoder.expire(codes);
        deliver(codes);
        continue;
      }
      if (wake >= 0 && p[1].revents != 0) {
        ready_for_wait();  // the signals' work
        if (p[0].revents == 0) continue;
      }
      if ((p[0].revents & POLLNVAL) != 0) {
        s.input_ended = true;
        continue;
      }
      if (p[0].revents == 0) continue;
    }
    read_input(-1);
    // A late answer to the position query is no key.
    s.decoder.take_cursor_report();
  }
}

}  // namespace console
