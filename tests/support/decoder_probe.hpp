// What the key decoder's tests ask of it that the console never needs,
// found from what it does with a copy, so that the decoder keeps no
// accessor for the tests alone.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace test_support {

// True when the decoder would take the next CSI row ; column R as the
// answer to a cursor-position query rather than as a key: a copy, rid of
// any answer not yet taken, is fed one. The decoder must not be in the
// middle of a sequence.
inline bool expecting_cursor_report(const tavrel::console::KeyDecoder& decoder) {
  tavrel::console::KeyDecoder copy = decoder;
  (void)copy.take_cursor_report();
  std::vector<std::uint8_t> keys;
  for (const char c : std::string_view("\x1b[1;1R")) copy.feed(static_cast<std::uint8_t>(c), keys);
  return copy.take_cursor_report().has_value();
}

}  // namespace test_support
