// The three ways the key tests type a run of keys after the "!" that starts
// the child's reading: all in one write (the rest typed ahead, in the
// console's queue when it looks), each key's bytes apart (one write per
// byte, under the lone-Escape pause, the screen read after each key), or
// only "ab" and then the end of input.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/session.hpp"

namespace test_support {

enum class Typing { ahead, bytes_apart, then_end };

// The pause between the bytes of a key typed apart, and the longest real
// pause past which a case proves nothing (the machine's load stretched it
// towards the lone-Escape wait) and is made again.
inline constexpr std::chrono::milliseconds kBytePause{8};
inline constexpr std::chrono::milliseconds kStretchedPause{20};

// Types "!" and keys (or "!ab" and the end of input) the given way; gives
// the longest pause that really passed between two bytes of a key (0 but
// for bytes_apart).
inline std::chrono::milliseconds type_after_mark(Session& s, Typing typing,
                                                 const std::vector<std::string>& keys) {
  std::chrono::milliseconds longest{0};
  if (typing == Typing::ahead) {
    std::string typed = "!";
    for (const auto& k : keys) typed += k;
    s.type(typed);
  } else if (typing == Typing::bytes_apart) {
    s.type("!");
    for (const auto& k : keys) {
      longest = std::max(longest, s.type_split(k, kBytePause));
      s.settle(std::chrono::milliseconds(20));
    }
  } else {
    s.type("!ab");
    s.close_input();
  }
  return longest;
}

}  // namespace test_support
