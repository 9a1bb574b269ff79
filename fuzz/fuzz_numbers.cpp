// The number grammar checked against a reference model written plainly
// here: any text is read both ways and ISNUM, STR2INT must agree with it.
// The first four bytes, as a 32-bit number, also go through INT2STR and back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/tavrel.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_numbers: %s for the text (%zu bytes):", what, text.size());
  for (const char c : text) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

// The reference: one pass over the text by the rules, step by step.
// Gives the value, or nothing when the text is no number.
std::optional<std::int32_t> reference(std::string_view text) {
  std::size_t i = 0;
  // 1. Blanks and tabs in any mix.
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  // 2. At most one sign.
  bool minus = false;
  if (i < text.size() && text[i] == '-') {
    minus = true;
    i++;
  } else if (i < text.size() && text[i] == '+') {
    i++;
  }
  // 3. At most one base mark.
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    i++;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    i++;
  }
  // 4. One or more digits of the base, to the end.
  std::string digits;
  for (; i < text.size(); i++) {
    const char c = text[i];
    int d = 99;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d >= base) return std::nullopt;
    digits += static_cast<char>(d);
  }
  if (digits.empty()) return std::nullopt;
  // 5. The value must fit. Leading zeros never count.
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == 0) first++;
  const std::string significant = digits.substr(first);
  if (base == 10) {
    if (significant.size() > 10) return std::nullopt;
    long long value = 0;
    for (const char d : significant) value = value * 10 + d;
    if (minus) value = -value;
    if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  const std::size_t limit = base == 16 ? 8 : 32;
  if (significant.size() > limit) return std::nullopt;
  unsigned long long pattern = 0;
  for (const char d : significant) {
    pattern = pattern * static_cast<unsigned long long>(base) +
              static_cast<unsigned long long>(static_cast<unsigned char>(d));
  }
  if (minus) pattern = (1ULL << 32) - pattern;
  pattern &= 0xFFFFFFFFULL;
  // Two's complement by hand.
  long long value = static_cast<long long>(pattern);
  if (value >= 2147483648LL) value -= 4294967296LL;
  return static_cast<std::int32_t>(value);
}

void check_text(std::string_view bytes) {
  const tavrel::Texte text(bytes);
  // The library sees at most 255 characters; so does the reference.
  const std::string_view seen = text.view();
  const std::optional<std::int32_t> expected = reference(seen);
  const bool isnum = tavrel::ISNUM(text);
  const std::int32_t value = tavrel::STR2INT(text);
  if (isnum != expected.has_value()) fail("ISNUM disagrees with the grammar", seen);
  if (value != expected.value_or(0)) fail("STR2INT disagrees with the grammar", seen);
}

void check_round_trip(std::int32_t n) {
  const tavrel::Texte text = tavrel::INT2STR(n);
  // The canonical form, written independently.
  char expected[16];
  std::snprintf(expected, sizeof expected, "%ld", static_cast<long>(n));
  if (text.view() != std::string_view(expected)) fail("INT2STR is not canonical", text.view());
  if (!tavrel::ISNUM(text) || tavrel::STR2INT(text) != n)
    fail("INT2STR does not read back", text.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_text(bytes);
  if (size >= 4) {
    std::uint32_t pattern = 0;
    std::memcpy(&pattern, data, 4);
    check_round_trip(static_cast<std::int32_t>(pattern));
  }
  return 0;
}
