// The short string: a fixed-capacity text that never fails on length.
#include <cstdint>
#include <string>
#include <string_view>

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
