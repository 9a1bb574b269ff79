// The short string: a fixed-capacity text that never fails on length.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "tavrel/tavrel.hpp"

namespace {

using tavrel::ShortString;
using tavrel::Texte;

// Length is cut in three places: on construction from a longer string, on conversion to a smaller
// capacity, and on appending.
TEST(ShortString, KeepsTheFirstCharactersThatFit) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(Texte(long_text).size(), 255u);

  const Texte title("Un titre bien plus long que la place qu'il aura dans le menu");
  // The title has 60 characters, so going from a Texte to a capacity of 50 drops the last ten.
  const ShortString<50> cut(title);
  EXPECT_EQ(cut.view(), title.view().substr(0, 50));

  ShortString<5> five("abc");
  // Two places are left after "abc", so "de" goes in and "fgh" is dropped. The single character
  // added next finds no room at all.
  five += "defgh";
  EXPECT_EQ(five, "abcde");
  five += 'z';
  EXPECT_EQ(five, "abcde");
}

TEST(ShortString, CarriesEveryByteAndComparesByCharacters) {
  // Built from a list of characters, because a string made from a plain literal would end at the
  // leading zero byte.
  const std::string bytes{'\0', '\xEA', '\x1B', 'a'};
  const Texte t(bytes);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t.view(), bytes);

  // Equality looks at the characters and not at the capacity, and has to work with either type on
  // the left.
  const ShortString<50> short_form("abc");
  EXPECT_EQ(Texte("abc"), short_form);
  EXPECT_EQ(short_form, Texte("abc"));
  EXPECT_EQ(Texte("abc"), "abc");
  EXPECT_NE(Texte("abc"), "abd");
  EXPECT_EQ(Texte("ab") + ShortString<5>("cd"), "abcd");

  Texte one("x");
  one.pop_back();
  // The second call meets an empty text and must leave it empty, without the length going below
  // zero.
  one.pop_back();
  EXPECT_TRUE(one.empty());
}

// A function that takes a text, as every line writer does: each text-like
// argument converts implicitly, a null pointer to an empty text.
std::size_t length_of(Texte t) {
  return t.size();
}

TEST(ShortString, ConvertsFromEveryTextLikeValue) {
  // A null held in a const char* is a different argument type from the bare nullptr, so both
  // conversions are tried.
  const char* const null_text = nullptr;
  const std::string owned(300, 'y');
  const std::string_view viewed = "vue";
  EXPECT_EQ(length_of(nullptr), 0u);
  EXPECT_EQ(length_of(null_text), 0u);
  EXPECT_EQ(length_of(owned), 255u);
  EXPECT_EQ(length_of(std::string("abc")), 3u);
  EXPECT_EQ(length_of(viewed), 3u);
  // This form of initialisation compiles only if the conversion from a pointer is implicit.
  const Texte from_null = null_text;
  EXPECT_TRUE(from_null.empty());
  EXPECT_EQ(from_null, null_text);
  EXPECT_NE(Texte("a"), null_text);
}

// "+" keeps what it is given: a short string with another or with a C
// string (a literal) is a Texte; with a std::string or a std::string_view
// on either side it is a std::string.
template <typename A, typename B>
using Joined = decltype(std::declval<A>() + std::declval<B>());
// These checks run at compile time: an overload that returns the wrong type stops the build.
static_assert(std::is_same_v<Joined<Texte, const char*>, Texte>);
// A literal is an array before it becomes a pointer, so this form is checked apart from const
// char*.
static_assert(std::is_same_v<Joined<const char (&)[2], Texte>, Texte>);
// The capacities are not added up: 5 and 70 still give a Texte.
static_assert(std::is_same_v<Joined<ShortString<5>, ShortString<70>>, Texte>);
static_assert(std::is_same_v<Joined<ShortString<5>, const char*>, Texte>);
static_assert(std::is_same_v<Joined<Texte, std::string>, std::string>);
static_assert(std::is_same_v<Joined<std::string, Texte>, std::string>);
static_assert(std::is_same_v<Joined<const std::string&, ShortString<50>>, std::string>);
static_assert(std::is_same_v<Joined<Texte, std::string_view>, std::string>);
static_assert(std::is_same_v<Joined<std::string_view, ShortString<5>>, std::string>);
// Compiles only while construction, "+" and "==" can all be evaluated at compile time.
static_assert((Texte("a") + "b") == "ab");

// Each join as a plain string with its kind, to compare in one table.
struct Join {
  bool texte;  // the result is a Texte, else a std::string
  std::string text;
};
// The overload chosen records the kind of the result. A std::string could also convert to a Texte,
// but the exact match below wins, so the flag reflects what "+" really returned.
Join as_join(const Texte& t) {
  return {true, std::string(t.view())};
}
Join as_join(const std::string& s) {
  return {false, s};
}

TEST(ShortString, JoinsKeepWhatTheyAreGiven) {
  const Texte t("tt");
  const std::string owned("ss");
  const std::string_view viewed("vv");
  const char* const null_text = nullptr;
  // 200 characters joined with 100 exceed the capacity by 45, so a Texte result keeps 55 of the
  // second operand when this one comes first.
  const Texte left(std::string(200, 'a'));
  const std::string a300(300, 'a');
  const std::string b100(100, 'b');
  const std::string_view b100_view(b100);
  struct Case {
    const char* name;
    Join joined;
    bool texte;
    std::string expected;
  };
  const Case cases[] = {
      {"Texte + literal", as_join(t + "ll"), true, "ttll"},
      {"literal + Texte", as_join("ll" + t), true, "lltt"},
      {"Texte + Texte", as_join(t + t), true, "tttt"},
      {"Texte + null", as_join(t + null_text), true, "tt"},
      {"null + Texte", as_join(null_text + t), true, "tt"},
      {"chain of literals", as_join("x = " + tavrel::INT2STR(-3) + " !"), true, "x = -3 !"},
      {"capacity 3 + literal", as_join(ShortString<3>("abc") + "de"), true, "abcde"},
      {"Texte + string", as_join(t + owned), false, "ttss"},
      {"string + Texte", as_join(owned + t), false, "sstt"},
      {"Texte + string_view", as_join(t + viewed), false, "ttvv"},
      {"string_view + Texte", as_join(viewed + t), false, "vvtt"},
      // Over 255 characters: a Texte keeps the first 255, a std::string all.
      {"200 + literal of 100", as_join(left + b100.c_str()), true,
       std::string(200, 'a') + std::string(55, 'b')},
      {"200 + Texte of 100", as_join(left + Texte(b100)), true,
       std::string(200, 'a') + std::string(55, 'b')},
      {"200 + string of 100", as_join(left + b100), false, std::string(200, 'a') + b100},
      {"string of 100 + 200", as_join(b100 + left), false, b100 + std::string(200, 'a')},
      {"200 + string_view of 100", as_join(left + b100_view), false, std::string(200, 'a') + b100},
      {"string of 300 + Texte", as_join(a300 + t), false, a300 + "tt"},
      {"Texte + string of 300", as_join(t + a300), false, "tt" + a300},
      {"string of 300 + empty Texte", as_join(a300 + Texte()), false, a300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.joined.texte, c.texte);
    // Comparing sizes as well gives a short message when a long join is cut at the wrong place.
    EXPECT_EQ(c.joined.text.size(), c.expected.size());
    EXPECT_EQ(c.joined.text, c.expected);
  }
}

TEST(ShortString, AppendingKeepsTheFirst255Characters) {
  const Texte left(std::string(200, 'a'));
  const std::string right(100, 'b');
  const std::string expected = std::string(200, 'a') + std::string(55, 'b');
  Texte grown = left;
  // Unlike "+", which would give a std::string here, "+=" stays in the Texte and cuts at 255.
  grown += right;
  EXPECT_EQ(grown.view(), expected);
  // The text is full now, so neither a literal nor a single character may change it.
  grown += "more";
  grown += 'z';
  EXPECT_EQ(grown.view(), expected);

  // One append for each kind of operand; the null pointer adds nothing, which leaves "abcd".
  Texte appended("a");
  appended += std::string("b");
  appended += std::string_view("c");
  appended += static_cast<const char*>(nullptr);
  appended += Texte("d");
  EXPECT_EQ(appended, "abcd");
}

TEST(ShortString, GoesToAStreamByteForByte) {
  std::ostringstream out;
  // The length 6 takes in the zero byte and the "!" after it. With the separator and "abc" that
  // makes the 10 bytes expected below.
  out << Texte(std::string_view("caf\xE9\0!", 6)) << '|' << ShortString<5>("abc");
  EXPECT_EQ(out.str(), std::string("caf\xE9\0!|abc", 10));
}

TEST(Latin1FromUtf8, KeepsLatin1CharactersAndMarksTheRest) {
  struct Case {
    const char* name;
    std::string_view utf8;
    std::string_view latin1;
  };
  const Case cases[] = {
      {"ASCII", "plain text 123", "plain text 123"},
      {"empty", "", ""},
      {"two-byte", "caf\xC3\xA9 \xC3\xA0 \xC3\xBF", "caf\xE9 \xE0 \xFF"},
      {"U+0080", "\xC2\x80", "\x80"},
      {"three-byte outside Latin-1", "5 \xE2\x82\xAC", "5 ?"},
      {"four-byte",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b"},
      {"stray continuation",
       "a\x80"
       "b",
       "a?b"},
      {"bytes UTF-8 never uses", "\xFF\xFE\xC0", "???"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", "?????"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"cut short at the end", "ab\xC3", "ab?"},
      {"cut short by another character", "\xE2\x82x\xC3\xA9", "?x\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tavrel::latin1_from_utf8(c.utf8).view(), c.latin1);
  }
}

TEST(Latin1FromUtf8, KeepsTheFirst255Characters) {
  std::string utf8;
  // 300 characters of two bytes each make 600 bytes. The limit applies to decoded characters, so
  // 255 of them come out, not the 127 that fit in 255 bytes.
  for (int i = 0; i < 300; ++i) utf8 += "\xC3\xA9";
  const Texte text = tavrel::latin1_from_utf8(utf8);
  EXPECT_EQ(text.view(), std::string(255, '\xE9'));
}

}  // namespace

namespace {

TEST(MenuRecord, IndexesOutsideOneToTwentyNeverReachARealEntry) {
  tavrel::TABMENU menu;
  for (std::int16_t i = 1; i <= 20; ++i) menu.ITEM[i] = tavrel::ShortString<70>("entree");
  // Writing just below, just above and at a negative index must be harmless: the assignment
  // compiles and runs, but entries 1 to 20 keep their text.
  for (const std::int16_t outside : {std::int16_t{0}, std::int16_t{21}, std::int16_t{-1}}) {
    menu.ITEM[outside] = tavrel::ShortString<70>("ailleurs");
  }
  // Reading through a const reference tests indexing on a menu that can't be changed.
  const tavrel::TABMENU& view = menu;
  for (std::int16_t i = 1; i <= 20; ++i) EXPECT_EQ(view.ITEM[i], "entree") << "entry " << i;
  // "ailleurs" was assigned at 0 and 21 just before, yet reading there gives an empty text: what
  // is written outside the range does not come back.
  EXPECT_TRUE(view.ITEM[0].empty());
  EXPECT_TRUE(view.ITEM[21].empty());
}

}  // namespace
