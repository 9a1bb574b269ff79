// The program that the wire accounting runs on a pty: it takes one command
// byte at a time from descriptor 3, runs that tavrel operation, writes the
// console's pending output and then tells the accounting that the operation
// is over with a mark record on SYSCOUNT_FD ('0' once the console has
// started, 'Q' once it has stopped). Keys come from the pty.
#include <unistd.h>
#include <tavrel/tavrel.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <tavrel/console.hpp>
#include "menus.hpp"
#include "support/syscount.h"

namespace {

// Forty characters, the line length the accounting uses for every writer.
constexpr const char* kForty = "Quarante caracteres pour compter le cout";
static_assert(std::char_traits<char>::length(kForty) == 40);

void send_mark(int fd, char code) {
  if (fd < 0) return;
  syscount_record r{};
  r.kind = SYSCOUNT_MARK;
  r.fd = -1;
  r.arg = code;
  const char* p = reinterpret_cast<const char*>(&r);
  std::size_t left = sizeof r;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Runs one command; false for an unknown one.
bool run(char command) {
  switch (command) {
    case 'I':
      tavrel::INITIALISER();
      return true;
    case 'T':
      tavrel::ECRIRE_TIT(kForty);
      return true;
    case 'M':
      tavrel::ECRIRE_MEN(kForty);
      return true;
    case 'E':
      tavrel::ECRIRE_ERR(kForty);
      return true;
    case 'G':
      tavrel::ECRIRE_MSG(kForty);
      return true;
    case 'P':
      tavrel::ECRIRE_PERSO(kForty, 14, 1);
      return true;
    case 'S':
      (void)tavrel::SAISIR_NOMBRE();
      return true;
    case 'U':
      (void)tavrel::GERE_MENU(
          bench::numbered_menu("Menu de vingt entr\xE9"
                               "es",
                               "Entr\xE9"
                               "e num\xE9ro ",
                               20));
      return true;
    case 'R':
      tavrel::RESTAURER();
      return true;
    default:
      return false;
  }
}

}  // namespace

int main() {
  const char* fd_text = std::getenv("SYSCOUNT_FD");
  const int marks = fd_text != nullptr ? std::atoi(fd_text) : -1;
  tavrel::console::start();
  send_mark(marks, '0');
  for (;;) {
    char command = 0;
    const ssize_t n = ::read(3, &command, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || command == 'Q') break;
    const bool known = run(command);
    tavrel::console::flush();
    send_mark(marks, known ? command : '?');
  }
  tavrel::console::stop();
  send_mark(marks, 'Q');
  return 0;
}
