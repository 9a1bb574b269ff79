// countdown: counts seconds down on the screen until the time runs out or a
// key is pressed. Usage: countdown [SECONDS] (10 by default, at most 3600).
// Exits with 0 when the time ran out, 1 when a key stopped it, 64 on a bad
// argument. It shows the console's keys without blocking: KEYPRESSED between
// the tenths, DELAY for each tenth, READKEY_TIMED for the closing pause.
#include "countdown_screen.hpp"

#include <tavrel/console.hpp>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  int seconds = 10;
  if (argc > 2) {
    std::fputs("usage: countdown [SECONDS]\n", stderr);
    return 64;
  }
  if (argc == 2) {
    char* end = nullptr;
    const long value = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || value < 0 || value > 3600) {
      std::fputs("countdown: SECONDS is a whole number from 0 to 3600\n", stderr);
      return 64;
    }
    seconds = static_cast<int>(value);
  }
  tavrel::console::start();
  const int key = countdown::run(seconds);
  tavrel::console::write_text("Closing in 2 s, or at the next key.");
  tavrel::console::end_line();
  tavrel::console::READKEY_TIMED(2000);
  tavrel::console::stop();
  return key < 0 ? 0 : 1;
}
