// Numeric text: decimal, "$" hexadecimal and "%" binary numbers read from
// text, canonical decimal text written from numbers, and TRONQUER.
//
// Values are gathered in unsigned 64-bit arithmetic and only the final
// 32-bit pattern is turned into a signed number, so no input overflows.
#include <cstdint>
#include <optional>

#include "tavrel/tavrel.hpp"

namespace tavrel {

namespace {

// Value of c as a digit of base, or -1 when it is none.
int digit_value(unsigned char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  }
  return (v >= 0 && static_cast<unsigned>(v) < base) ? v : -1;
}

// Reads text by the number grammar: blanks and tabs, at most one sign, at
// most one base mark, then digits of the base up to the end. Gives the
// value, or nothing when the text is no number or its value does not fit.
std::optional<std::int32_t> parse(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == '%')) {
    base = text[i] == '$' ? 16 : 2;
    ++i;
  }

  if (i == text.size()) return std::nullopt;  // no digit

  // Significant digits after a base mark: leading zeros do not count.
  const unsigned max_significant = base == 16 ? 8 : 32;
  unsigned significant = 0;
  // Decimal values above this magnitude fit in no case; gathering stops
  // growing there so that the accumulator stays small.
  constexpr std::uint64_t kDecimalCeiling = 2147483648u;
  std::uint64_t value = 0;
  bool too_big = false;

  for (; i < text.size(); ++i) {
    const int d = digit_value(static_cast<unsigned char>(text[i]), base);
    if (d < 0) return std::nullopt;
    if (base == 10) {
      if (!too_big) {
        value = value * 10 + static_cast<std::uint64_t>(d);
        if (value > kDecimalCeiling) too_big = true;
      }
    } else {
      if (significant > 0 || d != 0) ++significant;
      if (significant > max_significant) {
        too_big = true;
      } else {
        value = value * base + static_cast<std::uint64_t>(d);
      }
    }
  }
  if (too_big) return std::nullopt;

  if (base == 10) {
    if (negative) {
      if (value > kDecimalCeiling) return std::nullopt;
      // 0 - value in 32 bits, read back as two's complement.
      const auto pattern = static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(value));
      return static_cast<std::int32_t>(pattern);
    }
    if (value > kDecimalCeiling - 1) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }

  // A 32-bit pattern; "-" negates it modulo 2^32.
  auto pattern = static_cast<std::uint32_t>(value);
  if (negative) pattern = 0u - pattern;
  return static_cast<std::int32_t>(pattern);
}

}  // namespace

Texte INT2STR(std::int32_t n) {
  // The magnitude in unsigned arithmetic, so that the smallest value needs
  // no negation of a signed number.
  const auto pattern = static_cast<std::uint32_t>(n);
  std::uint32_t magnitude = n < 0 ? 0u - pattern : pattern;

  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  Texte text;
  if (n < 0) text += '-';
  while (count > 0) text += digits[--count];
  return text;
}

std::int32_t STR2INT(Texte text) {
  return parse(text.view()).value_or(0);
}

bool ISNUM(Texte text) {
  return parse(text.view()).has_value();
}

void TRONQUER(Texte& text) {
  // A text of one character, like the entry buffer's lone blank, stays as
  // it is; an empty text too.
  if (text.size() >= 2) text.pop_back();
}

}  // namespace tavrel
