// The game's pseudo-random generator: a splitmix64 stream reseeded from a
// clock in whole seconds, with a uniform draw below a bound.
//
// The clock is a function pointer so that tests can fix the seed; the
// program itself never sets it and so always reads the system clock.
#pragma once

#include <cstdint>

namespace quorvane {

// A generator is its 64-bit state; the same seed gives the same stream.
struct Generator {
  std::uint64_t state = 0;
};

constexpr Generator seeded(std::uint64_t seed) {
  return Generator{seed};
}

// One splitmix64 step: advances the state and gives the next 64-bit value.
constexpr std::uint64_t next_value(Generator& g) {
  g.state += 0x9E3779B97F4A7C15u;
  std::uint64_t z = g.state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// A whole number from 0 to bound - 1, each equally likely: values from the
// short range at the bottom that would favour small results (2^64 mod bound
// of them) are drawn again. A bound of 0 gives 0.
constexpr std::uint64_t draw_below(Generator& g, std::uint64_t bound) {
  if (bound == 0) return 0;
  const std::uint64_t biased = (0 - bound) % bound;  // 2^64 mod bound
  for (;;) {
    const std::uint64_t v = next_value(g);
    if (v >= biased) return v % bound;
  }
}

// The clock the program reseeds from: seconds since the epoch.
using Clock = std::int64_t (*)();

// time(nullptr), the program's clock.
std::int64_t system_seconds();
// Replaces the clock (tests); nullptr goes back to system_seconds.
void set_clock(Clock clock);
// Reseeds the program's generator from the clock.
void reseed();
// Draws from the program's generator: 0 to bound - 1, or 0 for a bound
// below 1.
std::int16_t draw(std::int16_t bound);

}  // namespace quorvane
