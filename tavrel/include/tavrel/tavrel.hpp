// tavrel: coloured line writers, keyboard number entry and a numbered menu
// for PC-style text screens on a Linux terminal.
//
// Everything is a plain function on plain values: texts are short strings of
// single-byte Latin-1 characters carried by value, numbers are 16-bit or
// 32-bit signed integers. Every line writer leaves the colours at white (15)
// on cyan (3), the working scheme that INITIALISER sets.
//
// A program calls INITIALISER once before its first output and RESTAURER
// once after its last. The terminal itself is taken over by the console
// layer when the first operation (of tavrel or of the console) runs, unless
// the program started the console itself before; see tavrel(3).
//
// No key leaves a wait (the menu, the entry, the error and message lines)
// before its end. The waits have forms with limits (a deadline on the
// console's clock, keys that cancel) that return how they ended, also with
// -fno-exceptions. A program may instead cancel a wait by throwing its own
// exception from the console's key filter or end-of-input hook: the
// exception comes out of the operation, what was drawn stays, a line writer
// still goes back to white on cyan, and the console is ready for the next
// operation.
#pragma once

#if __cplusplus < 202002L
#error "tavrel needs C++20 or later: compile with -std=c++20 (or a later standard)"
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <tavrel/console.hpp>

// What this header declares is the library's interface: visible outside
// the shared library, which is built with every other name hidden.
#pragma GCC visibility push(default)
namespace tavrel {

// A text of at most Capacity (up to 255) single-byte characters, held in
// place. Nothing fails on length: building or copying from a longer text
// keeps the first characters that fit, appending adds only what fits. It is
// built from anything text-like: a C string (a null pointer is an empty
// text), a std::string or a std::string_view. "+" keeps what it is given:
// with another short string or a C string (a literal) it gives a Texte
// (the first 255 characters), with a std::string or a std::string_view on
// either side a std::string, whole. "<<" writes its bytes to a stream as
// they are.
template <std::size_t Capacity = 255>
class ShortString {
  static_assert(Capacity >= 1 && Capacity <= 255, "a short string holds 1 to 255 characters");

 public:
  static constexpr std::size_t capacity = Capacity;

  constexpr ShortString() = default;
  constexpr ShortString(std::nullptr_t) {}
  constexpr ShortString(const char* text) {
    if (text != nullptr) append(text);
  }
  constexpr ShortString(std::string_view text) { append(text); }
  ShortString(const std::string& text) { append(text); }
  template <std::size_t Other>
  constexpr ShortString(const ShortString<Other>& other) {
    append(other.view());
  }

  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr std::string_view view() const { return {data_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }

  // Character i, counted from 0; i must be below size().
  constexpr char operator[](std::size_t i) const { return data_[i]; }

  // Appends as much of text as fits.
  constexpr ShortString& append(std::string_view text) {
    const std::size_t n = std::min(text.size(), Capacity - length_);
    std::copy_n(text.data(), n, data_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  constexpr ShortString& operator+=(std::string_view text) { return append(text); }
  // A null pointer appends nothing.
  constexpr ShortString& operator+=(const char* text) {
    return text != nullptr ? append(text) : *this;
  }
  constexpr ShortString& operator+=(char c) { return append(std::string_view(&c, 1)); }

  // Drops the last character, if any.
  constexpr void pop_back() {
    if (length_ > 0) --length_;
  }

  friend constexpr bool operator==(const ShortString& a, std::string_view b) {
    return a.view() == b;
  }
  // A null pointer compares as an empty text.
  friend constexpr bool operator==(const ShortString& a, const char* b) {
    return a.view() == (b != nullptr ? std::string_view(b) : std::string_view());
  }

  // Joins with a std::string or a std::string_view, either side: a
  // std::string, nothing cut, so that a long text stays whole.
  friend std::string operator+(const ShortString& a, std::string_view b) {
    return std::string(a.view()).append(b);
  }
  friend std::string operator+(std::string_view a, const ShortString& b) {
    return std::string(a).append(b.view());
  }
  // Joins with a C string (a literal), either side: a Texte that keeps the
  // first 255 characters. A null pointer is an empty text. (Two short
  // strings join through the operator below.)
  friend constexpr ShortString<255> operator+(const ShortString& a, const char* b) {
    return joined(a.view(), b != nullptr ? std::string_view(b) : std::string_view());
  }
  friend constexpr ShortString<255> operator+(const char* a, const ShortString& b) {
    return joined(a != nullptr ? std::string_view(a) : std::string_view(), b.view());
  }

  // The bytes as they are: Latin-1, not translated for the stream.
  friend std::ostream& operator<<(std::ostream& out, const ShortString& text) {
    return out.write(text.data_.data(), static_cast<std::streamsize>(text.length_));
  }

 private:
  static constexpr ShortString<255> joined(std::string_view a, std::string_view b) {
    ShortString<255> r(a);
    r.append(b);
    return r;
  }

  std::array<char, Capacity> data_{};
  std::uint8_t length_ = 0;
};

// Texts compare by their characters, whatever their capacities.
template <std::size_t A, std::size_t B>
constexpr bool operator==(const ShortString<A>& a, const ShortString<B>& b) {
  return a.view() == b.view();
}

template <std::size_t A, std::size_t B>
constexpr ShortString<255> operator+(const ShortString<A>& a, const ShortString<B>& b) {
  ShortString<255> r(a);
  r += b.view();
  return r;
}

// The short string of 255 characters that every operation takes and gives.
using Texte = ShortString<255>;

// UTF-8 text (source code literals, arguments, files) as Latin-1: each
// character up to U+00FF becomes its byte, every other character one "?",
// and so does each ill-formed part (overlong forms, surrogates and values
// past U+10FFFF included), counted as Unicode recommends and Python's
// decoder does: a start of a character that the next byte cannot continue
// is one "?", a byte that starts nothing is one "?" ("\xE2\x82" "a" gives
// "?a"; "\xED\xA0\x80", a surrogate, "???"). Typed keys are read by the
// same rule. The first 255 characters are kept.
Texte latin1_from_utf8(std::string_view utf8);

// ---------------------------------------------------------------------------
// Waits with a deadline
// ---------------------------------------------------------------------------

// How a wait with limits ended: with what it waits for (a number, a text, a
// choice, Enter), at its deadline, or on one of its cancel keys.
enum class WaitEnd : std::uint8_t { value, timed_out, cancelled };

// The limits of one wait: a deadline on the console's clock
// (console::clock_ms()), and the keys that cancel it, as READKEY gives
// their first code (kKeyEscape, kKeyCtrlC, ...). The defaults wait for ever
// and cancel on no key, as the waits without limits do.
//
// A wait checks the deadline before each key: once the clock has reached
// it the wait ends, timed out, and the keys not read by then stay for the
// next wait (a deadline already past ends the wait before any key). On the
// screen-only console's virtual clock a wait that runs out of keys moves
// the clock to the deadline exactly. A cancel key is used up whole (a code
// 0 in cancel_keys cancels on every key without a character, its scan code
// taken with it); a second code never cancels. The limits forms throw
// nothing of their own, so a program built with -fno-exceptions uses them
// as they are (a key filter that throws, and a screen-only console that
// runs out of keys, still throw through them).
struct WaitLimits {
  static constexpr std::int64_t kNoDeadline = INT64_MAX;
  std::int64_t deadline_ms = kNoDeadline;
  std::string_view cancel_keys;
};

// What a wait with limits gives: how it ended and, when it ended with its
// value, that value (else a value-initialised T).
template <class T>
struct Waited {
  WaitEnd end = WaitEnd::timed_out;
  T value{};
};

// ---------------------------------------------------------------------------
// Colour scheme and line writers
// ---------------------------------------------------------------------------

// Sets the colour pair: the low 8 bits of the foreground, then of the
// background, go to the console.
void INI_COUL(std::int16_t foreground, std::int16_t background);
// White on cyan, screen cleared, cursor in the top-left corner.
void INITIALISER();
// White on black, screen cleared: the terminal given back plain.
void RESTAURER();
// Title line: red on cyan, rest of the line cleared, text, back to white on
// cyan, line end.
void ECRIRE_TIT(Texte text);
// Menu line: yellow on cyan, rest of the line cleared, text, back to white on
// cyan, line end.
void ECRIRE_MEN(Texte text);
// Error line: yellow on red, rest of the line cleared, text, then waits for
// Enter (FINIR_LIGNE) and goes back to white on cyan.
void ECRIRE_ERR(Texte text);
// Message line: yellow on blue, rest of the line cleared, text, then waits
// for Enter (FINIR_LIGNE) and goes back to white on cyan.
void ECRIRE_MSG(Texte text);
// Waits for Enter; every other key clears from the cursor to the end of the
// line and is not echoed. Then ends the line. Leaves the colours as they are.
void FINIR_LIGNE();
// Text in the caller's colours, no clearing, no line end; back to white on
// cyan after it.
void ECRIRE_PERSO(Texte text, std::int16_t foreground, std::int16_t background);

// The Enter waits with limits: as ECRIRE_ERR, ECRIRE_MSG and FINIR_LIGNE,
// and also ending at limits' deadline or on a cancel key (used up). value
// is true when Enter ended the wait. On the other ends there is no line
// end: the cursor stays where the wait left it (behind the text), and the
// error and message lines still go back to white on cyan.
Waited<bool> ECRIRE_ERR(Texte text, WaitLimits limits);
Waited<bool> ECRIRE_MSG(Texte text, WaitLimits limits);
Waited<bool> FINIR_LIGNE(WaitLimits limits);

// ---------------------------------------------------------------------------
// Numeric text and number entry
// ---------------------------------------------------------------------------

// Canonical decimal text of n: "-" when negative, no "+", no blank, no
// leading zero.
Texte INT2STR(std::int32_t n);
// The value of text when ISNUM accepts it, else 0.
std::int32_t STR2INT(Texte text);
// True when text is a number: blanks and tabs, at most one sign, at most one
// base mark ("$" base 16, "%" base 2), one or more digits to the end, and a
// value that fits in 32 bits: -2147483648..2147483647 in decimal, at most 8
// significant hex or 32 significant binary digits after a mark, read as a
// two's-complement pattern that "-" negates modulo 2^32.
bool ISNUM(Texte text);
// Drops the last character of a text of two or more characters; a text of
// one character, or an empty one, stays as it is.
void TRONQUER(Texte& text);
// Reads a whole number at the cursor with echo and Backspace until Enter
// gives a usable one; returns its canonical decimal text (0..2147483647)
// and ends the line from the field start. Only digits are echoed and kept
// (at most 254); an Enter without a usable number starts again silently at
// the field start, leaving the old digits on the screen.
Texte SAISIR_NOMBRE();
// Reads numbers with SAISIR_NOMBRE until one lies in min..max (both
// inclusive); each one outside is answered with an error line naming the
// bounds. Returns the accepted number's canonical text.
Texte CONTROLER_SAISIE(std::int32_t min, std::int32_t max);
// Reads a text at the cursor, as SAISIR_NOMBRE reads a number: printable
// Latin-1 characters (the blank, letters, digits, signs, 160 to 255) are
// echoed and kept, at most max_length of them (1 to 255; a value outside is
// brought to the nearer end) and nothing is shown past that; Backspace as
// in the number entry; control keys and keys without a character (both
// their codes) type nothing. Enter with no character kept goes back to the
// field start and reads on; otherwise the line ends from the field start
// and the text is returned.
Texte SAISIR_TEXTE(std::int16_t max_length);

// The entries with limits: as SAISIR_NOMBRE, CONTROLER_SAISIE and
// SAISIR_TEXTE, and also ending at limits' deadline or on a cancel key
// (used up), with an empty value. The deadline holds for the whole call,
// the error lines' Enter waits included. On those ends what was typed stays
// on the screen and the cursor where the wait left it (behind the last
// character typed, or behind an error line's text, which is back in white
// on cyan); the keys not read at the deadline, or after the cancel key,
// stay for the next wait.
Waited<Texte> SAISIR_NOMBRE(WaitLimits limits);
Waited<Texte> CONTROLER_SAISIE(std::int32_t min, std::int32_t max, WaitLimits limits);
Waited<Texte> SAISIR_TEXTE(std::int16_t max_length, WaitLimits limits);

// ---------------------------------------------------------------------------
// Numbered menu
// ---------------------------------------------------------------------------

// One menu, filled by the caller: a title, the number of entries in use
// (0 to 20) and the entry texts, numbered 1 to 20.
struct TABMENU {
  // Entry texts indexed 1 to 20, as the menu numbers them.
  class Entries {
   public:
    static constexpr std::int16_t count = 20;
    // An index outside 1..20 names no entry: reading it gives an empty text
    // and writing it lands in a spare slot that no entry shares, so neither
    // reaches outside the record or into a real entry.
    ShortString<70>& operator[](std::int16_t i) { return items_[slot(i)]; }
    const ShortString<70>& operator[](std::int16_t i) const {
      static constexpr ShortString<70> kNone{};
      return in_range(i) ? items_[slot(i)] : kNone;
    }

   private:
    static constexpr bool in_range(std::int16_t i) { return i >= 1 && i <= count; }
    static constexpr std::size_t slot(std::int16_t i) {
      return in_range(i) ? static_cast<std::size_t>(i - 1) : static_cast<std::size_t>(count);
    }
    std::array<ShortString<70>, count + 1> items_{};  // the last one is the spare
  };

  // The title, at most 50 characters. 50 rather than 51: a round limit that
  // callers can remember, and the title line " *** TITRE ***" then stays
  // within 59 columns; nothing in the menu needs the 51st character.
  ShortString<50> TITRE;
  std::int16_t NB = 0;  // entries in use, 0 to 20
  Entries ITEM;         // ITEM[i] is the text of entry i
};

// Shows the menu on a cleared screen and lets the user choose with digits,
// "+" and "-"; the choice is highlighted and echoed after the prompt. Enter
// confirms a chosen entry; Enter directly after digits ends the menu with
// whatever choice stands. Returns the chosen entry (1 to NB), or 0 when
// Enter directly follows digits that chose nothing. The caller's record is
// not changed.
std::int16_t GERE_MENU(TABMENU menu);

// The room GERE_MENU needs for menu: a row for each of its lines (the empty
// first row, the title, the NB entries, the prompt) and one column more
// than the widest of them (the title line, the entry lines, the prompt with
// the widest choice it can echo), since a line that reaches the last column
// wraps. A program compares it with console::window_size() before drawing.
console::WindowSize menu_room(const TABMENU& menu);

// GERE_MENU with limits: the same menu, keys and result, and besides Enter
// it ends at the deadline or on a cancel key (see wait_key). With its
// value, it ends as GERE_MENU does (two line ends). Timed out or
// cancelled, nothing more is drawn: the menu stays as it was, the cursor
// after the echo, the colours white on cyan, the keys after the cancel key
// left for the next wait; the choice shown is not taken. Throws nothing of
// its own: usable with -fno-exceptions.
Waited<std::int16_t> GERE_MENU(TABMENU menu, const WaitLimits& limits);

// ---------------------------------------------------------------------------
// The menus key by key
// ---------------------------------------------------------------------------

// One key as wait_key gives it: its code and, for a key without a
// character (code 0), its scan code; else scan is 0.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
};

// Waits for one key within limits, with READKEY (or READKEY_TIMED while a
// deadline is set): the key, with the scan code that follows a 0; timed
// out once the console's clock reaches the deadline, when no key is taken
// any more (the keys that wait stay for the next wait); cancelled when the
// key's first code is one of the cancel keys (the key is used up whole).
// Draws nothing. Every wait with limits reads its keys this way.
Waited<Key> wait_key(const WaitLimits& limits);

// What one key did to a menu: nothing on the screen, a choice made (the
// highlight and the echo drawn, even for the entry already chosen), or the
// menu ended (the result is choice()).
enum class MenuChange : std::uint8_t { nothing, choice, ended };

// GERE_MENU as a state that a program drives one key at a time, for a
// program that adds keys of its own or draws beside the prompt.
// GERE_MENU(menu) is exactly:
//
//   MenuState state(menu);
//   state.draw();
//   while (state.key(console::READKEY()) != MenuChange::ended) {}
//   state.finish();
//   return state.choice();
//
// inside one console::Batch. When the console writes plain text to an
// output that is no terminal (console::plain_stream()), the menu is drawn
// as whole lines: the title and the entries once, then each choice as a
// fresh prompt line, with no highlight.
class MenuState {
 public:
  explicit MenuState(const TABMENU& menu) : menu_(menu) {}

  // Clears the screen and draws the menu (empty first row, title, entries,
  // prompt), the cursor at the echo column of the prompt row.
  void draw();
  // One code as READKEY gives it (a key without a character comes as two
  // codes, 0 then its scan code), handled as GERE_MENU does. After the end
  // every key is nothing.
  MenuChange key(std::uint8_t code);
  // Chooses entry index directly (a Home or End key of the program's): the
  // highlight moves there and the choice is echoed; a run of digits under
  // way ends. An index outside 1..NB changes nothing.
  MenuChange choose(std::int16_t index);
  // The two line ends of the end of the menu.
  void finish();

  std::int16_t choice() const { return choice_; }
  bool ended() const { return ended_; }
  std::int16_t entries() const { return menu_.NB; }
  // Where the prompt is, and the first column free beside it: after the
  // widest echo (at least two digits) and two blanks. The echo clears the
  // rest of the prompt row each time the choice changes.
  std::uint8_t prompt_row() const { return prompt_row_; }
  std::uint8_t echo_column() const { return echo_column_; }
  std::uint8_t beside_prompt_column() const;

 private:
  // Hidden: the library's own, outside its interface.
  [[gnu::visibility("hidden")]] void highlight(std::int16_t index);
  [[gnu::visibility("hidden")]] void plain(std::int16_t index);
  [[gnu::visibility("hidden")]] void echo();
  [[gnu::visibility("hidden")]] void move_to(std::int16_t index);

  TABMENU menu_;
  std::int16_t choice_ = 0;
  std::int16_t run_ = 0;
  bool in_run_ = false;
  bool ended_ = false;
  bool plain_text_ = false;
  std::uint8_t prompt_row_ = 1;
  std::uint8_t echo_column_ = 1;
};

// A menu of any length in any window: the same keys and colours as
// GERE_MENU (digits forming numbers of several digits, "+" and "-" going
// round, Enter), and Down and Up (as "+" and "-"), PageDown and PageUp (a
// window of entries further, stopping at the last and the first), Home and
// End. It shows a window of the entries that scrolls so that the chosen
// one is always in view, with "^" at the right end of the first entry row
// when entries lie above and "v" at the right end of the last one when
// entries lie below. Texts may be as wide as the window: the title and the
// entries are cut to it, the last character shown then being ">", never
// wrapped; the last column stays free. The empty first row is dropped in a
// window of 3 rows. See menu_scroll_room() for the least window.
//
// The rows: the empty first row, the title (row 2), the entries from
// row 3, as many as the window holds below them with the prompt on the
// row after the last one shown. Unlike GERE_MENU's, the echo writes over
// its own cells only (blanks where a longer one stood), so that what a
// program draws beside the prompt (from beside_prompt_column()) stays.
// A menu that fits is drawn as GERE_MENU
// draws it, but for the width of its texts. In plain text (on any output,
// console::plain_text()) it is drawn as whole lines, as MenuState does on
// a stream.
class ScrollingMenu {
 public:
  // Latin-1 texts; the entries are numbered from 1. At most 32767 entries
  // are kept.
  ScrollingMenu(Texte title, std::vector<Texte> entries);

  // Clears the screen and draws the menu for the window in use, with entry
  // initial chosen (and in view) when it names one.
  void draw(std::int16_t initial = 0);
  // One whole key as wait_key gives it.
  MenuChange key(Key key);
  MenuChange choose(std::int16_t index);
  void finish();
  // Runs the menu to its end within limits, as GERE_MENU with limits does.
  Waited<std::int16_t> run(const WaitLimits& limits = {}, std::int16_t initial = 0);

  std::int16_t choice() const { return choice_; }
  bool ended() const { return ended_; }
  std::int16_t entries() const { return static_cast<std::int16_t>(entries_.size()); }
  // The first entry in view and how many are.
  std::int16_t first_shown() const { return first_; }
  std::int16_t rows_shown() const { return shown_; }
  std::uint8_t prompt_row() const { return prompt_row_; }
  std::uint8_t echo_column() const { return echo_column_; }
  std::uint8_t beside_prompt_column() const;

 private:
  // Hidden: the library's own, outside its interface.
  [[gnu::visibility("hidden")]] bool names(std::int32_t index) const;
  [[gnu::visibility("hidden")]] Texte line(std::int16_t index) const;
  [[gnu::visibility("hidden")]] MenuChange page_to(std::int16_t target, std::int16_t first);
  [[gnu::visibility("hidden")]] void draw_entry(std::int16_t index);
  [[gnu::visibility("hidden")]] void draw_marks();
  [[gnu::visibility("hidden")]] void draw_shown();
  [[gnu::visibility("hidden")]] void echo();
  [[gnu::visibility("hidden")]] MenuChange move_to(std::int16_t index);
  [[gnu::visibility("hidden")]] MenuChange step(int delta);

  Texte title_;
  std::vector<Texte> entries_;
  std::int16_t choice_ = 0;
  std::int16_t run_ = 0;
  bool in_run_ = false;
  bool ended_ = false;
  bool plain_text_ = false;
  std::int16_t first_ = 1;
  std::int16_t shown_ = 0;
  std::uint8_t first_row_ = 3;
  std::uint8_t prompt_row_ = 1;
  std::uint8_t echo_column_ = 1;
  std::uint8_t echo_width_ = 0;
  int width_ = 80;
};

// The least window a ScrollingMenu of that many entries needs: 3 rows (the
// title, one entry, the prompt) and the prompt with its widest echo and a
// free last column.
console::WindowSize menu_scroll_room(std::int16_t entries);

}  // namespace tavrel
#pragma GCC visibility pop
