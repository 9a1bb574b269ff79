// The key reading of the waits with limits: READKEY against a deadline on
// the console's clock, and the keys that cancel.
#include "limited_keys.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <tavrel/console.hpp>

namespace tavrel::wait_detail {

Code LimitedKeys::next() {
  for (;;) {
    int code = 0;
    if (limits_.deadline_ms == WaitLimits::kNoDeadline) {
      code = console::READKEY();
    } else {
      const std::int64_t now = console::clock_ms();
      if (limits_.deadline_ms <= now) return {WaitEnd::timed_out, 0, false};
      // A long wait goes in steps that an int holds; the clock decides.
      const std::int64_t left = std::min<std::int64_t>(limits_.deadline_ms - now, INT_MAX);
      code = console::READKEY_TIMED(static_cast<int>(left));
      if (code < 0) continue;
    }
    const auto byte = static_cast<std::uint8_t>(code);
    const bool second = after_extended_;
    after_extended_ = !second && byte == console::kKeyExtended;
    if (!second && limits_.cancel_keys.find(static_cast<char>(byte)) != std::string_view::npos) {
      // The whole key is used up: its scan code too, which comes with it.
      if (after_extended_) {
        console::READKEY_TIMED(0);
        after_extended_ = false;
      }
      return {WaitEnd::cancelled, 0, false};
    }
    return {WaitEnd::value, byte, second};
  }
}

}  // namespace tavrel::wait_detail
