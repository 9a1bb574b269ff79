// Colour scheme and line writers: the white-on-cyan working scheme, the
// title, menu, error and message lines, text in chosen colours, and the
// Enter wait that ends a line.
#include <cstdint>

#include <tavrel/console.hpp>
#include "limited_keys.hpp"
#include "tavrel/tavrel.hpp"

namespace tavrel {

namespace {

using console::kBlack;
using console::kBlue;
using console::kCyan;
using console::kRed;
using console::kWhite;
using console::kYellow;

constexpr std::uint8_t kEnter = console::kKeyEnter;

// The working scheme every writer leaves behind.
void working_scheme() {
  INI_COUL(kWhite, kCyan);
}

// Goes back to the working scheme at the end of its scope: after the Enter
// wait of a line, and also when the program's key filter throws to leave
// that wait, so that what the program draws next is in the scheme.
struct SchemeAtEnd {
  SchemeAtEnd() = default;
  SchemeAtEnd(const SchemeAtEnd&) = delete;
  SchemeAtEnd& operator=(const SchemeAtEnd&) = delete;
  ~SchemeAtEnd() { working_scheme(); }
};

// Steps shared by the coloured lines: the pair, the rest of the line
// cleared in it, then the text over its start.
void coloured_line(const Texte& text, std::int16_t foreground, std::int16_t background) {
  INI_COUL(foreground, background);
  console::CLREOL();
  console::write_text(text.view());
}

// The title and menu lines: on the cyan of the scheme, the line end in the
// scheme, all in one write.
void scheme_line(const Texte& text, std::int16_t foreground) {
  const console::Batch one_write;
  coloured_line(text, foreground, kCyan);
  working_scheme();
  console::end_line();
}

// The error and message lines: the line goes out at its Enter wait, and the
// wait and the line end happen in the line's own colours, the scheme back
// after them.
Waited<bool> line_to_enter(const Texte& text, std::int16_t foreground, std::int16_t background,
                           WaitLimits limits) {
  const console::Batch one_write;
  coloured_line(text, foreground, background);
  const SchemeAtEnd scheme;
  return FINIR_LIGNE(limits);
}

}  // namespace

void INI_COUL(std::int16_t foreground, std::int16_t background) {
  // Only the low 8 bits reach the console: 256 is 0, -1 is 255.
  console::TEXTCOLOR(static_cast<std::uint8_t>(foreground));
  console::TEXTBACKGROUND(static_cast<std::uint8_t>(background));
}

void INITIALISER() {
  working_scheme();
  console::CLRSCR();
}

void RESTAURER() {
  console::TEXTCOLOR(static_cast<std::uint8_t>(kWhite));
  console::TEXTBACKGROUND(static_cast<std::uint8_t>(kBlack));
  console::CLRSCR();
}

void ECRIRE_TIT(Texte text) {
  scheme_line(text, kRed);
}

void ECRIRE_MEN(Texte text) {
  scheme_line(text, kYellow);
}

Waited<bool> ECRIRE_ERR(Texte text, WaitLimits limits) {
  return line_to_enter(text, kYellow, kRed, limits);
}

void ECRIRE_ERR(Texte text) {
  ECRIRE_ERR(text, WaitLimits{});
}

Waited<bool> ECRIRE_MSG(Texte text, WaitLimits limits) {
  return line_to_enter(text, kYellow, kBlue, limits);
}

void ECRIRE_MSG(Texte text) {
  ECRIRE_MSG(text, WaitLimits{});
}

Waited<bool> FINIR_LIGNE(WaitLimits limits) {
  const console::Batch one_write;
  wait_detail::LimitedKeys keys(limits);
  // Each code counts as one key, so a two-code key is two keys here.
  for (;;) {
    const wait_detail::Code key = keys.next();
    // No line end: the cursor stays behind the text, as a key filter's
    // throw leaves it.
    if (key.end != WaitEnd::value) return {key.end, false};
    if (key.code == kEnter) break;
    console::CLREOL();
  }
  console::end_line();
  return {WaitEnd::value, true};
}

void FINIR_LIGNE() {
  FINIR_LIGNE(WaitLimits{});
}

void ECRIRE_PERSO(Texte text, std::int16_t foreground, std::int16_t background) {
  const console::Batch one_write;
  INI_COUL(foreground, background);
  console::write_text(text.view());
  working_scheme();
}

}  // namespace tavrel
