// quorvane: a French number-guessing game for the text terminal.
#include <tavrel/console.hpp>

#include "jeu.hpp"

// Command-line arguments are ignored.
int main() {
  console::start();
  quorvane::run_program();
  console::stop();
  return 0;
}
