// Waits for "!", then for each key: KEYPRESSED with DELAY(1) between looks
// until one waits, and READKEY_TIMED(0) to take it; every code goes on the
// screen. "q" ends it with 0, the end of input with 74.
#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

int main() {
  tavrel::INITIALISER();
  tavrel::ECRIRE_MEN("ready");
  while (tavrel::console::READKEY() != '!') {
  }
  tavrel::console::write_text("codes:");
  for (;;) {
    while (!tavrel::console::KEYPRESSED()) tavrel::console::DELAY(1);
    const int code = tavrel::console::READKEY_TIMED(0);
    tavrel::console::write_char(' ');
    tavrel::console::write_int(code);
    if (code == 'q') break;
  }
  tavrel::console::write_text(" end");
  tavrel::console::end_line();
  return 0;
}
