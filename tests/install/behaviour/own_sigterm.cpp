// Usage: own_sigterm [after]. Installs its own SIGTERM handler before its
// first use of the library, or after it and then stops the console, which
// the next operation starts again: either way the handler stays its own.
// The handler gives the terminal back with tavrel::console::stop(), says so and
// ends with status 3.
#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

void on_term(int) {
  tavrel::console::stop();
  static const char kSaid[] = "\r\nsaved by the program's handler\r\n";
  if (write(1, kSaid, sizeof kSaid - 1) < 0) _exit(4);
  _exit(3);
}

}  // namespace

void install_handler() {
  struct sigaction action {};
  action.sa_handler = on_term;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

int main(int argc, char** argv) {
  const bool after = argc > 1 && std::strcmp(argv[1], "after") == 0;
  if (!after) install_handler();
  tavrel::INITIALISER();
  if (after) {
    install_handler();
    tavrel::console::stop();
  }
  tavrel::ECRIRE_MSG("ready");
  return 0;
}
