// Conversions between numbers and text, the number test and TRONQUER.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "tavrel/tavrel.hpp"

namespace {

using tavrel::INT2STR;
using tavrel::ISNUM;
using tavrel::STR2INT;
using tavrel::Texte;
using tavrel::TRONQUER;

// One text with both expected answers. A refused text has the value 0, so "0" and "+" share a
// value and only ISNUM tells them apart.
struct NumberCase {
  std::string_view text;
  bool number;
  std::int32_t value;
};

// Texts with embedded control bytes are spelt with their length.
constexpr std::string_view kNul("\0", 1);

// The rows spell out the grammar: spaces or tabs, one optional sign, an optional "$" (hexadecimal)
// or "%" (binary), then digits up to the very end. Decimals must fit 32 signed bits. Prefixed
// numbers fill a 32-bit pattern before the sign applies: "$FFFFFFFF" is -1, so "-$FFFFFFFF" is 1,
// and "-$80000000" wraps back to the minimum.
constexpr NumberCase kNumberCases[] = {
    // Single characters: only the ten digits are numbers.
    {"0", true, 0},
    {"5", true, 5},
    {"9", true, 9},
    {"+", false, 0},
    {"-", false, 0},
    {" ", false, 0},
    {"\t", false, 0},
    {"$", false, 0},
    {"%", false, 0},
    {"&", false, 0},
    {"a", false, 0},
    {"f", false, 0},
    {"A", false, 0},
    {"F", false, 0},
    {"z", false, 0},
    {kNul, false, 0},
    {"\b", false, 0},
    {"\r", false, 0},
    {"\xEA", false, 0},
    {"\xB2", false, 0},  // superscript two is no digit
    // Longer texts.
    {"", false, 0},
    {" 42", true, 42},
    {"42 ", false, 0},
    {"007", true, 7},
    {"-7", true, -7},
    {"+7", true, 7},
    {"- 7", false, 0},
    {"+-7", false, 0},
    {"--7", false, 0},
    {"$1F", true, 31},
    {"$1f", true, 31},
    {"%101", true, 5},
    {"$FFFFFFFF", true, -1},
    {"-$FFFFFFFF", true, 1},
    {"$100000000", false, 0},
    {"2147483647", true, 2147483647},
    {"2147483648", false, 0},
    {"99999999999999999999999", false, 0},
    {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
    {"-2147483649", false, 0},
    {"&17", false, 0},
    {"0x10", false, 0},
    {"1e3", false, 0},
    {"abc", false, 0},
    {"-12", true, -12},
    // Boundaries of the grammar.
    {"-0", true, 0},
    {"+0", true, 0},
    {"+$1F", true, 31},
    {"$+1F", false, 0},
    {"$$1", false, 0},
    {"$%1", false, 0},
    {"%$1", false, 0},
    {"-$", false, 0},
    {"-%", false, 0},
    {"+", false, 0},
    {" \t \t42", true, 42},
    {"\t-7", true, -7},
    {"- $1", false, 0},
    {"-\t7", false, 0},
    {"4 2", false, 0},
    {"42\t", false, 0},
    {"$G", false, 0},
    {"%2", false, 0},
    {"%102", false, 0},
    {"00000000002147483647", true, 2147483647},
    {"-00000000002147483648", true, std::numeric_limits<std::int32_t>::min()},
    {"$80000000", true, std::numeric_limits<std::int32_t>::min()},
    {"-$80000000", true, std::numeric_limits<std::int32_t>::min()},
    {"$7FFFFFFF", true, 2147483647},
    {"-$1", true, -1},
    {"$00000000FFFFFFFF", true, -1},  // leading zeros do not count
    {"$0000000000000000", true, 0},
    {"$123456789", false, 0},  // nine significant hex digits
    {"$0123456789", false, 0},
    {"%11111111111111111111111111111111", true, -1},   // 32 digits
    {"%011111111111111111111111111111111", true, -1},  // 32 plus a zero
    {"%111111111111111111111111111111111", false, 0},  // 33 digits
    {"%10000000000000000000000000000000", true, std::numeric_limits<std::int32_t>::min()},
    {"-%10", true, -2},
};

TEST(NumberText, IsnumAndStr2intFollowTheGrammar) {
  for (const NumberCase& c : kNumberCases) {
    const Texte text(c.text);
    // The rows share the same two expectations, so the trace tells which text failed.
    SCOPED_TRACE("text \"" + std::string(c.text) + "\"");
    EXPECT_EQ(ISNUM(text), c.number);
    EXPECT_EQ(STR2INT(text), c.value);
  }
}

TEST(NumberText, EveryOneCharacterTextIsANumberExactlyWhenItIsADigit) {
  // The counter is an int because a char could not reach 256 to end the loop. The digit test uses
  // it too, as bytes above 127 may be negative once held in a char.
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    // The explicit length lets code 0 through as a one-character text, where a C string would be
    // empty.
    const Texte text(std::string_view(&c, 1));
    const bool digit = code >= '0' && code <= '9';
    EXPECT_EQ(ISNUM(text), digit) << "code " << code;
    EXPECT_EQ(STR2INT(text), digit ? code - '0' : 0) << "code " << code;
  }
}

TEST(NumberText, LongestTextsAreReadWhole) {
  // 255 characters: blanks then a number, and a run of zeros then a digit.
  Texte padded(std::string(252, ' '));
  // 252 blanks and 3 digits fill the 255 places exactly. Were the last character lost, the value
  // would be 12.
  padded += "123";
  EXPECT_EQ(padded.size(), 255u);
  EXPECT_TRUE(ISNUM(padded));
  EXPECT_EQ(STR2INT(padded), 123);

  // The only digit that counts is in the last place: dropping it would give 0 instead of 9.
  Texte zeros(std::string(254, '0'));
  zeros += "9";
  EXPECT_TRUE(ISNUM(zeros));
  EXPECT_EQ(STR2INT(zeros), 9);

  // A number this long must be refused as too big, not wrapped round to some 32-bit value.
  const Texte nines(std::string(255, '9'));
  EXPECT_FALSE(ISNUM(nines));
  EXPECT_EQ(STR2INT(nines), 0);
}

TEST(NumberText, Int2strWritesCanonicalDecimal) {
  struct Case {
    std::int32_t n;
    std::string_view text;
  };
  // The minimum has its own row because its positive counterpart does not fit in 32 bits: a
  // conversion that simply negates first would overflow there.
  constexpr Case kCases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {10, "10"},
      {1000, "1000"},
      {-1000, "-1000"},
      {2147483647, "2147483647"},
      {-2147483647, "-2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const Case& c : kCases) EXPECT_EQ(INT2STR(c.n), c.text) << c.n;
}

// TRONQUER shortens the text in place by its last character: "12" becomes "1", but " 42" becomes "
// 4", so more than the first character can remain. An empty text stays empty.
TEST(NumberText, TronquerKeepsTheFirstCharacter) {
  struct Case {
    std::string_view before;
    std::string_view after;
  };
  const Case kCases[] = {
      {"12", "1"}, {"7", "7"}, {" ", " "}, {" 42", " 4"}, {"", ""},
  };
  for (const Case& c : kCases) {
    Texte text(c.before);
    TRONQUER(text);
    EXPECT_EQ(text, c.after) << "from \"" << c.before << "\"";
  }
  // The same step at full capacity, where the length goes from 255 to 254.
  Texte full(std::string(255, '1'));
  TRONQUER(full);
  EXPECT_EQ(full.size(), 254u);
}

TEST(NumberText, Int2strReadsBackAsTheSameNumber) {
  // The fixed seed repeats the same numbers from run to run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 20000; ++i) {
    const std::int32_t n = any(random);
    const Texte text = INT2STR(n);
    // The assertions stop at the first bad number instead of reporting up to 20000. ISNUM comes
    // first because STR2INT answers 0 for a refused text, which alone would not show why the
    // values differ.
    ASSERT_TRUE(ISNUM(text)) << n;
    ASSERT_EQ(STR2INT(text), n) << n;
  }
}

}  // namespace
