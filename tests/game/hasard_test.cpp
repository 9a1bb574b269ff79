// The generator: repeatable for a seed, uniform below its bound.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "hasard.hpp"

namespace {

using quorvane::draw_below;
using quorvane::Generator;
using quorvane::seeded;

TEST(Generator, SameSeedGivesTheSameStream) {
  for (std::uint64_t seed :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1766364000}, ~std::uint64_t{0}}) {
    Generator a = seeded(seed);
    Generator b = seeded(seed);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(draw_below(a, 1000), draw_below(b, 1000)) << seed;
  }
}

TEST(Generator, NeighbouringSecondsGiveDifferentSecrets) {
  // The program reseeds from the clock at every game: one second later must
  // not repeat the secret (or merely shift it).
  int same = 0;
  for (std::uint64_t t = 1766364000; t < 1766364000 + 1000; ++t) {
    Generator a = seeded(t);
    Generator b = seeded(t + 1);
    if (draw_below(a, 1000) == draw_below(b, 1000)) ++same;
  }
  EXPECT_LT(same, 10);
}

// 100000 draws over ten buckets of a hundred values each: every bucket
// within 10 % of its share, every draw below the bound, both ends reached.
// The seeds are fixed, so the counts are always the same.
struct UniformityCase {
  const char* name;
  bool reseed_each_draw;  // as the program does: the first draw of each second
};

void PrintTo(const UniformityCase& c, std::ostream* os) {
  *os << c.name;
}

class Uniformity : public testing::TestWithParam<UniformityCase> {};

TEST_P(Uniformity, TenBucketsWithinTenPercent) {
  constexpr int kDraws = 100000;
  constexpr std::uint64_t kFirstSecond = 1700000000;
  std::array<int, 10> buckets{};
  std::uint64_t lowest = 1000, highest = 0;
  Generator stream = seeded(42);
  for (int i = 0; i < kDraws; ++i) {
    Generator once = seeded(kFirstSecond + static_cast<std::uint64_t>(i));
    const std::uint64_t v = draw_below(GetParam().reseed_each_draw ? once : stream, 1000);
    ASSERT_LT(v, 1000u);
    ++buckets[static_cast<std::size_t>(v / 100)];
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  for (int count : buckets) {
    EXPECT_GE(count, 9000);
    EXPECT_LE(count, 11000);
  }
  EXPECT_EQ(lowest, 0u);
  EXPECT_EQ(highest, 999u);
}

INSTANTIATE_TEST_SUITE_P(Draws, Uniformity,
                         testing::Values(UniformityCase{"OneStream", false},
                                         UniformityCase{"FirstDrawOfEachSecond", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Generator, DrawBelowSmallAndDegenerateBounds) {
  Generator g = seeded(7);
  EXPECT_EQ(draw_below(g, 0), 0u);
  EXPECT_EQ(draw_below(g, 1), 0u);
  // A bound just above 2^63 rejects almost half the values; the draw still
  // ends and stays below it.
  const std::uint64_t big = (std::uint64_t{1} << 63) + 1;
  for (int i = 0; i < 1000; ++i) ASSERT_LT(draw_below(g, big), big);
}

TEST(Generator, ProgramDrawFollowsTheClock) {
  static std::int64_t now = 0;
  quorvane::set_clock([] { return now; });
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1766364000}, std::int64_t{-1}}) {
    now = t;
    quorvane::reseed();
    const std::int16_t first = quorvane::draw(1000);
    Generator g = seeded(static_cast<std::uint64_t>(t));
    EXPECT_EQ(first, static_cast<std::int16_t>(draw_below(g, 1000))) << t;
    quorvane::reseed();
    EXPECT_EQ(quorvane::draw(1000), first) << "same second, same secret";
  }
  EXPECT_EQ(quorvane::draw(0), 0);
  EXPECT_EQ(quorvane::draw(-5), 0);
  quorvane::set_clock(nullptr);
}

}  // namespace
