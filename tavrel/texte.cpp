// Texts from outside the program: UTF-8 turned into the library's Latin-1.
#include <cstddef>
#include <cstdint>

#include "tavrel/tavrel.hpp"

namespace tavrel {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length and value of the well-formed character at in[i], or a length
// of 0 when the byte there starts none.
struct Decoded {
  std::size_t length = 0;
  std::uint32_t value = 0;
};

Decoded decode_at(std::string_view in, std::size_t i) {
  const auto lead = static_cast<unsigned char>(in[i]);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t least = 0;  // below it the form is overlong
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return {};  // a continuation byte, or a byte that UTF-8 never uses
  }
  if (in.size() - i < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(in[i + k]);
    if (!is_continuation(next)) return {};
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {length, value};
}

}  // namespace

Texte latin1_from_utf8(std::string_view utf8) {
  Texte out;
  std::size_t i = 0;
  while (i < utf8.size() && out.size() < Texte::capacity) {
    const Decoded d = decode_at(utf8, i);
    if (d.length == 0) {
      out += '?';
      ++i;
      continue;
    }
    out += d.value <= 0xFF ? static_cast<char>(d.value) : '?';
    i += d.length;
  }
  return out;
}

}  // namespace tavrel
