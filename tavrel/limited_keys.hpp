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

  // The next code, or the end. Once the deadline has come no key is taken:
  // the keys not read by then stay for the next wait. A cancel key is used
  // up whole (a first code 0 with its scan code), as when a key filter
  // throws; only first codes cancel. Without a deadline this is READKEY.
  Code next();

 private:
  WaitLimits limits_;
  bool after_extended_ = false;  // the last code was a first code 0
};

}  // namespace tavrel::wait_detail
