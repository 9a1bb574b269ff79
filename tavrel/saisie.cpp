// Number entry: digits typed with echo and Backspace until Enter gives a
// usable number, and the bounded entry that answers numbers out of range
// with an error line.
#include <cstdint>
#include <string_view>

#include <tavrel/console.hpp>
#include "tavrel/tavrel.hpp"

namespace tavrel {

namespace {

constexpr std::uint8_t kEnter = console::kKeyEnter;
constexpr std::uint8_t kBackspace = console::kKeyBackspace;

// A key is a digit exactly when it is a number as a one-character text.
bool is_digit_key(std::uint8_t key) {
  const char c = static_cast<char>(key);
  return ISNUM(Texte(std::string_view(&c, 1)));
}

}  // namespace

Texte SAISIR_NOMBRE() {
  // The answer to each key goes out in one write, at the next key wait or
  // at the return.
  const console::Batch one_write_per_key;
  const std::uint8_t column = console::WHEREX();
  const std::uint8_t row = console::WHEREY();
  for (;;) {
    // The leading blank keeps a buffer without digits from being a number;
    // TRONQUER never removes it.
    Texte buffer(" ");
    for (std::uint8_t key = console::READKEY(); key != kEnter; key = console::READKEY()) {
      if (is_digit_key(key)) {
        // Echoed always; stored only while the buffer has room.
        console::write_char(key);
        buffer += static_cast<char>(key);
      } else if (key == kBackspace) {
        // At column 1 the move goes to column 0, which the console ignores.
        console::GOTOXY(static_cast<std::uint8_t>(console::WHEREX() - 1), console::WHEREY());
        console::CLREOL();
        TRONQUER(buffer);
      }
    }
    if (ISNUM(buffer)) buffer = INT2STR(STR2INT(buffer));
    console::GOTOXY(column, row);
    if (ISNUM(buffer)) {
      console::end_line();
      return buffer;
    }
    // Refused: a new attempt at the field start, the old digits left shown.
  }
}

Texte CONTROLER_SAISIE(std::int32_t min, std::int32_t max) {
  const console::Batch one_write_per_key;
  for (;;) {
    const Texte text = SAISIR_NOMBRE();
    const std::int32_t value = STR2INT(text);
    if (value >= min && value <= max) return text;
    Texte message("Le nombre doit \xEAtre compris entre ");
    message += INT2STR(min);
    message += " et ";
    message += INT2STR(max);
    ECRIRE_ERR(message);
  }
}

}  // namespace tavrel
