// The key reading of the waits with limits, internal to tavrel: one code at
// a time as READKEY gives them, until the deadline or a cancel key.
#pragma once

#include <cstdint>

#include "tavrel/tavrel.hpp"

namespace tavrel::wait_detail {

// What the next key gave: a code (end is WaitEnd::value), or the end of the
// wait (timed_out or cancelled, code 0).
struct Code {
  WaitEnd end = WaitEnd::value;
  std::uint8_t code = 0;
  // The code is the second one of a key without a character.
  bool second = false;
};

class LimitedKeys {
 public:
  explicit LimitedKeys(const WaitLimits& limits) : limits_(limits) {}

  // The next code of the keys that wait_key gives, one code at a time: a
  // key without a character is its 0, then its scan code (second), which
  // no deadline or cancel key splits from it.
  Code next();

 private:
  WaitLimits limits_;
  bool scan_pending_ = false;  // the last code was a 0 whose scan is next
  std::uint8_t scan_ = 0;
};

}  // namespace tavrel::wait_detail
