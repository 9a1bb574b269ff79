// Installs its own SIGTERM handler before its first use of the library. The
// handler gives the terminal back with console::stop(), says so and ends
// with status 3.
#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <unistd.h>

#include <csignal>

namespace {

void on_term(int) {
  console::stop();
  static const char kSaid[] = "\r\nsaved by the program's handler\r\n";
  if (write(1, kSaid, sizeof kSaid - 1) < 0) _exit(4);
  _exit(3);
}

}  // namespace

int main() {
  struct sigaction action {};
  action.sa_handler = on_term;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  tavrel::INITIALISER();
  tavrel::ECRIRE_MSG("ready");
  return 0;
}
