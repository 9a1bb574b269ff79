// The numbered menu: GERE_MENU draws a title and up to twenty entries on a
// cleared screen, lets the user choose with digits, "+" and "-", shows the
// choice highlighted and echoed after the prompt, and returns it on Enter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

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
// An entry line as ECRIRE_MEN writes it: yellow on cyan.
constexpr std::int16_t kMenuForeground = console::kYellow;
constexpr std::int16_t kMenuBackground = console::kCyan;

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

// ---- The rules of the keys, shared by both menus --------------------------

namespace {

// What a key asks of a menu by GERE_MENU's rules: nothing, a move of the
// choice to an entry, a step of "+" or "-", or the end.
struct KeyAction {
  enum Kind : std::uint8_t { nothing, move, step, end } kind = nothing;
  std::int16_t index = 0;  // move: the entry; step: +1 or -1
};

// A run of digits forms one number; once it leaves 1..count the last digit
// alone is tried, and a valid one starts the number afresh. Enter straight
// after digits ends the menu whatever the choice; any other key ends the
// run and counts as it would outside one.
KeyAction key_action(std::uint8_t code, std::int32_t count, std::int16_t choice, std::int16_t& run,
                     bool& in_run) {
  const Texte key = key_text(code);
  if (ISNUM(key)) {
    if (!in_run) run = 0;
    in_run = true;
    const std::int16_t digit = wrap16(STR2INT(key));
    run = wrap16(run * 10 + digit);
    if (run >= 1 && run <= count) return {KeyAction::move, run};
    if (digit >= 1 && digit <= count) {
      run = digit;
      return {KeyAction::move, digit};
    }
    return {};
  }
  const bool after_digits = in_run;
  in_run = false;
  if (code == kEnter && after_digits) return {KeyAction::end};
  if (code == kPlus) return {KeyAction::step, 1};
  if (code == kMinus) return {KeyAction::step, -1};
  if (code == kEnter && choice >= 1 && choice <= count) return {KeyAction::end};
  return {};
}

// The one place where a key's action becomes a change, for both menus: a
// move or a step is the menu's own (each gives what changed), the end ends
// it.
template <class Move, class Step>
MenuChange carry_out(const KeyAction& action, bool& ended, Move move, Step step) {
  switch (action.kind) {
    case KeyAction::move:
      return move(action.index);
    case KeyAction::step:
      return step(action.index);
    case KeyAction::end:
      ended = true;
      return MenuChange::ended;
    case KeyAction::nothing:
      break;
  }
  return MenuChange::nothing;
}

std::uint8_t digits_of(std::int32_t n) {
  std::uint8_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// The first column beside the prompt: after the widest echo, at least two
// digits, and two blanks.
std::uint8_t beside(std::uint8_t echo_column, std::int32_t count) {
  const int column = echo_column + std::max<int>(2, digits_of(count)) + 2;
  return static_cast<std::uint8_t>(std::min(column, 255));
}

// The choice as a fresh prompt line, for plain text.
void plain_prompt(std::int16_t choice) {
  console::end_line();
  console::write_text(kPrompt);
  console::write_int(choice);
}

}  // namespace

// ---- GERE_MENU as a state ----------------------------------------------------

void MenuState::draw() {
  plain_text_ = console::plain_stream();
  // The screen is cleared in the caller's colours; row 1 stays empty.
  console::CLRSCR();
  console::end_line();
  ECRIRE_TIT(title_line(menu_));
  // A wide counter: the loop ends for every NB, even the largest.
  for (std::int32_t i = 1; i <= menu_.NB; ++i) {
    ECRIRE_MEN(entry_line(static_cast<std::int16_t>(i), menu_));
  }
  console::write_text(kPrompt);
  console::CLREOL();
  prompt_row_ = console::WHEREY();
  echo_column_ = console::WHEREX();
}

void MenuState::highlight(std::int16_t index) {
  if (!plain_text_) menu_detail::SURLIGNAGE(index, prompt_row_, menu_);
}

void MenuState::plain(std::int16_t index) {
  if (!plain_text_) menu_detail::DESURLIGNAGE(index, prompt_row_, menu_);
}

void MenuState::echo() {
  if (plain_text_) {
    plain_prompt(choice_);
    return;
  }
  console::GOTOXY(echo_column_, prompt_row_);
  console::CLREOL();
  console::write_int(choice_);
}

// Moves the highlight to entry index, which names an entry.
void MenuState::move_to(std::int16_t index) {
  plain(choice_);
  highlight(index);
  choice_ = index;
  echo();
}

MenuChange MenuState::key(std::uint8_t code) {
  if (ended_) return MenuChange::nothing;
  const auto move = [this](std::int16_t index) {
    move_to(index);
    return MenuChange::choice;
  };
  const auto step = [this](std::int16_t delta) {
    menu_detail::CONTROLEINDICE(choice_, menu_);
    plain(choice_);
    choice_ = wrap16(choice_ + delta);
    menu_detail::CONTROLEINDICE(choice_, menu_);
    highlight(choice_);
    echo();
    return MenuChange::choice;
  };
  return carry_out(key_action(code, menu_.NB, choice_, run_, in_run_), ended_, move, step);
}

MenuChange MenuState::choose(std::int16_t index) {
  if (ended_ || !names_entry(index, menu_)) return MenuChange::nothing;
  in_run_ = false;
  move_to(index);
  return MenuChange::choice;
}

void MenuState::finish() {
  // The first line end closes the prompt line, the second leaves it empty.
  console::end_line();
  console::end_line();
}

std::uint8_t MenuState::beside_prompt_column() const {
  return beside(echo_column_, menu_.NB);
}

std::int16_t GERE_MENU(TABMENU menu) {
  // The drawing, and the redraw after each key, go out in one write at the
  // next key wait.
  const console::Batch one_write_per_key;
  MenuState state(menu);
  state.draw();
  while (state.key(console::READKEY()) != MenuChange::ended) {
  }
  state.finish();
  return state.choice();
}

// ---- Waits with limits --------------------------------------------------------

Waited<std::int16_t> GERE_MENU(TABMENU menu, const WaitLimits& limits) {
  const console::Batch one_write_per_key;
  MenuState state(menu);
  state.draw();
  for (;;) {
    const Waited<Key> key = wait_key(limits);
    if (key.end != WaitEnd::value) return {key.end, 0};
    bool ended = state.key(key.value.code) == MenuChange::ended;
    if (!ended && key.value.code == console::kKeyExtended && key.value.scan != 0) {
      ended = state.key(key.value.scan) == MenuChange::ended;
    }
    if (ended) break;
  }
  state.finish();
  return {WaitEnd::value, state.choice()};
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

// ---- The scrolling menu -------------------------------------------------------

namespace {

constexpr std::int32_t kMostEntries = INT16_MAX;
constexpr char kCutMark = '>';
constexpr char kMarkAbove = '^';
constexpr char kMarkBelow = 'v';

// The text cut to width columns, its last one then the cut mark.
Texte cut_to(Texte text, int width) {
  if (width < 1) return Texte();
  if (text.size() <= static_cast<std::size_t>(width)) return text;
  Texte cut(text.view().substr(0, static_cast<std::size_t>(width - 1)));
  cut += kCutMark;
  return cut;
}

}  // namespace

ScrollingMenu::ScrollingMenu(Texte title, std::vector<Texte> entries)
    : title_(std::move(title)), entries_(std::move(entries)) {
  if (entries_.size() > static_cast<std::size_t>(kMostEntries)) entries_.resize(kMostEntries);
}

console::WindowSize menu_scroll_room(std::int16_t entries) {
  const int widest_echo = digits_of(std::max<std::int16_t>(entries, 1));
  return {static_cast<int>(kPrompt.size()) + widest_echo + 1, 3};
}

// "  i) text", cut to the room the window leaves it: the last column stays
// free, and with marks two more (a blank, then the mark).
Texte ScrollingMenu::line(std::int16_t index) const {
  Texte text("  ");
  text += INT2STR(index).view();
  text += ") ";
  text += entries_[static_cast<std::size_t>(index - 1)].view();
  if (plain_text_) return text;
  const bool marks = shown_ < entries();
  return cut_to(text, width_ - (marks ? 3 : 1));
}

std::uint8_t ScrollingMenu::beside_prompt_column() const {
  return beside(echo_column_, entries());
}

void ScrollingMenu::draw(std::int16_t initial) {
  plain_text_ = console::plain_text();
  width_ = console::window_columns();
  const int height = console::window_rows();
  const std::int16_t count = entries();
  console::CLRSCR();
  // Row 1 stays empty, but in a window of 3 rows.
  if (plain_text_ || height >= 4) console::end_line();
  Texte title(" *** ");
  title += title_.view();
  title += " ***";
  ECRIRE_TIT(plain_text_ ? title : cut_to(title, width_ - 1));
  first_row_ = console::WHEREY();
  shown_ = plain_text_ ? count
                       : static_cast<std::int16_t>(
                             std::clamp<int>(height - first_row_, 0, static_cast<int>(count)));
  first_ = 1;
  if (names(initial)) {
    choice_ = initial;
    if (choice_ >= first_ + shown_) first_ = static_cast<std::int16_t>(choice_ - shown_ + 1);
  }
  for (std::int32_t i = first_; i < first_ + shown_; ++i) {
    const auto index = static_cast<std::int16_t>(i);
    if (index == choice_ && !plain_text_) {
      console::CLREOL();
      ECRIRE_PERSO(line(index), kHighlightForeground, kHighlightBackground);
      console::end_line();
    } else {
      ECRIRE_MEN(line(index));
    }
  }
  console::write_text(kPrompt);
  console::CLREOL();
  prompt_row_ = console::WHEREY();
  echo_column_ = console::WHEREX();
  echo_width_ = 0;
  draw_marks();
  if (names(choice_)) {
    echo();
  } else {
    console::GOTOXY(echo_column_, prompt_row_);
  }
}

bool ScrollingMenu::names(std::int32_t index) const {
  return index >= 1 && index <= entries();
}

// The marks at the right end of the first and last rows shown, or blanks
// where there is nothing above or below.
void ScrollingMenu::draw_marks() {
  if (plain_text_ || shown_ >= entries() || shown_ < 1) return;
  const auto mark_at = [&](std::uint8_t column, std::uint8_t row, bool on, char mark) {
    console::GOTOXY(column, row);
    ECRIRE_PERSO(Texte(std::string_view(on ? &mark : " ", 1)), kMenuForeground, kMenuBackground);
  };
  const auto column = static_cast<std::uint8_t>(width_ - 1);
  const auto last_row = static_cast<std::uint8_t>(first_row_ + shown_ - 1);
  // With a single row the two marks stand side by side.
  mark_at(shown_ == 1 ? static_cast<std::uint8_t>(column - 1) : column, first_row_, first_ > 1,
          kMarkAbove);
  mark_at(column, last_row, first_ + shown_ - 1 < entries(), kMarkBelow);
}

// Entry index, which is in view, drawn over its row: plain or highlighted,
// then the rest of the row cleared (nothing is sent where it is blank).
void ScrollingMenu::draw_entry(std::int16_t index) {
  if (plain_text_ || index < first_ || index >= first_ + shown_) return;
  console::GOTOXY(1, static_cast<std::uint8_t>(first_row_ + (index - first_)));
  if (index == choice_) {
    ECRIRE_PERSO(line(index), kHighlightForeground, kHighlightBackground);
  } else {
    ECRIRE_PERSO(line(index), kMenuForeground, kMenuBackground);
  }
  console::CLREOL();
}

// Every row in view drawn again after a scroll, row after row with line
// ends, then the marks.
// The colours are set only where they change (the console sends nothing
// for colours in force): the plain rows in a row cost their text alone.
void ScrollingMenu::draw_shown() {
  console::GOTOXY(1, first_row_);
  for (std::int32_t i = first_; i < first_ + shown_; ++i) {
    const auto index = static_cast<std::int16_t>(i);
    if (index == choice_) {
      INI_COUL(kHighlightForeground, kHighlightBackground);
    } else {
      INI_COUL(kMenuForeground, kMenuBackground);
    }
    console::write_text(line(index).view());
    INI_COUL(kMenuForeground, kMenuBackground);
    console::CLREOL();
    if (i + 1 < first_ + shown_) console::end_line();
  }
  INI_COUL(console::kWhite, console::kCyan);
  draw_marks();
}

void ScrollingMenu::echo() {
  if (plain_text_) {
    plain_prompt(choice_);
    return;
  }
  // Over its own cells only, blanks where a longer echo stood: what a
  // program drew beside the prompt stays, and costs nothing again.
  console::GOTOXY(echo_column_, prompt_row_);
  console::write_int(choice_);
  const std::uint8_t width = digits_of(choice_);
  for (int i = width; i < echo_width_; ++i) console::write_char(' ');
  if (echo_width_ > width)
    console::GOTOXY(static_cast<std::uint8_t>(echo_column_ + width), prompt_row_);
  echo_width_ = width;
}

MenuChange ScrollingMenu::move_to(std::int16_t index) {
  if (!names(index)) return MenuChange::nothing;
  const std::int16_t before = choice_;
  choice_ = index;
  std::int16_t first = first_;
  if (index < first) first = index;
  if (index >= first + shown_) first = static_cast<std::int16_t>(index - shown_ + 1);
  if (plain_text_) {
    // Nothing is placed by row: the choice alone, on a fresh prompt line.
  } else if (first != first_) {
    first_ = first;
    draw_shown();
  } else {
    draw_entry(before);
    draw_entry(index);
    // The clear of the rest of the row took the mark of an end row.
    const auto at_an_end = [&](std::int16_t i) { return i == first_ || i == first_ + shown_ - 1; };
    if (at_an_end(before) || at_an_end(index)) draw_marks();
  }
  echo();
  return MenuChange::choice;
}

// "+" and "-": from no choice "+" goes to the first entry and "-" to the
// one before the last, as in GERE_MENU; both go round.
MenuChange ScrollingMenu::step(int delta) {
  const std::int32_t count = entries();
  if (count < 1) return MenuChange::nothing;
  std::int32_t next = (choice_ < 1 ? count : choice_) + delta;
  if (next < 1) next = count;
  if (next > count) next = 1;
  return move_to(static_cast<std::int16_t>(next));
}

MenuChange ScrollingMenu::key(Key key) {
  if (ended_) return MenuChange::nothing;
  const std::int32_t count = entries();
  if (key.code == console::kKeyExtended) {
    in_run_ = false;  // a key without a character ends a run of digits
    switch (key.scan) {
      case console::kScanDown:
        return step(1);
      case console::kScanUp:
        return step(-1);
      case console::kScanHome:
        return move_to(1);
      case console::kScanEnd:
        return move_to(static_cast<std::int16_t>(count));
      case console::kScanPageDown: {
        // A window of entries further: the view and the choice move
        // together, and stop at the end.
        const int base = choice_ < 1 ? 0 : choice_;
        const int last_first = std::max<int>(1, count - shown_ + 1);
        const int target = std::min<int>(count, base + shown_);
        const int new_first = std::min(first_ + shown_, last_first);
        return page_to(static_cast<std::int16_t>(target), static_cast<std::int16_t>(new_first));
      }
      case console::kScanPageUp: {
        const int base = choice_ < 1 ? 1 : choice_;
        const int target = std::max(1, base - shown_);
        const int new_first = std::max(1, first_ - shown_);
        return page_to(static_cast<std::int16_t>(target), static_cast<std::int16_t>(new_first));
      }
      default:
        // Other keys without a character act as GERE_MENU takes them: their
        // second code by its value ("-" for Alt+X).
        if (key.scan == 0) return MenuChange::nothing;
        key = Key{key.scan, 0};
        break;
    }
  }
  return carry_out(
      key_action(key.code, count, choice_, run_, in_run_), ended_,
      [this](std::int16_t index) { return move_to(index); },
      [this](std::int16_t delta) { return step(delta); });
}

// The choice to target with the view starting at first (then kept so that
// the choice is in view), drawn in one pass.
MenuChange ScrollingMenu::page_to(std::int16_t target, std::int16_t first) {
  if (!names(target)) return MenuChange::nothing;
  if (plain_text_ || first == first_) return move_to(target);
  choice_ = target;
  first_ = first;
  if (choice_ < first_) first_ = choice_;
  if (choice_ >= first_ + shown_) first_ = static_cast<std::int16_t>(choice_ - shown_ + 1);
  draw_shown();
  echo();
  return MenuChange::choice;
}

MenuChange ScrollingMenu::choose(std::int16_t index) {
  if (ended_ || !names(index)) return MenuChange::nothing;
  in_run_ = false;
  return move_to(index);
}

void ScrollingMenu::finish() {
  console::end_line();
  console::end_line();
}

Waited<std::int16_t> ScrollingMenu::run(const WaitLimits& limits, std::int16_t initial) {
  const console::Batch one_write_per_key;
  draw(initial);
  for (;;) {
    const Waited<Key> got = wait_key(limits);
    if (got.end != WaitEnd::value) return {got.end, 0};
    if (key(got.value) == MenuChange::ended) break;
  }
  finish();
  return {WaitEnd::value, choice_};
}

}  // namespace tavrel
