// The key reading of every wait with limits (the menu's, the entries', the
// Enter waits'): READKEY against a deadline on the console's clock, and the
// keys that cancel.
#include "limited_keys.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <tavrel/console.hpp>

namespace tavrel {

Waited<Key> wait_key(const WaitLimits& limits) {
  Waited<Key> got;  // timed out
  int code = 0;
  if (limits.deadline_ms == WaitLimits::kNoDeadline) {
    code = console::READKEY();
  } else {
    for (;;) {
      const std::int64_t now = console::clock_ms();
      if (limits.deadline_ms <= now) return got;
      // A long wait goes in steps that an int holds; the clock decides.
      const std::int64_t left = std::min<std::int64_t>(limits.deadline_ms - now, INT_MAX);
      code = console::READKEY_TIMED(static_cast<int>(left));
      if (code >= 0) break;
    }
  }
  got.value.code = static_cast<std::uint8_t>(code);
  if (code == console::kKeyExtended) {
    // The scan code comes with its 0, whatever the clock says; a key filter
    // that gave a lone 0 has none to give.
    got.value.scan = static_cast<std::uint8_t>(console::KEYPRESSED() ? console::READKEY() : 0);
  }
  const bool cancels =
      limits.cancel_keys.find(static_cast<char>(got.value.code)) != std::string_view::npos;
  got.end = cancels ? WaitEnd::cancelled : WaitEnd::value;
  return got;
}

namespace wait_detail {

Code LimitedKeys::next() {
  if (scan_pending_) {
    scan_pending_ = false;
    return {WaitEnd::value, scan_, true};
  }
  const Waited<Key> key = wait_key(limits_);
  if (key.end != WaitEnd::value) return {key.end, 0, false};
  if (key.value.code == console::kKeyExtended) {
    scan_pending_ = true;
    scan_ = key.value.scan;
  }
  return {WaitEnd::value, key.value.code, false};
}

}  // namespace wait_detail

}  // namespace tavrel
