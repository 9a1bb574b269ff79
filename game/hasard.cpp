// The program's own generator and the clock it is reseeded from.
#include "hasard.hpp"

#include <ctime>

namespace quorvane {

namespace {
Clock current_clock = &system_seconds;
Generator generator;
}  // namespace

std::int64_t system_seconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

void set_clock(Clock clock) {
  current_clock = clock != nullptr ? clock : &system_seconds;
}

void reseed() {
  generator = seeded(static_cast<std::uint64_t>(current_clock()));
}

std::int16_t draw(std::int16_t bound) {
  if (bound < 1) return 0;
  return static_cast<std::int16_t>(draw_below(generator, static_cast<std::uint64_t>(bound)));
}

}  // namespace quorvane
