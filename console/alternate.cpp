// The alternate screen (Options::alternate_screen): entered with the first
// bytes the console sends, left at stop and by the signal handlers, entered
// again on resume. What leaves it is fixed at start in the signal block, so
// that a handler can write it.
#include "console/internal.hpp"

#include <cstring>

namespace tavrel::console::detail {

namespace {

// xterm's, for Mode::terminal (the escape renderer's catalogue lists them).
constexpr std::string_view kXtermEnter = "\x1b[?1049h";
constexpr std::string_view kXtermLeave = "\x1b[?1049l";
// Cursor home and whole screen blank, sent after the attribute reset: the
// window cleared in the terminal's own colours before the screen is left.
constexpr std::string_view kClearInDefaultColours = "\x1b[H\x1b[2J";

}  // namespace

void begin_alternate_screen(bool wanted, std::string_view enter, std::string_view leave,
                            bool xterm) {
  AlternateScreen& a = state().alternate;
  // Not shown, and nothing to leave, while what leaves it is written.
  g_signal.alternate_shown = 0;
  g_signal.alternate_leave_length = 0;
  a.pending = false;
  a.pending_from_start = false;
  a.wanted = wanted;
  if (!wanted) return;
  if (xterm) {
    enter = kXtermEnter;
    leave = kXtermLeave;
  }
  // Both or neither: a screen entered must be left.
  if (enter.empty() || leave.empty() ||
      kClearInDefaultColours.size() + leave.size() > sizeof g_signal.alternate_leave) {
    enter = {};
    leave = {};
  }
  a.enter.assign(enter);
  std::memcpy(g_signal.alternate_leave, kClearInDefaultColours.data(),
              kClearInDefaultColours.size());
  if (!leave.empty()) {
    std::memcpy(g_signal.alternate_leave + kClearInDefaultColours.size(), leave.data(),
                leave.size());
  }
  g_signal.alternate_leave_length =
      static_cast<std::sig_atomic_t>(kClearInDefaultColours.size() + leave.size());
  a.pending = true;
  a.pending_from_start = true;
}

void resume_alternate_screen() {
  AlternateScreen& a = state().alternate;
  if (a.wanted && g_signal.alternate_shown == 0) a.pending = true;
}

std::string_view take_alternate_entry() {
  AlternateScreen& a = state().alternate;
  if (!a.pending) return {};
  a.pending = false;
  a.pending_from_start = false;
  g_signal.alternate_shown = 1;
  return a.enter;
}

void alternate_screen_before_write() {
  const std::string_view entry = take_alternate_entry();
  if (!entry.empty()) state().out.insert(0, entry);
}

bool alternate_screen_unsent() {
  return state().alternate.pending_from_start;
}

std::size_t take_alternate_leave(char* buffer) {
  if (g_signal.alternate_shown.exchange(0) == 0) return 0;
  const auto length = static_cast<std::size_t>(g_signal.alternate_leave_length);
  std::memcpy(buffer, g_signal.alternate_leave, length);
  return length;
}

}  // namespace tavrel::console::detail
