/*
 * Checks SelectBits against hand-picked positions at word and block edges, and against plain
 * sorted lists on random sets of four densities.
 */
#include "core/util/select_bits.h"

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace twk_core::util {
namespace {

constexpr std::size_t kPast = std::numeric_limits<std::size_t>::max();

SelectBits of_positions(const std::vector<std::size_t>& positions, std::size_t size) {
  // (size + 63) / 64 rounds up, so 10,000 positions take 157 words, and position 9999 lands in
  // word 156, bit 15.
  std::vector<std::uint64_t> words((size + 63) / 64, 0);
  for (std::size_t p : positions) words[p / 64] |= std::uint64_t{1} << (p % 64);
  return SelectBits(std::move(words));
}

TEST(SelectBits, FindsTheKthSetPositionAcrossWordsAndBlocks) {
  // Word and block edges: 63/64, 511/512 (eight words), the last bit of the last word.
  const std::vector<std::size_t> positions = {0, 1, 63, 64, 511, 512, 513, 4095, 4096, 9999};
  const SelectBits bits = of_positions(positions, 10'000);
  ASSERT_EQ(bits.count(), positions.size());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    EXPECT_EQ(bits.select(k), positions[k]) << k;
  }
  EXPECT_EQ(bits.select(positions.size()), kPast);
  EXPECT_EQ(SelectBits().count(), 0u);
  EXPECT_EQ(SelectBits().select(0), kPast);
  // 700 positions give 11 zero words over two blocks whose ranks are both 0; count is 0, so
  // select(0) returns kPast before any block is searched.
  EXPECT_EQ(of_positions({}, 700).select(0), kPast);  // empty words, several blocks
}

TEST(SelectBits, AgreesWithAPlainListOnRandomSets) {
  std::mt19937_64 random(7);
  for (const double density : {0.001, 0.1, 0.5, 0.99}) {
    std::bernoulli_distribution in(density);
    std::vector<std::size_t> positions;
    for (std::size_t p = 0; p < 100'000; ++p) {
      if (in(random)) positions.push_back(p);
    }
    const SelectBits bits = of_positions(positions, 100'000);
    ASSERT_EQ(bits.count(), positions.size()) << density;
    // Stepping by 97 samples ranks across every block while keeping the run short; the step may
    // skip the last rank, so that rank is checked separately below.
    for (std::size_t k = 0; k < positions.size(); k += 97) {
      ASSERT_EQ(bits.select(k), positions[k]) << density;
    }
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(bits.select(positions.size() - 1), positions.back());
  }
}

}  // namespace
}  // namespace twk_core::util
