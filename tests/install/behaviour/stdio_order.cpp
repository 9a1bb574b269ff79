// Usage: stdio_order [full]. Mixes stdio with the library's line writers;
// with "full" stdout is fully buffered. The texts come out in call order,
// and the last one, without a line end, is out while the program waits for
// a key.
#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "full") == 0) {
    std::setvbuf(stdout, nullptr, _IOFBF, 4096);
  }
  tavrel::INITIALISER();
  tavrel::ECRIRE_TIT("Atitle");
  std::printf("Bstdio\n");
  tavrel::ECRIRE_MEN("Cmenu");
  // The colours go out with this text: the key wait has nothing of its own
  // to write.
  tavrel::console::write_text(".");
  std::printf("Dlast");
  tavrel::console::READKEY();
  return 0;
}
