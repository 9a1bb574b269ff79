// The numbered menu: GERE_MENU draws a title and up to twenty entries on a
// cleared screen, lets the user choose with digits, "+" and "-", shows the
// choice highlighted and echoed after the prompt, and returns it on Enter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tavrel/console.hpp>
#include "menu_internal.hpp"
#include "tavrel/tavrel.hpp"

namespace tavrel {

namespace {

constexpr std::uint8_t kEnter = console::kKeyEnter;
constexpr std::uint8_t kPlus = '+';
constexpr std::uint8_t kMinus = '-';

// The highlight: cyan text on background yellow, which the console shows
// as brown (only the background number modulo 8 counts).
constexpr std::int16_t kHighlightForeground = console::kCyan;
constexpr std::int16_t kHighlightBackground = console::kYellow;

// Keeps the low 16 bits of a value computed wider, read as two's complement.
// Both conversions are defined for every value, so no step overflows.
std::int16_t wrap16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

bool names_entry(std::int32_t index, const TABMENU& menu) {
  return index >= 1 && index <= menu.NB;
}

constexpr std::string_view kPrompt = " Votre choix : ";

// " *** TITRE ***".
Texte title_line(const TABMENU& menu) {
  Texte line(" *** ");
  line += menu.TITRE.view();
  line += " ***";
  return line;
}

// "  i) text": two blanks, the number as INT2STR writes it, ") ", the text.
Texte entry_line(std::int16_t index, const TABMENU& menu) {
  Texte line("  ");
  line += INT2STR(index).view();
  line += ") ";
  line += menu.ITEM[index].view();
  return line;
}

// Column 1 of the entry's row: entry NB sits just above the prompt, entry 1
// NB rows above it. The console takes 8-bit rows, so the row is cut to its
// low 8 bits; a row that lands outside the window leaves the cursor alone.
void go_to_entry(std::int16_t index, std::int16_t prompt_row, const TABMENU& menu) {
  const std::int32_t row = (prompt_row - 1) - (menu.NB - index);
  console::GOTOXY(1, static_cast<std::uint8_t>(row & 0xFF));
}

// The key as a one-character text, so that ISNUM and STR2INT decide what a
// digit is, as they do for the number entry.
Texte key_text(std::uint8_t code) {
  const char c = static_cast<char>(code);
  return Texte(std::string_view(&c, 1));
}

}  // namespace

namespace menu_detail {

void CONTROLEINDICE(std::int16_t& index, const TABMENU& menu) {
  if (index < 1) index = menu.NB;
  if (index > menu.NB) index = 1;
}

void SURLIGNAGE(std::int16_t index, std::int16_t prompt_row, const TABMENU& menu) {
  if (!names_entry(index, menu)) return;
  go_to_entry(index, prompt_row, menu);
  console::CLREOL();
  ECRIRE_PERSO(entry_line(index, menu), kHighlightForeground, kHighlightBackground);
}

void DESURLIGNAGE(std::int16_t index, std::int16_t prompt_row, const TABMENU& menu) {
  if (!names_entry(index, menu)) return;
  go_to_entry(index, prompt_row, menu);
  console::CLREOL();
  ECRIRE_MEN(entry_line(index, menu));
}

}  // namespace menu_detail

std::int16_t GERE_MENU(TABMENU menu) {
  using menu_detail::CONTROLEINDICE;
  using menu_detail::DESURLIGNAGE;
  using menu_detail::SURLIGNAGE;

  // The drawing, and the redraw after each key, go out in one write at the
  // next key wait.
  const console::Batch one_write_per_key;
  // The screen is cleared in the caller's colours; row 1 stays empty.
  console::CLRSCR();
  console::end_line();
  ECRIRE_TIT(title_line(menu));
  // A wide counter: the loop ends for every NB, even the largest.
  for (std::int32_t i = 1; i <= menu.NB; ++i) {
    ECRIRE_MEN(entry_line(static_cast<std::int16_t>(i), menu));
  }
  console::write_text(kPrompt);
  console::CLREOL();
  const std::int16_t prompt_row = console::WHEREY();
  const std::uint8_t echo_column = console::WHEREX();

  std::int16_t choice = 0;
  const auto echo = [&] {
    console::GOTOXY(echo_column, static_cast<std::uint8_t>(prompt_row));
    console::CLREOL();
    console::write_int(choice);
  };
  // Moves the highlight to entry index, which names an entry.
  const auto choose = [&](std::int16_t index) {
    DESURLIGNAGE(choice, prompt_row, menu);
    SURLIGNAGE(index, prompt_row, menu);
    choice = index;
    echo();
  };

  bool running = true;
  std::uint8_t code = console::READKEY();
  while (running) {
    Texte key = key_text(code);
    if (ISNUM(key)) {
      // A run of digits forms one number; once it leaves 1..NB the last
      // digit alone is tried, and a valid one starts the number afresh.
      std::int16_t run = 0;
      while (ISNUM(key)) {
        const std::int16_t digit = wrap16(STR2INT(key));
        run = wrap16(run * 10 + digit);
        if (names_entry(run, menu)) {
          choose(run);
        } else if (names_entry(digit, menu)) {
          run = digit;
          choose(digit);
        }
        code = console::READKEY();
        key = key_text(code);
      }
      // Enter straight after digits ends the menu whatever the choice; any
      // other key is handled by the next pass.
      if (code == kEnter) running = false;
      continue;
    }
    if (code == kPlus || code == kMinus) {
      CONTROLEINDICE(choice, menu);
      DESURLIGNAGE(choice, prompt_row, menu);
      choice = wrap16(code == kPlus ? choice + 1 : choice - 1);
      CONTROLEINDICE(choice, menu);
      SURLIGNAGE(choice, prompt_row, menu);
      echo();
    } else if (code == kEnter && names_entry(choice, menu)) {
      running = false;
    }
    if (running) code = console::READKEY();
  }

  // The first line end closes the prompt line, the second leaves it empty.
  console::end_line();
  console::end_line();
  return choice;
}

console::WindowSize menu_room(const TABMENU& menu) {
  // The echo is the choice, which lies in 1..NB, or is 0 or 1 with no entry.
  std::size_t widest = std::max(title_line(menu).size(), kPrompt.size() + INT2STR(menu.NB).size());
  for (std::int32_t i = 1; i <= menu.NB; ++i) {
    widest = std::max(widest, entry_line(static_cast<std::int16_t>(i), menu).size());
  }
  const int entries = std::max<int>(menu.NB, 0);
  return {static_cast<int>(widest) + 1, entries + 3};
}

}  // namespace tavrel
