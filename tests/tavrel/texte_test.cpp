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

TEST(ShortString, KeepsTheFirstCharactersThatFit) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(Texte(long_text).size(), 255u);

  const Texte title("Un titre bien plus long que la place qu'il aura dans le menu");
  const ShortString<50> cut(title);
  EXPECT_EQ(cut.view(), title.view().substr(0, 50));

  ShortString<5> five("abc");
  five += "defgh";
  EXPECT_EQ(five, "abcde");
  five += 'z';
  EXPECT_EQ(five, "abcde");
}

TEST(ShortString, CarriesEveryByteAndComparesByCharacters) {
  const std::string bytes{'\0', '\xEA', '\x1B', 'a'};
  const Texte t(bytes);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t.view(), bytes);

  const ShortString<50> short_form("abc");
  EXPECT_EQ(Texte("abc"), short_form);
  EXPECT_EQ(short_form, Texte("abc"));
  EXPECT_EQ(Texte("abc"), "abc");
  EXPECT_NE(Texte("abc"), "abd");
  EXPECT_EQ(Texte("ab") + ShortString<5>("cd"), "abcd");

  Texte one("x");
  one.pop_back();
  one.pop_back();
  EXPECT_TRUE(one.empty());
}

// A function that takes a text, as every line writer does: each text-like
// argument converts implicitly, a null pointer to an empty text.
std::size_t length_of(Texte t) {
  return t.size();
}

TEST(ShortString, ConvertsFromEveryTextLikeValue) {
  const char* const null_text = nullptr;
  const std::string owned(300, 'y');
  const std::string_view viewed = "vue";
  EXPECT_EQ(length_of(nullptr), 0u);
  EXPECT_EQ(length_of(null_text), 0u);
  EXPECT_EQ(length_of(owned), 255u);
  EXPECT_EQ(length_of(std::string("abc")), 3u);
  EXPECT_EQ(length_of(viewed), 3u);
  const Texte from_null = null_text;
  EXPECT_TRUE(from_null.empty());
  EXPECT_EQ(from_null, null_text);
  EXPECT_NE(Texte("a"), null_text);
}

// "+" between a short string and any text-like value, on either side, is a
// Texte; so is "+" between two short strings.
template <typename A, typename B>
constexpr bool joins_into_texte() {
  return std::is_same_v<decltype(std::declval<A>() + std::declval<B>()), Texte>;
}
static_assert(joins_into_texte<Texte, const char*>());
static_assert(joins_into_texte<const char (&)[2], Texte>());
static_assert(joins_into_texte<Texte, std::string>());
static_assert(joins_into_texte<std::string, Texte>());
static_assert(joins_into_texte<std::string_view, Texte>());
static_assert(joins_into_texte<ShortString<5>, std::string_view>());
static_assert(joins_into_texte<ShortString<5>, ShortString<70>>());
static_assert((Texte("a") + "b") == "ab");

TEST(ShortString, JoinsWithEveryTextKindOnEitherSide) {
  const Texte t("tt");
  const std::string owned("ss");
  const std::string_view viewed("vv");
  const char* const null_text = nullptr;
  struct Case {
    Texte joined;
    std::string_view expected;
  };
  const Case cases[] = {
      {t + "ll", "ttll"},
      {"ll" + t, "lltt"},
      {t + owned, "ttss"},
      {owned + t, "sstt"},
      {t + viewed, "ttvv"},
      {viewed + t, "vvtt"},
      {t + t, "tttt"},
      {t + null_text, "tt"},
      {null_text + t, "tt"},
      {tavrel::INT2STR(12) + " s", "12 s"},
      {"x = " + tavrel::INT2STR(-3) + " !", "x = -3 !"},
      {ShortString<3>("abc") + "de", "abcde"},  // the result holds 255
  };
  for (const Case& c : cases) EXPECT_EQ(c.joined.view(), c.expected);
}

TEST(ShortString, AJoinOverTheCapacityKeepsTheFirstCharacters) {
  const Texte left(std::string(200, 'a'));
  const std::string right(100, 'b');
  const std::string expected = std::string(200, 'a') + std::string(55, 'b');
  for (const Texte& joined :
       {left + right, left + std::string_view(right), left + right.c_str(), left + Texte(right)}) {
    EXPECT_EQ(joined.view(), expected);
  }
  EXPECT_EQ((right + left).view(), std::string(100, 'b') + std::string(155, 'a'));

  Texte grown = left;
  grown += right;
  EXPECT_EQ(grown.view(), expected);
  grown += "more";
  grown += 'z';
  EXPECT_EQ(grown.view(), expected);

  Texte appended("a");
  appended += std::string("b");
  appended += std::string_view("c");
  appended += static_cast<const char*>(nullptr);
  appended += Texte("d");
  EXPECT_EQ(appended, "abcd");
}

TEST(ShortString, GoesToAStreamByteForByte) {
  std::ostringstream out;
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
  for (int i = 0; i < 300; ++i) utf8 += "\xC3\xA9";
  const Texte text = tavrel::latin1_from_utf8(utf8);
  EXPECT_EQ(text.view(), std::string(255, '\xE9'));
}

}  // namespace

namespace {

TEST(MenuRecord, IndexesOutsideOneToTwentyNeverReachARealEntry) {
  tavrel::TABMENU menu;
  for (std::int16_t i = 1; i <= 20; ++i) menu.ITEM[i] = tavrel::ShortString<70>("entree");
  for (const std::int16_t outside : {std::int16_t{0}, std::int16_t{21}, std::int16_t{-1}}) {
    menu.ITEM[outside] = tavrel::ShortString<70>("ailleurs");
  }
  const tavrel::TABMENU& view = menu;
  for (std::int16_t i = 1; i <= 20; ++i) EXPECT_EQ(view.ITEM[i], "entree") << "entry " << i;
  EXPECT_TRUE(view.ITEM[0].empty());
  EXPECT_TRUE(view.ITEM[21].empty());
}

}  // namespace
