// The countdown's screen, built on tavrel's line writers and the console's
// keys without blocking.
#include "countdown_screen.hpp"

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <cstdint>

namespace countdown {

namespace {

constexpr std::uint8_t kCountRow = 4;
constexpr std::uint8_t kEndRow = 6;

using tavrel::console::kCyan;
using tavrel::console::kWhite;
using tavrel::console::kYellow;

// "12.3 s" for 123 tenths.
tavrel::Texte in_seconds(int tenths) {
  return tavrel::INT2STR(tenths / 10) + tavrel::Texte(".") + tavrel::INT2STR(tenths % 10) +
         tavrel::Texte(" s");
}

void show_count(int tenths) {
  // One write for the whole line.
  const tavrel::console::Batch batch;
  tavrel::console::GOTOXY(1, kCountRow);
  tavrel::ECRIRE_PERSO(tavrel::Texte("Time left: ") + in_seconds(tenths), kWhite, kCyan);
  tavrel::console::CLREOL();
}

}  // namespace

int run(int seconds) {
  tavrel::INITIALISER();
  tavrel::ECRIRE_TIT("Countdown");
  tavrel::ECRIRE_MEN("Press any key to stop it.");
  int tenths = seconds < 0 ? 0 : seconds * 10;
  int key = -1;
  for (;;) {
    show_count(tenths);
    if (tavrel::console::KEYPRESSED()) {
      key = tavrel::console::READKEY();
      // A key without a character: its scan code follows at once.
      if (key == tavrel::console::kKeyExtended) tavrel::console::READKEY();
      break;
    }
    if (tenths == 0) break;
    tavrel::console::DELAY(100);
    --tenths;
  }
  tavrel::console::GOTOXY(1, kEndRow);
  if (key < 0) {
    tavrel::ECRIRE_PERSO("Time is up.", kYellow, kCyan);
  } else {
    tavrel::ECRIRE_PERSO(
        tavrel::Texte("Stopped with ") + in_seconds(tenths) + tavrel::Texte(" left."), kYellow,
        kCyan);
  }
  tavrel::console::end_line();
  return key;
}

}  // namespace countdown
