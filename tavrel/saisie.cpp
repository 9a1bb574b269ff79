// Number and text entry: keys typed with echo and Backspace until Enter
// gives a usable entry, the bounded entry that answers numbers out of range
// with an error line, and their forms that also end at a deadline or on a
// cancel key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tavrel/console.hpp>
#include "limited_keys.hpp"
#include "tavrel/tavrel.hpp"

namespace tavrel {

namespace {

using wait_detail::Code;
using wait_detail::LimitedKeys;

constexpr std::uint8_t kEnter = console::kKeyEnter;
constexpr std::uint8_t kBackspace = console::kKeyBackspace;

// A key is a digit exactly when it is a number as a one-character text.
bool is_digit_key(std::uint8_t key) {
  const char c = static_cast<char>(key);
  return ISNUM(Texte(std::string_view(&c, 1)));
}

// The text entry takes the printable Latin-1 characters: the blank, letters,
// digits and signs of ASCII, and 160 to 255 (no-break space, accented
// letters, signs). Control codes and 127 to 159 type nothing.
bool is_text_key(std::uint8_t key) {
  return (key >= 32 && key <= 126) || key >= 160;
}

// One column to the left on the cursor's row, then the rest of the row
// cleared. At column 1 the move goes to column 0, which the console
// ignores: the cursor never leaves its row.
void erase_left() {
  console::GOTOXY(static_cast<std::uint8_t>(console::WHEREX() - 1), console::WHEREY());
  console::CLREOL();
}

Texte bounds_message(std::int32_t min, std::int32_t max) {
  Texte message("Le nombre doit \xEAtre compris entre ");
  message += INT2STR(min);
  message += " et ";
  message += INT2STR(max);
  return message;
}

}  // namespace

Waited<Texte> SAISIR_NOMBRE(WaitLimits limits) {
  // The answer to each key goes out in one write, at the next key wait or
  // at the return.
  const console::Batch one_write_per_key;
  LimitedKeys keys(limits);
  const std::uint8_t column = console::WHEREX();
  const std::uint8_t row = console::WHEREY();
  for (;;) {
    // The leading blank keeps a buffer without digits from being a number;
    // TRONQUER never removes it.
    Texte buffer(" ");
    for (;;) {
      const Code key = keys.next();
      // Left where it stands, as a key filter's throw leaves it.
      if (key.end != WaitEnd::value) return {key.end, {}};
      if (key.code == kEnter) break;
      if (is_digit_key(key.code)) {
        // Echoed always; stored only while the buffer has room.
        console::write_char(key.code);
        buffer += static_cast<char>(key.code);
      } else if (key.code == kBackspace) {
        erase_left();
        TRONQUER(buffer);
      }
    }
    if (ISNUM(buffer)) buffer = INT2STR(STR2INT(buffer));
    console::GOTOXY(column, row);
    if (ISNUM(buffer)) {
      console::end_line();
      return {WaitEnd::value, buffer};
    }
    // Refused: a new attempt at the field start, the old digits left shown.
  }
}

Texte SAISIR_NOMBRE() {
  return SAISIR_NOMBRE(WaitLimits{}).value;
}

Waited<Texte> CONTROLER_SAISIE(std::int32_t min, std::int32_t max, WaitLimits limits) {
  const console::Batch one_write_per_key;
  for (;;) {
    const Waited<Texte> typed = SAISIR_NOMBRE(limits);
    if (typed.end != WaitEnd::value) return typed;
    const std::int32_t value = STR2INT(typed.value);
    if (value >= min && value <= max) return typed;
    const Waited<bool> enter = ECRIRE_ERR(bounds_message(min, max), limits);
    if (enter.end != WaitEnd::value) return {enter.end, {}};
  }
}

Texte CONTROLER_SAISIE(std::int32_t min, std::int32_t max) {
  return CONTROLER_SAISIE(min, max, WaitLimits{}).value;
}

Waited<Texte> SAISIR_TEXTE(std::int16_t max_length, WaitLimits limits) {
  const console::Batch one_write_per_key;
  const auto most = static_cast<std::size_t>(std::clamp<std::int16_t>(max_length, 1, 255));
  LimitedKeys keys(limits);
  const std::uint8_t column = console::WHEREX();
  const std::uint8_t row = console::WHEREY();
  Texte text;
  for (;;) {
    const Code key = keys.next();
    if (key.end != WaitEnd::value) return {key.end, {}};
    // A key without a character types nothing, whatever its scan code.
    if (key.second) continue;
    if (key.code == kEnter) {
      // An empty text is refused silently, as the number entry refuses an
      // Enter without digits: back to the field start, keys read on.
      console::GOTOXY(column, row);
      if (text.empty()) continue;
      console::end_line();
      return {WaitEnd::value, text};
    }
    if (key.code == kBackspace) {
      erase_left();
      text.pop_back();
    } else if (is_text_key(key.code) && text.size() < most) {
      // A full field takes no more: nothing is shown past it.
      console::write_char(key.code);
      text += static_cast<char>(key.code);
    }
  }
}

Texte SAISIR_TEXTE(std::int16_t max_length) {
  return SAISIR_TEXTE(max_length, WaitLimits{}).value;
}

}  // namespace tavrel
