// Input: READKEY with its queue of decoded codes and the key filter, the
// wait loop over the backend's wait (which also sees the signals' requests:
// resume, resize), the key test, the timed wait and the pause, the cursor
// position query and the end of input.
#include "console/internal.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tavrel::console::detail {

namespace {

// How long the start position query waits for the terminal's answer.
constexpr int kQueryWaitMs = 200;

void deliver(std::vector<std::uint8_t>& codes) {
  State& s = state();
  for (const std::uint8_t code : codes) s.keys.push_back(code);
  codes.clear();
}

}  // namespace

void feed(const std::uint8_t* bytes, std::size_t n) {
  State& s = state();
  s.input_at_ms = now_ms();
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < n; ++i) s.decoder.feed(bytes[i], codes);
  deliver(codes);
}

void end_of_bytes() {
  std::vector<std::uint8_t> codes;
  state().decoder.expire(codes);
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

namespace {

// The program's end_of_input, then the backend's end, also when the
// program's came back although it must not.
[[noreturn]] void end_of_input() {
  State& s = state();
  Backend& ending = backend();
  if (ending.resumable()) s.input_ended = false;
  if (s.hooks.end_of_input != nullptr) s.hooks.end_of_input();
  ending.end_without_keys();
  std::abort();  // not reached: each backend's end exits or throws
}

}  // namespace

void learn_position() {
  State& s = state();
  Pen& model = s.model;
  if (model.position_known) return;
  model.position_known = true;
  model.column = 1;
  model.row = 1;
  if (!s.can_query || s.input_ended) return;
  append(kPositionQuery);
  write_out();
  s.decoder.expect_cursor_report();
  const long deadline = now_ms() + kQueryWaitMs;
  for (;;) {
    if (const auto report = s.decoder.take_cursor_report()) {
      const bool inside = report->column >= 1 && report->column <= s.columns && report->row >= 1 &&
                          report->row <= s.rows;
      model.column = report->column < 1 ? 1 : std::min(report->column, s.columns);
      model.row = report->row < 1 ? 1 : std::min(report->row, s.rows);
      s.real.position_known = inside;
      s.real.column = model.column;
      s.real.row = model.row;
      return;
    }
    const long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{s.in_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (!read_terminal_input(0)) break;
  }
  // No answer: 1, 1 is assumed, and the first output moves there.
  s.real.position_known = false;
}

}  // namespace tavrel::console::detail

namespace tavrel::console {

using namespace detail;

namespace detail {
namespace {

// The program's stdio text is on the screen too while the console waits,
// as it would be while a program of its own reads its input.
void flush_stdio() {
  backend().flush_stdio();
}

}  // namespace

// What the program wrote is on the screen, the colours set and the cursor
// where the next key acts, before the wait; also after a repaint that the
// signals asked for during the wait.
// Nothing is held across the wait, also inside a Batch.
void ready_for_wait() {
  Operation op;
  prepare_for_wait();
  write_out();
  flush_stdio();
}

bool tell_resize() {
  State& s = state();
  if (!s.resize_notice_due || s.in_resize_notice) return false;
  if (s.hooks.after_resize == nullptr) {
    s.resize_notice_due = false;
    return false;
  }
  // Set for the call and cleared after it, also when it throws (as a key
  // filter may).
  struct Telling {
    Telling() { state().in_resize_notice = true; }
    ~Telling() { state().in_resize_notice = false; }
    Telling(const Telling&) = delete;
    Telling& operator=(const Telling&) = delete;
  };
  // A change while the program is told (its drawing may run into a repaint)
  // is told again after it.
  while (s.resize_notice_due && s.started) {
    s.resize_notice_due = false;
    const Pen before = s.model;
    {
      const Telling telling;
      s.hooks.after_resize(s.terminal_columns, s.terminal_rows);
    }
    if (!s.started) break;
    s.model = before;
    ready_for_wait();
  }
  return true;
}

namespace {

// True when a code can be given out at once. Keys the decoder made go
// through the key filter here, so that a key it drops is no key waiting.
bool code_ready() {
  State& s = state();
  while (s.filtered.empty() && !s.keys.empty()) {
    if (s.hooks.key_filter == nullptr) return true;
    const std::uint8_t code = s.keys.front();
    s.keys.pop_front();
    // The decoder queues a key without a character as 0 and its scan code
    // together, so the filter sees the whole key.
    std::uint8_t scan = 0;
    if (code == 0 && !s.keys.empty()) {
      scan = s.keys.front();
      s.keys.pop_front();
    }
    const KeyCodes out = s.hooks.key_filter(code, scan);
    const std::size_t count = std::min<std::size_t>(out.count, sizeof out.codes);
    for (std::size_t i = 0; i < count; ++i) s.filtered.push_back(out.codes[i]);
  }
  return !s.filtered.empty();
}

std::uint8_t take_code() {
  State& s = state();
  std::deque<std::uint8_t>& queue = s.filtered.empty() ? s.keys : s.filtered;
  const std::uint8_t code = queue.front();
  queue.pop_front();
  return code;
}

}  // namespace

void expire_if_paused() {
  State& s = state();
  if (!s.decoder.pending() || now_ms() - s.input_at_ms < s.escape_delay_ms) return;
  std::vector<std::uint8_t> codes;
  s.decoder.expire(codes);
  deliver(codes);
}

namespace {

void wait_input(int limit_ms) {
  backend().wait_input(limit_ms);
}

}  // namespace

namespace {

// The key wait of READKEY and READKEY_TIMED: the next code, or -1 when
// limit_ms (-1: no limit) passed without one. Ends through end_of_input
// once input has ended with nothing left.
int wait_key(int limit_ms) {
  // Started first: a wait after stop() starts with the default options, so
  // the hook is read from those, not from the options of the start before.
  ensure_started();
  State& s = state();
  if (s.hooks.before_key_wait != nullptr) s.hooks.before_key_wait();
  ready_for_wait();
  retake_terminal();
  const long deadline = now_ms() + std::max(0, limit_ms);
  bool waited = false;
  for (;;) {
    tell_resize();
    if (code_ready()) return take_code();
    if (s.input_ended) {
      // A lone ESC held when the input ended is still a key.
      std::vector<std::uint8_t> codes;
      s.decoder.expire(codes);
      deliver(codes);
      if (code_ready()) continue;
      end_of_input();
    }
    int left = -1;
    if (limit_ms >= 0) {
      if (waited && backend().timed_wait_over(limit_ms, deadline)) return -1;
      left = ms_until(deadline);
    }
    wait_input(left);
    waited = true;
  }
}

}  // namespace

void set_escape_delay(int option_ms, const char* environment) {
  int& delay = state().escape_delay_ms;
  if (option_ms >= 0) {
    delay = std::min(option_ms, kMaxEscapeDelayMs);
    return;
  }
  delay = kDefaultEscapeDelayMs;
  // ESCDELAY as ncurses reads it: a whole number of milliseconds. Anything
  // else (empty, a sign, a unit, a fraction) leaves the default.
  if (environment == nullptr || *environment == '\0') return;
  long value = 0;
  for (const char* c = environment; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return;
    value = std::min<long>(value * 10 + (*c - '0'), kMaxEscapeDelayMs);
  }
  delay = static_cast<int>(value);
}

}  // namespace detail

std::uint8_t READKEY() {
  return static_cast<std::uint8_t>(wait_key(-1));
}

int READKEY_TIMED(int milliseconds) {
  return wait_key(std::max(0, milliseconds));
}

std::int64_t clock_ms() {
  const State& s = state();
  return s.started ? backend().clock_ms() : now_ms();
}

NoKeysLeft::NoKeysLeft()
    : std::runtime_error(
          "tavrel::console: a key wait found no key left (screen_only: give_keys() gave too "
          "few)") {}

bool KEYPRESSED() {
  Operation op;
  State& s = state();
  tell_resize();
  if (code_ready() || s.input_ended) return true;
  wait_input(0);
  expire_if_paused();
  tell_resize();
  return code_ready() || s.input_ended;
}

void DELAY(int milliseconds) {
  {
    Operation op;
    write_out();  // also what a Batch gathered so far
    flush_stdio();
  }
  tell_resize();
  backend().pause(milliseconds);
}

}  // namespace tavrel::console
