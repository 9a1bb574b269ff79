// quorvane: a French number-guessing game for the text terminal.
#include <tavrel/console.hpp>

#include "jeu.hpp"

// Command-line arguments are ignored.
int main() {
  tavrel::console::start();
  {
    // Everything the game writes between two key waits goes out in one
    // write: the welcome screen at its Enter wait, then the answer to each
    // key (an echo, or after an Enter the hint and the next prompt) at the
    // next wait, and the shut-down with the console's stop. The game never
    // sleeps or computes long between waits.
    const tavrel::console::Batch one_write_per_key;
    quorvane::run_program();
    tavrel::console::stop();
  }
  return 0;
}
