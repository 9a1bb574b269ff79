// tavrel-menu's arguments in the menu's Latin-1.
#include "tavrel_menu_text.hpp"

#include <cstddef>
#include <cstdint>

namespace menu_text {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::string utf8_to_latin1(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // A length still 0 after the tests below marks a byte that cannot lead, 0x80 to 0xBF or 0xF8
    // up; least exposes overlong forms, as C1 81 gives 0x41, under 0x80.
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07u, least = 0x10000;
    }
    // Checked before the loop so that in[i + k] stays inside the text when it ends mid-character.
    bool ok = length != 0 && i + length <= in.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(in[i + k]);
      ok = is_continuation(next);
      value = (value << 6) | (next & 0x3Fu);
    }
    ok = ok && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out += value <= 0xFF ? static_cast<char>(value) : '?';
    i += length;
  }
  return out;
}

std::string to_latin1(const char* arg, bool utf8) {
  // Measures up to the terminating NUL, so arg must not be null.
  const std::string_view text(arg);
  return utf8 ? utf8_to_latin1(text) : std::string(text);
}

}  // namespace menu_text
