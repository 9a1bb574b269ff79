// Texts from outside the program: UTF-8 turned into the library's Latin-1,
// read by the console's decoder (console/utf8.hpp states the rule), so that
// a text and the same bytes typed as keys give the same letters.
#include <cstddef>
#include <cstdint>

#include "console/utf8.hpp"
#include "tavrel/tavrel.hpp"

namespace tavrel {

Texte latin1_from_utf8(std::string_view utf8) {
  using console::Utf8Decoder;
  Texte out;
  Utf8Decoder decoder;
  std::size_t i = 0;
  while (i < utf8.size() && out.size() < Texte::capacity) {
    switch (decoder.feed(static_cast<std::uint8_t>(utf8[i]))) {
      case Utf8Decoder::Step::pending:
        break;
      case Utf8Decoder::Step::character:
        out += decoder.value() <= 0xFF ? static_cast<char>(decoder.value()) : '?';
        break;
      case Utf8Decoder::Step::replaced:
        out += '?';
        break;
      case Utf8Decoder::Step::replaced_before:
        out += '?';
        continue;  // the same byte again, as the start of what follows
    }
    ++i;
  }
  if (decoder.pending() && out.size() < Texte::capacity) out += '?';  // cut short at the end
  return out;
}

}  // namespace tavrel
